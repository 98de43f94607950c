/*
 * Checks which paths are chosen for conf.ini, the logs and the snapshots, and how settings move
 * from an earlier folder into the present one. The variables come from a map and not from the
 * process, so each case sets its own home. The first test compares paths only; the other two work
 * on real files in temporary folders, named with the process id to keep parallel runs apart, and
 * remove them at the end.
 */
#include "core/data_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

// The returned function holds its own copy of the map, because it is used after this call has
// ended. A name missing from the map gives nullopt, which is not the same as a name set to an
// empty string.
Environment Fake(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        return it != vars.end() ? std::optional(it->second) : std::nullopt;
    };
}

// An XDG variable counts only if its value is an absolute path. Empty, cfg and ./data all lead
// back to .config and .local/share below HOME.
TEST(DataFolders, XdgVariablesWhenAbsoluteElseTheHomesDefaults) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        const char* config;
        const char* logs;
        // Ends in a slash, unlike the log folder.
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
        // The program folder does not exist, so no conf.ini beside the program can win over the
        // variables.
        EXPECT_EQ(ConfigFilePath("/nonexistent/program", env), c.config);
        EXPECT_EQ(DefaultLogFolder(env), c.logs);
        EXPECT_EQ(DefaultSnapshotFolder(env), c.snapshots);
    }
}

TEST(DataFolders, AConfIniBesideTheProgramComesFirst) {
    const std::filesystem::path program =
        std::filesystem::temp_directory_path() / ("orvanta-data-folders-" + std::to_string(::getpid()));
    // This makes the program folder and, in it, a name that merely begins with conf.ini and must
    // not be taken for it.
    std::filesystem::create_directories(program / "conf.ini.d");
    const Environment env = Fake({{"HOME", "/home/me"}});
    EXPECT_EQ(ConfigFilePath(program.string(), env), "/home/me/.config/orvanta/conf.ini");
    // A folder of that name is no conf.ini.
    std::filesystem::create_directories(program / "conf.ini");
    EXPECT_EQ(ConfigFilePath(program.string(), env), "/home/me/.config/orvanta/conf.ini");
    // The folder has to go before a file can be created under the same name.
    std::filesystem::remove(program / "conf.ini");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the lookup.
    std::ofstream(program / "conf.ini") << "TCP_PORT=8001\n";
    EXPECT_EQ(ConfigFilePath(program.string(), env), (program / "conf.ini").string());
    std::filesystem::remove_all(program);
}

using Files = std::map<std::string, std::string>;

// Gives the content of each file by its name. With the error code a missing folder reads as an
// empty map instead of throwing, which is needed once the earlier folder has been removed.
Files Read(const std::filesystem::path& folder) {
    Files files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::ifstream in(entry.path());
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// Orvanta.conf becomes window.ini and conf.ini keeps its name. A file moves only if the target
// name is still free, and each one is decided alone: with window.ini present, conf.ini still moves
// and Orvanta.conf stays behind.
TEST(DataFolders, WhatAnEarlierVersionKeptMovesOnceIntoTheOneFolder) {
    struct Case {
        const char* what;
        Files earlier;
        Files present;
        Files after;
        Files left;
        // Names as they were in the earlier folder; the expected messages are built from them.
        std::vector<std::string> moved;
    };
    const Case cases[] = {
        {"the window's settings and a conf.ini",
         {{"Orvanta.conf", "[analysis]\ngapMinutes=45\n"}, {"conf.ini", "TCP_PORT=8001\n"}},
         {},
         {{"window.ini", "[analysis]\ngapMinutes=45\n"}, {"conf.ini", "TCP_PORT=8001\n"}},
         {},
         {"conf.ini", "Orvanta.conf"}},
        {"newer files of the one folder are kept",
         {{"Orvanta.conf", "old"}, {"conf.ini", "TCP_PORT=1\n"}},
         {{"window.ini", "new"}, {"conf.ini", "TCP_PORT=2\n"}},
         {{"window.ini", "new"}, {"conf.ini", "TCP_PORT=2\n"}},
         {{"Orvanta.conf", "old"}, {"conf.ini", "TCP_PORT=1\n"}},
         {}},
        {"each file on its own",
         {{"Orvanta.conf", "old"}, {"conf.ini", "TCP_PORT=1\n"}},
         {{"window.ini", "new"}},
         {{"window.ini", "new"}, {"conf.ini", "TCP_PORT=1\n"}},
         {{"Orvanta.conf", "old"}},
         {"conf.ini"}},
    };
    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("orvanta-earlier-settings-" + std::to_string(::getpid()));
    const Environment env = Fake({{"HOME", home.string()}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home);
        // The two folders differ only in the case of one letter, so this test needs a file system
        // that tells them apart.
        const std::filesystem::path earlier = home / ".config/Orvanta";
        const std::filesystem::path folder = home / ".config/orvanta";
        // Both folders are created even when a row lists no files for them, so the first row moves
        // into a folder that exists but is empty.
        for (const auto& [dir, files] : {std::pair(earlier, c.earlier), {folder, c.present}}) {
            std::filesystem::create_directories(dir);
            for (const auto& [name, text] : files) {
                std::ofstream(dir / name) << text;
            }
        }
        std::vector<std::string> expected;
        for (const std::string& name : c.moved) {
            const std::string to = name == "Orvanta.conf" ? "window.ini" : name;
            expected.push_back("moved " + (earlier / name).string() + " to " +
                               (folder / to).string());
        }
        std::vector<std::string> said = MoveEarlierSettings(env);
        // Both lists are sorted because the order of the messages does not matter here.
        std::sort(said.begin(), said.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(said, expected);
        EXPECT_EQ(Read(folder), c.after);
        EXPECT_EQ(Read(earlier), c.left);
        // The earlier folder goes away once it is empty, and stays as long as a file is left in
        // it.
        EXPECT_EQ(std::filesystem::exists(earlier), !c.left.empty());
        // Once: what is left stays where it is.
        EXPECT_TRUE(MoveEarlierSettings(env).empty());
        EXPECT_EQ(Read(folder), c.after);
    }
    std::filesystem::remove_all(home);
}

} // namespace
} // namespace orvanta
