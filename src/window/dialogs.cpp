/*
 * Implements the dialog interface with Qt's own modal boxes and adds the loop that settles on a
 * path to save to. ChooseSavePath works only through the interface, so any implementation can
 * drive it. Each round takes a path, completes its extension, and asks before accepting one that
 * is already there.
 */
#include "window/dialogs.h"

#include "window/date_range_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>

namespace orvanta {

QStringList QtDialogs::openFiles(QWidget* parent, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, QString(), folder, filter);
}

QString QtDialogs::saveFile(QWidget* parent, const SaveRequest& request) {
    return QFileDialog::getSaveFileName(parent, request.title,
                                        QDir(request.folder).filePath(request.name), request.filter,
                                        nullptr, QFileDialog::DontConfirmOverwrite);
}

bool QtDialogs::question(QWidget* parent, const QString& title, const QString& text) {
    // No is the default button, so pressing Enter without reading replaces nothing; any result but
    // Yes counts as no.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

std::optional<DateRange> QtDialogs::dateRange(QWidget* parent, const QString& title,
                                              const DateRange& suggested) {
    // The dialog lives on the stack across exec(), so its date fields still exist when range()
    // reads them.
    DateRangeDialog dialog(title, suggested, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.range();
}

QString ChooseSavePath(Dialogs& dialogs, QWidget* parent, SaveRequest request,
                       const QStringList& extensions) {
    for (;;) {
        QString path = dialogs.saveFile(parent, request);
        if (path.isEmpty()) {
            return {};
        }
        // With ".csv" as the only extension, "log.txt" becomes "log.txt.csv" while "LOG.CSV" is
        // kept. An empty list leaves the name as typed. This has to precede the existence test,
        // which must look at the final name.
        const bool named = std::any_of(extensions.begin(), extensions.end(), [&](const QString& e) {
            return path.endsWith(e, Qt::CaseInsensitive);
        });
        if (!named && !extensions.isEmpty()) {
            path += extensions.front();
        }
        const QFileInfo file(path);
        // A link that points nowhere is there too; the export then says why it is refused.
        if ((!file.exists() && !file.isSymLink()) ||
            dialogs.question(parent, request.title,
                             QDir::toNativeSeparators(path) + " already exists. Replace it?")) {
            return path;
        }
        // No: the dialog again, where the user was.
        request.folder = file.absolutePath();
        // The suggestion now includes any extension added above. request is this function's own
        // copy, so the caller's stays unchanged.
        request.name = file.fileName();
    }
}

} // namespace orvanta
