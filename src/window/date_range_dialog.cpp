/*
 * Builds a small form with two date fields and keeps OK enabled only while they are in order. Each
 * change of either date runs check(), which sets the button and the explanation together, so an
 * accepted dialog holds an ordered range. The caller reads range() after the dialog has been
 * accepted.
 */
#include "window/date_range_dialog.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvanta {

DateRangeDialog::DateRangeDialog(const QString& title, const DateRange& suggested, QWidget* parent)
    : QDialog(parent) {
    setObjectName("DateRangeDialog");
    setWindowTitle(title);
    const auto edit = [this](const char* name, QDate date) {
        auto* e = new QDateEdit(date, this);
        e->setObjectName(name);
        // The DB's days are UTC days, written as it writes them.
        e->setDisplayFormat("yyyy-MM-dd");
        e->setCalendarPopup(true);
        // Connected after the date is set, so the suggested dates do not run check() while
        // okButton and problem are still null.
        connect(e, &QDateEdit::dateChanged, this, &DateRangeDialog::check);
        return e;
    };
    fromDate = edit("FetchFromDate", suggested.from);
    toDate = edit("FetchToDate", suggested.to);
    auto* form = new QFormLayout;
    form->addRow("From (UTC):", fromDate);
    form->addRow("To (UTC):", toDate);
    problem = new QLabel(this);
    problem->setObjectName("FetchRangeProblem");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName("FetchRangeButtons");
    okButton = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &DateRangeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DateRangeDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem);
    layout->addWidget(buttons);
    // Comes last because check() uses both fields, the button and the label; a suggestion in the
    // wrong order thus opens with OK off.
    check();
}

DateRange DateRangeDialog::range() const {
    return {fromDate->date(), toDate->date()};
}

void DateRangeDialog::check() {
    // Equal dates pass, since they mean a range of one day.
    const bool ordered = fromDate->date() <= toDate->date();
    okButton->setEnabled(ordered);
    problem->setText(ordered ? QString() : "the first day is after the last");
    problem->setVisible(!ordered);
}

} // namespace orvanta
