/*
 * Opens the ini-format settings of the windows at the given path, or at the user's own location
 * without one.
 */
#include "window/kept_settings.h"

#include "core/data_folders.h"

namespace orvanta {

std::unique_ptr<QSettings> OpenKeptSettings(const QString& path) {
    if (path.isEmpty()) {
        return std::make_unique<QSettings>(
            QString::fromStdString(WindowSettingsPath(ProcessEnvironment())), QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace orvanta
