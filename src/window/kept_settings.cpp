#include "window/kept_settings.h"

namespace orvanta {

std::unique_ptr<QSettings> OpenKeptSettings(const QString& path) {
    if (path.isEmpty()) {
        return std::make_unique<QSettings>("Orvanta", "Orvanta");
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace orvanta
