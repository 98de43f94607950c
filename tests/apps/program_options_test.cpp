// Both programs as a user starts them on a machine without a display: --help and --version
// print and exit before anything needs a window system.
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

// Starts the built executables as child processes, so that exit status and both streams are those
// a shell would see.
TEST(ProgramOptions, HelpAndVersionNeedNoDisplay) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value such as offscreen, set for the test run, would let a
    // program that opens a window system too early pass.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(name);
    }
    // Settings and data are looked for in an empty directory, not in the user's own.
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    const std::string version = ORVANTA_PROJECT_VERSION;
    struct Case {
        const char* program;
        QStringList args;
        int status;
        // Standard output, or standard error when the status is not 0: all of it, or its start.
        std::string text;
        bool whole;
    };
    // The case with -platform xcb asks for a plugin that needs a display, and must still print its
    // version. Help texts are compared by their start only, so their wording can grow.
    const Case cases[] = {
        {ORVANTA_EXE, {"--help"}, 0, "Usage: orvanta [FILE...]\n", false},
        {ORVANTA_EXE, {"-h"}, 0, "Usage: orvanta [FILE...]\n", false},
        {ORVANTA_EXE, {"--version"}, 0, "orvanta " + version + "\n", true},
        {ORVANTA_EXE, {"-platform", "xcb", "--version"}, 0, "orvanta " + version + "\n", true},
        {ORVANTA_EXE, {"--bogus"}, 2, "orvanta: unknown option '--bogus'\n", false},
        {ORVANTA_DECODE_EXE, {"--help"}, 0, "Usage: orvanta-decode ", false},
        {ORVANTA_DECODE_EXE, {"--version"}, 0, "orvanta-decode " + version + "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.join(' ').toStdString());
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(c.program, c.args);
        // Also false when the program could not be started, so the checks below always have a
        // finished process.
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status);
        const std::string out = process.readAllStandardOutput().toStdString();
        const std::string err = process.readAllStandardError().toStdString();
        const std::string& text = c.status == 0 ? out : err;
        if (c.whole) {
            EXPECT_EQ(text, c.text);
        } else {
            EXPECT_TRUE(text.starts_with(c.text)) << "stdout: " << out << "stderr: " << err;
        }
        // Help must not land on standard error, nor a usage error on standard output, where a pipe
        // would take it for data.
        EXPECT_EQ(c.status == 0 ? err : out, "") << "nothing on the other stream";
    }
}

} // namespace
} // namespace orvanta
