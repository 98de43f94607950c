// The file dialogs and message boxes, behind a seam so tests answer them without blocking.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace orvanta {

struct SaveRequest {
    QString title;
    // Where the dialog opens, and the file name it suggests there.
    QString folder;
    QString name;
    QString filter;
};

// Whole UTC days, both included.
struct DateRange {
    QDate from;
    QDate to;
    bool operator==(const DateRange&) const = default;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen files; empty when the dialog was cancelled. The dialog opens in folder.
    virtual QStringList openFiles(QWidget* parent, const QString& folder,
                                  const QString& filter) = 0;
    // The chosen path; empty when the dialog was cancelled. It asks nothing about a file that
    // exists: ChooseSavePath does, once the name has its extension.
    virtual QString saveFile(QWidget* parent, const SaveRequest& request) = 0;
    // True for yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // The days chosen, starting from suggested; empty when the dialog was cancelled.
    virtual std::optional<DateRange> dateRange(QWidget* parent, const QString& title,
                                               const DateRange& suggested) = 0;
};

class QtDialogs final : public Dialogs {
public:
    QStringList openFiles(QWidget* parent, const QString& folder, const QString& filter) override;
    QString saveFile(QWidget* parent, const SaveRequest& request) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<DateRange> dateRange(QWidget* parent, const QString& title,
                                       const DateRange& suggested) override;
};

// Where to save, asked until the user names a file that is new or may be replaced; empty when
// cancelled. A name that ends in none of extensions (".csv", any case) gets the first, and that
// is the name asked about: a dialog's own question would have been about the name typed.
QString ChooseSavePath(Dialogs& dialogs, QWidget* parent, SaveRequest request,
                       const QStringList& extensions);

} // namespace orvanta
