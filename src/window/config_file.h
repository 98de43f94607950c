// Writing the settings dialog's changes into conf.ini: the file the program read when it can be
// written, else the user's own, each replaced whole or not at all.
#pragma once

#include "core/config_keys.h"
#include "core/data_folders.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace orvanta {

// The file's bytes; empty when it is missing or unreadable.
QByteArray ReadConfigText(const QString& path);

struct SettingsWrite {
    // The file that now holds the settings, and its text; empty when nothing was written.
    QString path;
    std::string text;
    // Why nothing was written, naming the field; empty otherwise.
    QString refusal;
    // The key of the field refused; empty when no one field is to blame.
    std::string refusedKey;
    // Why the file read was not the one written; empty when it was.
    QString note;
};

// Checks the changes as start-up checks conf.ini, then writes them into readPath's text as it
// is now: readPath is where the settings were read from, or would have been. When it cannot be
// written, userPath is, with its folder. Nothing is written when a change is refused, when
// neither can be written, or when there is no change. With a password in it the file is kept
// readable by its owner alone.
SettingsWrite WriteSettings(const QString& readPath, const QString& userPath,
                            const std::vector<ConfigChange>& changes, const Environment& env);

} // namespace orvanta
