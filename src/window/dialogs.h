// The file-open dialog and message boxes, behind a seam so tests answer them without blocking.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace orvanta {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen files; empty when the dialog was cancelled.
    virtual QStringList openFiles(QWidget* parent, const QString& filter) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
};

class QtDialogs final : public Dialogs {
public:
    QStringList openFiles(QWidget* parent, const QString& filter) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
};

} // namespace orvanta
