// conf.ini files that are damaged, binary or absurd: the parser keeps every default it cannot
// replace with a usable value, and the window starts with them.
#include "core/config.h"
#include "window/main_window.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

// Passed to ParseConfig as the program folder, which is also the image path when no IMAGE_PATH
// line replaces it.
constexpr const char* kProgramFolder = "/opt/orvanta/";

// Bytes of every value, NUL and line ends among them, the same on every run.
std::string Binary(std::size_t n, std::uint32_t seed) {
    std::string out(n, '\0');
    for (char& c : out) {
        // A linear congruential step; unsigned arithmetic wraps at 2^32, so the sequence is well
        // defined. The top byte is used because the low bits of such a generator repeat after
        // short periods. Seed 1 gives 1015568748, whose top byte is 60.
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// True when the parser changed nothing and also reported nothing: lines without a known key and
// "=" are passed over silently, not listed as problems.
bool HoldsNoSetting(const Config& config) {
    return config.imagePath == kProgramFolder && !config.host && !config.port &&
           config.screenshotButton && !config.reconnect && config.target.empty() &&
           !config.maxInputBytes && config.problems.empty();
}

TEST(ConfigBad, TextWithoutAUsableLineKeepsEveryDefault) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Texts with a NUL inside are built with an explicit length, as the literal alone would be cut
    // at the first NUL. The UTF-16 literal is split so that "\0" followed by "1" is not read as
    // the single escape "\01".
    const Case cases[] = {
        {"empty", ""},
        {"line ends only", "\r\n\n\r\n\r"},
        {"blanks and tabs only", "   \n\t\t\n \t \r\n"},
        {"64 KB of binary", Binary(64 << 10, 1)},
        {"NUL bytes only", std::string(4096, '\0')},
        {"UTF-16 with a byte order mark",
         std::string("\xFF\xFE", 2) + std::string("T\0C\0P\0_\0P\0O\0R\0T\0=\0"
                                                  "8\0"
                                                  "1\0\n\0",
                                                  24)},
        {"keys without =", "TCP_SERVER localhost\nTCP_PORT 8100\nIMAGE_PATH /x/\nSCREENSHOT\n"},
        {"keys with : instead of =", "TCP_SERVER: localhost\r\nTCP_PORT: 8100\r\n"},
        {"a key cut by a NUL", std::string("TCP_\0PORT=8100\n", 15)},
        {"unknown keys", "PORT=8100\nSERVER=localhost\nTCP_PORT2=1\n"},
        {"commented keys", "#TCP_PORT=8100\n#SCREENSHOT=NO\n"},
        {"a 4 MB line without =", std::string(4 << 20, 'K') + "\n"},
        {"a 4 MB unknown key", std::string(4 << 20, 'K') + "=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(HoldsNoSetting(ParseConfig(c.text, kProgramFolder)));
    }
}

TEST(ConfigBad, HugeValuesAreKeptWholeOrRefusedWithTheirKey) {
    const std::string huge(4 << 20, '7');
    const Config path = ParseConfig("IMAGE_PATH=/" + huge + "/\n", kProgramFolder);
    EXPECT_EQ(path.imagePath, "/" + huge + "/");

    // The blank and the CR after the value are trimmed and the host is put in upper case, hence
    // the "X" expected at its end; the digits before it must all survive.
    const Config server = ParseConfig("TCP_SERVER = " + huge + "x \r\nTCP_PORT=8100", "/");
    EXPECT_EQ(server.host, huge + "X");
    EXPECT_EQ(server.target, "[" + huge + "X:8100]");

    // The number is far too big for a port, so no port is set. The problem names the line and key
    // but quotes only the start of the value, which keeps 4 MB out of the message.
    const Config port = ParseConfig("TCP_PORT=" + huge + "\nSCREENSHOT=NO\n", kProgramFolder);
    EXPECT_FALSE(port.port.has_value());
    ASSERT_EQ(port.problems.size(), 1u);
    EXPECT_TRUE(port.problems[0].starts_with("conf.ini line 1: TCP_PORT=77777777777777777777..."))
        << port.problems[0];
    EXPECT_FALSE(port.screenshotButton) << "the lines after a refused one are still read";

    // No line end anywhere: one line, read to its end.
    const Config unended = ParseConfig("SCREENSHOT=" + huge, kProgramFolder);
    ASSERT_EQ(unended.problems.size(), 1u);
    EXPECT_TRUE(unended.problems[0].ends_with("... is neither YES nor NO; taken as NO"));
    EXPECT_FALSE(unended.screenshotButton);
}

TEST(ConfigBad, APortOutsideOneTo65535IsRefusedAndAnEarlierGoodOneStays) {
    struct Case {
        const char* what;
        std::string text;
    };
    // 4294975396 is 2^32 + 8100, which a parser that cuts to 32 bits would take for 8100. As that
    // equals the earlier good port, it is the expected problem, not the port, that would show the
    // mistake.
    const Case refused[] = {
        {"zero", "0"},
        {"one past the last port", "65536"},
        {"negative", "-8100"},
        {"a plus sign", "+8100"},
        {"hexadecimal", "0x1F90"},
        {"a tab after it", "8100\t"},
        {"a letter after it", "8100x"},
        {"a decimal point", "81.00"},
        {"an exponent", "1e3"},
        {"8100 past 2^32", "4294975396"},
        {"beyond 64 bits", "99999999999999999999999"},
        {"a NUL inside", std::string("81\0", 3)},
        {"full-width digits", "\xEF\xBC\x98\xEF\xBC\x91"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // The good line comes first, so a refused second one must leave both the port and the
        // target built from it alone.
        const Config config =
            ParseConfig("TCP_SERVER=sat\nTCP_PORT=8100\nTCP_PORT=" + c.text + "\n", "/");
        EXPECT_EQ(config.port, 8100);
        EXPECT_EQ(config.target, "[SAT:8100]");
        ASSERT_EQ(config.problems.size(), 1u);
        EXPECT_NE(config.problems[0].find("1..65535"), std::string::npos) << config.problems[0];
    }
    // Both ends of the range, a leading zero, and blanks around the number are accepted; a tab, as
    // above, is not.
    for (const char* good : {"1", "65535", "08100", " 8100 "}) {
        SCOPED_TRACE(good);
        const Config config = ParseConfig(std::string("TCP_PORT=") + good, "/");
        EXPECT_TRUE(config.port.has_value());
        EXPECT_TRUE(config.problems.empty());
    }
}

// The window reads conf.ini from its program folder at start-up.
TEST(ConfigBad, TheWindowStartsWithItsDefaultsWhateverConfIniHolds) {
    // Folder puts a directory where the file should be, so the name exists but cannot be read as a
    // file.
    enum class Kind { None, File, Folder };
    struct Case {
        const char* name;
        Kind kind;
        QByteArray content;
    };
    const Case cases[] = {
        {"missing", Kind::None, {}},
        {"empty", Kind::File, {}},
        {"binary", Kind::File, QByteArray::fromStdString(Binary(64 << 10, 7))},
        {"lines without =", Kind::File, "TCP_SERVER localhost\r\nTCP_PORT 8100\r\n"},
        {"a folder in its place", Kind::Folder, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (c.kind == Kind::Folder) {
            ASSERT_TRUE(QDir(dir.path()).mkdir("conf.ini"));
        } else if (c.kind == Kind::File) {
            // Local to this branch, so the file is closed and its content written out before the
            // window is built.
            QFile file(dir.filePath("conf.ini"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        // Declared before the window, so it is destroyed after it.
        SharedState state;
        WindowEnvironment env;
        env.programFolder = dir.path();
        const std::string home = dir.filePath("home").toStdString();
        // Answers for HOME alone and reports other variables as unset, so the settings of the
        // machine that runs the test cannot change the folders.
        env.environment = [home](const char* name) -> std::optional<std::string> {
            return std::string_view(name) == "HOME" ? std::optional(home) : std::nullopt;
        };
        env.converter = "orvanta-test-no-such-converter";
        MainWindow window(state, env);
        window.show();
        // With no IMAGE_PATH the window saves snapshots below the home folder, not in the program
        // folder that ParseConfig alone would give.
        EXPECT_EQ(window.view().imagePath, home + "/.local/share/orvanta/snapshots/");
        EXPECT_TRUE(window.connectionState->text().isEmpty());
        // isVisible() holds only once the window itself is shown, hence the show() above.
        EXPECT_TRUE(window.snapshotButton->isVisible());
    }
}

} // namespace
} // namespace orvanta
