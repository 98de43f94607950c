#include "core/data_folders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orvanta {
namespace {

// The XDG rule: a variable that is unset, empty or not an absolute path is ignored.
std::string XdgFolder(const Environment& env, const char* variable, const char* underHome) {
    if (const auto value = env(variable); value && !value->empty() && value->front() == '/') {
        return *value;
    }
    return env("HOME").value_or("") + "/" + underHome;
}

} // namespace

Environment ProcessEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
}

std::string ConfigHome(const Environment& env) {
    return XdgFolder(env, "XDG_CONFIG_HOME", ".config");
}

std::string DataHome(const Environment& env) {
    return XdgFolder(env, "XDG_DATA_HOME", ".local/share");
}

std::string ConfigFilePath(const std::string& programFolder, const Environment& env) {
    const std::string beside = programFolder + "/conf.ini";
    std::error_code error;
    if (std::filesystem::is_regular_file(beside, error)) {
        return beside;
    }
    return ConfigHome(env) + "/orvanta/conf.ini";
}

std::string WindowSettingsPath(const Environment& env) {
    return ConfigHome(env) + "/orvanta/window.ini";
}

std::vector<std::string> MoveEarlierSettings(const Environment& env) {
    namespace fs = std::filesystem;
    const fs::path earlier = fs::path(ConfigHome(env)) / "Orvanta";
    const fs::path folder = fs::path(ConfigHome(env)) / "orvanta";
    std::vector<std::string> said;
    std::error_code error;
    if (!fs::is_directory(earlier, error)) {
        return said;
    }
    // On a file system that ignores case both names are one folder, and only the name changes.
    const bool sameFolder = fs::equivalent(earlier, folder, error);
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(earlier, error)) {
        // A lock is left by a settings writer that was killed, and means nothing now.
        if (entry.is_regular_file(error) && entry.path().extension() != ".lock") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& from : files) {
        const fs::path to =
            folder / (from.filename() == "Orvanta.conf" ? fs::path("window.ini") : from.filename());
        if (fs::exists(to, error) || (sameFolder && from.filename() == to.filename())) {
            continue;
        }
        fs::create_directories(folder, error);
        error.clear();
        fs::rename(from, to, error);
        if (error) {
            // Another file system: a copy, and the earlier file goes only once the copy is whole.
            error.clear();
            if (fs::copy_file(from, to, error)) {
                fs::remove(from, error);
            } else {
                std::error_code ignored;
                fs::remove(to, ignored);
            }
        }
        said.push_back(error ? "could not move " + from.string() + " to " + to.string() + ": " +
                                   error.message()
                             : "moved " + from.string() + " to " + to.string());
    }
    if (!sameFolder) {
        // Only when it is empty.
        fs::remove(earlier, error);
    }
    return said;
}

std::string DefaultLogFolder(const Environment& env) { return DataHome(env) + "/orvanta/logs"; }

std::string DefaultSnapshotFolder(const Environment& env) {
    return DataHome(env) + "/orvanta/snapshots/";
}

std::string ElementHistoryPath(const Environment& env) {
    return DataHome(env) + "/orvanta/tle/50466.tle";
}

} // namespace orvanta
