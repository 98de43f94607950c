/*
 * Builds a form from the table of configuration keys, filling it from the text of conf.ini given
 * at construction. That text stays unchanged as the base against which edits are compared.
 * Pressing Save only emits a signal: the receiver asks for the changes and then either accepts the
 * dialog or has it show a refusal, with the user's entries still in place.
 */
#include "window/settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvanta {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

SettingsDialog::SettingsDialog(std::string text, const QString& path, QWidget* parent)
    : QDialog(parent), text_(std::move(text)) {
    setObjectName("SettingsDialog");
    setWindowTitle("Orvanta settings");
    auto* layout = new QVBoxLayout(this);
    auto* file = new QLabel("conf.ini: " + QDir::toNativeSeparators(path));
    file->setObjectName("SettingsFile");
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(file);
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns);

    // The table's groups in its order, two columns of about equal rows.
    const std::span<const ConfigKey> keys = ConfigKeys();
    QVBoxLayout* column = nullptr;
    QFormLayout* form = nullptr;
    std::string_view group;
    std::size_t rows = 0;
    const int fieldWidth = fontMetrics().averageCharWidth() * 36;
    for (const ConfigKey& key : keys) {
        // A new box starts wherever the group differs from the row before, so the keys of one
        // group must stand together in the table to share a box.
        if (form == nullptr || key.group != group) {
            // The second column starts at the first group that begins with half the rows placed;
            // groups are never split. With 20 keys in groups of 6, 6 and 8, the second group stays
            // on the left (12 < 20) and the third goes right (24 >= 20).
            if (column == nullptr || (columns->count() == 1 && rows * 2 >= keys.size())) {
                column = new QVBoxLayout;
                columns->addLayout(column);
            }
            auto* box = new QGroupBox(Q(key.group));
            column->addWidget(box);
            form = new QFormLayout(box);
            group = key.group;
        }
        ++rows;
        const std::optional<std::string> value = ConfigValue(text_, key.name);
        const QString toolTip =
            (key.hint.empty() ? QString() : Q(key.hint) + "\n") + "conf.ini: " + Q(key.name);
        QWidget* field = nullptr;
        if (key.kind == ConfigKeyKind::YesNo) {
            auto* box = new QCheckBox(Q(key.caption));
            // A key absent from the file shows its default from the table. The comparison ignores
            // case, and whatever isn't YES leaves the box unchecked.
            box->setChecked(AsciiUpper(value.value_or(std::string(key.missing))) == "YES");
            form->addRow(box);
            field = box;
        } else {
            // An absent key gives an empty field, not a default, so the hint shows through as the
            // placeholder.
            auto* edit = new QLineEdit(Q(value.value_or(std::string())));
            edit->setPlaceholderText(Q(key.hint));
            edit->setMinimumWidth(fieldWidth);
            edit->setCursorPosition(0);
            if (key.kind == ConfigKeyKind::Password) {
                edit->setEchoMode(QLineEdit::Password);
            }
            edit->setAccessibleName(Q(key.caption));
            form->addRow(Q(key.caption) + ":", edit);
            field = edit;
        }
        field->setObjectName("Setting_" + Q(key.name));
        field->setToolTip(toolTip);
        // The address of the table's row is kept, and field() later finds the widget by comparing
        // addresses, so the table has to outlive the dialog.
        fields_.emplace_back(&key, field);
    }
    // The stretch takes up the spare height below the shorter column. The cast holds because only
    // QVBoxLayouts were added to columns.
    for (int i = 0; i < columns->count(); ++i) {
        static_cast<QVBoxLayout*>(columns->itemAt(i)->layout())->addStretch();
    }

    problem_ = new QLabel;
    problem_->setObjectName("SettingsProblem");
    problem_->setWordWrap(true);
    problem_->setStyleSheet("color: rgb(192, 0, 0);");
    problem_->hide();
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    buttons->setObjectName("SettingsButtons");
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::saveAsked);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    layout->addWidget(buttons);
}

// Gathers the value of every field in the same spelling as the file, YES or NO for check boxes,
// and leaves it to ChangedValues to compare them with the original text.
std::vector<ConfigChange> SettingsDialog::changes() const {
    std::vector<ConfigChange> values;
    for (const auto& [key, field] : fields_) {
        if (const auto* box = qobject_cast<const QCheckBox*>(field)) {
            values.push_back({std::string(key->name), box->isChecked() ? "YES" : "NO"});
        } else {
            values.push_back({std::string(key->name),
                              static_cast<const QLineEdit*>(field)->text().toStdString()});
        }
    }
    return ChangedValues(text_, values);
}

void SettingsDialog::refuse(const QString& why, const std::string& key) {
    problem_->setText(why);
    problem_->show();
    // A key without a field still gets its message shown; only the focus stays where it was.
    if (QWidget* wrong = field(key)) {
        wrong->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(wrong)) {
            edit->selectAll();
        }
    }
}

QWidget* SettingsDialog::field(std::string_view key) const {
    const ConfigKey* row = FindConfigKey(key);
    const auto it =
        std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == row; });
    return row != nullptr && it != fields_.end() ? it->second : nullptr;
}

} // namespace orvanta
