#include "core/data_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace orvanta {
namespace {

Environment Fake(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        return it != vars.end() ? std::optional(it->second) : std::nullopt;
    };
}

TEST(DataFolders, XdgVariablesWhenAbsoluteElseTheHomesDefaults) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        const char* config;
        const char* logs;
        const char* snapshots;
    };
    const Case cases[] = {
        {"home only", {{"HOME", "/home/me"}}, "/home/me/.config/orvanta/conf.ini",
         "/home/me/.local/share/orvanta/logs", "/home/me/.local/share/orvanta/snapshots/"},
        {"both set",
         {{"HOME", "/home/me"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}},
         "/cfg/orvanta/conf.ini", "/data/orvanta/logs", "/data/orvanta/snapshots/"},
        {"empty values are unset",
         {{"HOME", "/home/me"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}},
         "/home/me/.config/orvanta/conf.ini", "/home/me/.local/share/orvanta/logs",
         "/home/me/.local/share/orvanta/snapshots/"},
        {"relative values are ignored",
         {{"HOME", "/home/me"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", "./data"}},
         "/home/me/.config/orvanta/conf.ini", "/home/me/.local/share/orvanta/logs",
         "/home/me/.local/share/orvanta/snapshots/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Environment env = Fake(c.vars);
        EXPECT_EQ(ConfigFilePath("/nonexistent/program", env), c.config);
        EXPECT_EQ(DefaultLogFolder(env), c.logs);
        EXPECT_EQ(DefaultSnapshotFolder(env), c.snapshots);
    }
}

TEST(DataFolders, AConfIniBesideTheProgramComesFirst) {
    const std::filesystem::path program =
        std::filesystem::temp_directory_path() / ("orvanta-data-folders-" + std::to_string(::getpid()));
    std::filesystem::create_directories(program / "conf.ini.d");
    const Environment env = Fake({{"HOME", "/home/me"}});
    EXPECT_EQ(ConfigFilePath(program.string(), env), "/home/me/.config/orvanta/conf.ini");
    // A folder of that name is no conf.ini.
    std::filesystem::create_directories(program / "conf.ini");
    EXPECT_EQ(ConfigFilePath(program.string(), env), "/home/me/.config/orvanta/conf.ini");
    std::filesystem::remove(program / "conf.ini");
    std::ofstream(program / "conf.ini") << "TCP_PORT=8001\n";
    EXPECT_EQ(ConfigFilePath(program.string(), env), (program / "conf.ini").string());
    std::filesystem::remove_all(program);
}

} // namespace
} // namespace orvanta
