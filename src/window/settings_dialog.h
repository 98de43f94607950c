// The settings dialog: one field for each key of conf.ini's table, grouped as the table groups
// them. It shows and collects values; writing and applying them is the main window's.
#pragma once

#include "core/config_keys.h"

#include <QDialog>
#include <QString>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QLabel;

namespace orvanta {

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // text: conf.ini as it is now, whose values the fields show; path: where it is.
    SettingsDialog(std::string text, const QString& path, QWidget* parent = nullptr);

    // The fields whose values differ from the text shown.
    std::vector<ConfigChange> changes() const;
    // Says why nothing was written, and puts the cursor in key's field when it has one.
    void refuse(const QString& why, const std::string& key);
    // The field of key (a check box for a yes/no key, else a line edit); null for none.
    QWidget* field(std::string_view key) const;

signals:
    // Save was pressed; the dialog stays open until it is accepted.
    void saveAsked();

private:
    std::string text_;
    std::vector<std::pair<const ConfigKey*, QWidget*>> fields_;
    QLabel* problem_ = nullptr;
};

} // namespace orvanta
