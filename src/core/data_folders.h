// Where conf.ini, the day logs and the snapshots live: beside the program for portable use,
// else in the user's XDG folders, never in a build tree that a rebuild deletes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// Reads an environment variable; empty when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
Environment ProcessEnvironment();

// $XDG_CONFIG_HOME, else $HOME/.config.
std::string ConfigHome(const Environment& env);
// $XDG_DATA_HOME, else $HOME/.local/share.
std::string DataHome(const Environment& env);

// programFolder/conf.ini when that file exists, else <ConfigHome>/orvanta/conf.ini.
std::string ConfigFilePath(const std::string& programFolder, const Environment& env);
// <ConfigHome>/orvanta/window.ini: what the windows keep between runs, beside conf.ini.
std::string WindowSettingsPath(const Environment& env);
// Moves what an earlier version kept in <ConfigHome>/Orvanta/ into <ConfigHome>/orvanta/: its
// Orvanta.conf becomes window.ini, other files (a conf.ini among them) keep their names. A file
// the new folder has already is kept there and the earlier one left where it is. One text for
// each file moved, or that could not be.
std::vector<std::string> MoveEarlierSettings(const Environment& env);

// <DataHome>/orvanta/logs
std::string DefaultLogFolder(const Environment& env);
// <DataHome>/orvanta/snapshots/
std::string DefaultSnapshotFolder(const Environment& env);
// <DataHome>/orvanta/tle/50466.tle: every element set of the satellite fetched so far.
std::string ElementHistoryPath(const Environment& env);

} // namespace orvanta
