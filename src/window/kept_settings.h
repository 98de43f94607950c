// Where the windows keep what outlives a session: the analysis window's layout, the file
// dialogs' folder and the recent files.
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace orvanta {

// path: an ini file; empty for the user's own settings.
std::unique_ptr<QSettings> OpenKeptSettings(const QString& path);

} // namespace orvanta
