// Asks for a range of whole UTC days, the first not after the last.
#pragma once

#include "window/dialogs.h"

#include <QDialog>

class QDateEdit;
class QLabel;
class QPushButton;

namespace orvanta {

class DateRangeDialog : public QDialog {
    Q_OBJECT
public:
    DateRangeDialog(const QString& title, const DateRange& suggested, QWidget* parent = nullptr);

    DateRange range() const;

    QDateEdit* fromDate = nullptr;
    QDateEdit* toDate = nullptr;
    QPushButton* okButton = nullptr;
    // Why OK is off; empty while the range is one.
    QLabel* problem = nullptr;

private:
    void check();
};

} // namespace orvanta
