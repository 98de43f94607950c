// The window program's command line, read before there is a QApplication.
#include "window/command_line.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

// Arguments that let the window open: options of Qt are left out of files together with their
// values, and what remains keeps its order.
TEST(CommandLine, FilesAndAnalysisGoToTheWindow) {
    struct Case {
        const char* name;
        QStringList args;
        bool analysis;
        QStringList files;
    };
    // Whether an option takes a value decides what follows it: "offscreen" after -platform is no
    // file, but "a.kss" after -reverse is. After "--" even --analysis is a file name, so the flag
    // stays false there.
    const Case cases[] = {
        {"no argument opens the window alone", {}, false, {}},
        {"files in the order given", {"b.kss", "a.csv"}, false, {"b.kss", "a.csv"}},
        {"--analysis first", {"--analysis", "a.kss", "b.kss"}, true, {"a.kss", "b.kss"}},
        {"--analysis with no file", {"--analysis"}, true, {}},
        {"--analysis after a file", {"a.kss", "--analysis"}, true, {"a.kss"}},
        {"a name beyond ASCII", {"Jänner 2022.kss"}, false, {"Jänner 2022.kss"}},
        {"Qt's option and its value", {"-platform", "offscreen", "a.kss"}, false, {"a.kss"}},
        {"Qt's option with two dashes", {"--platform", "offscreen"}, false, {}},
        {"Qt's options with = and without a value",
         {"-style=fusion", "-reverse", "a.kss", "-stylesheet", "s.qss"},
         false,
         {"a.kss"}},
        {"-- ends the options",
         {"--", "--help", "-x.kss", "--analysis"},
         false,
         {"--help", "-x.kss", "--analysis"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine line = ReadCommandLine(c.args);
        // An empty exitStatus is the sign to go on to the window; a value means the program ends
        // with it.
        EXPECT_FALSE(line.exitStatus.has_value()) << line.message;
        EXPECT_EQ(line.message, "");
        EXPECT_EQ(line.analysis, c.analysis);
        EXPECT_EQ(line.files, c.files);
    }
}

TEST(CommandLine, HelpVersionAndUsageErrorsEndBeforeTheWindow) {
    struct Case {
        const char* name;
        QStringList args;
        int status;
        // For status 0 the text that the message must start with; for status 2 a part that it must
        // contain somewhere.
        std::string message;
    };
    const std::string version = std::string("orvanta ") + ORVANTA_PROJECT_VERSION + "\n";
    // Help and version win over files and --analysis wherever they stand, and end with 0. Usage
    // errors end with 2 and name the option at fault; for --analysis=yes that is the option
    // without its value.
    const Case cases[] = {
        {"--help", {"--help"}, 0, "Usage: orvanta [FILE...]\n"},
        {"-h", {"-h"}, 0, "Usage: orvanta [FILE...]\n"},
        {"--help after files", {"a.kss", "--analysis", "--help"}, 0, "Usage: orvanta [FILE...]\n"},
        {"--version", {"--version"}, 0, version},
        {"--version beside a file", {"a.kss", "--version"}, 0, version},
        {"an unknown long option", {"--bogus", "a.kss"}, 2, "orvanta: unknown option '--bogus'\n"},
        {"an unknown option with a value", {"--bogus=1"}, 2, "orvanta: unknown option '--bogus=1'"},
        {"an unknown short option", {"-x"}, 2, "orvanta: unknown option '-x'\n"},
        {"Qt's option without its value", {"a.kss", "-platform"}, 2, "'-platform'"},
        {"a value for --analysis", {"--analysis=yes"}, 2, "'--analysis'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine line = ReadCommandLine(c.args);
        // Must hold before the status is dereferenced below.
        ASSERT_TRUE(line.exitStatus.has_value());
        EXPECT_EQ(*line.exitStatus, c.status);
        if (c.status == 0) {
            EXPECT_TRUE(line.message.starts_with(c.message)) << line.message;
        } else {
            // The wording around the option may vary, but the message has to close with the hint
            // at --help.
            EXPECT_NE(line.message.find(c.message), std::string::npos) << line.message;
            EXPECT_TRUE(line.message.ends_with("Try 'orvanta --help'.\n")) << line.message;
        }
        // Files named before the deciding option are dropped too: "a.kss --version" yields none.
        EXPECT_TRUE(line.files.isEmpty());
    }
}

} // namespace
} // namespace orvanta
