#include "core/data_folders.h"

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

std::string DefaultLogFolder(const Environment& env) { return DataHome(env) + "/orvanta/logs"; }

std::string DefaultSnapshotFolder(const Environment& env) {
    return DataHome(env) + "/orvanta/snapshots/";
}

std::string ElementHistoryPath(const Environment& env) {
    return DataHome(env) + "/orvanta/tle/50466.tle";
}

} // namespace orvanta
