#include "window/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace orvanta {

QStringList QtDialogs::openFiles(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
}

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

} // namespace orvanta
