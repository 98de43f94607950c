/*
 * Turns the program's arguments into a CommandLine, printing nothing and leaving the exit to the
 * caller. The argc/argv overload decodes the arguments and passes them to the QStringList one,
 * which parses once and then decides in order: parse error, help, version, normal start. Look at
 * exitStatus first: analysis and files are filled in only when it is unset.
 */
#include "window/command_line.h"

#include "core/version.h"

#include <QCommandLineParser>

namespace orvanta {
namespace {

constexpr const char* kUsage =
    "Usage: orvanta [FILE...]\n"
    "       orvanta --analysis [FILE...]\n"
    "\n"
    "Shows the telemetry beacons of the amateur satellite XW-3 (CAS-9) in a window: imports\n"
    "KISS logs (.kss) and SatNOGS frame exports, receives live from a KISS server over TCP\n"
    "(\"TCP client\"), charts the 62 channels and writes them as CSV, a text report or a PNG\n"
    "snapshot. Each FILE is imported once the window is up, KISS logs or SatNOGS exports\n"
    "(ending .csv) by their names.\n"
    "\n"
    "Options:\n"
    "  --analysis  open the FILEs in the analysis window instead, with no cap on their\n"
    "              records\n"
    "  --version   print the version\n"
    "  -h, --help  show this help\n"
    "Qt's own options (-platform NAME, -style NAME, ...) are taken as well; -- ends the\n"
    "options, so a FILE after it may start with '-'.\n"
    "\n"
    "conf.ini is read beside the program, else in $XDG_CONFIG_HOME/orvanta/; orvanta(1)\n"
    "describes its keys and SatNOGS sharing. Exit status: 2 usage error.\n";

// QGuiApplication's and QApplication's own options, so that their values are not taken for
// files; QApplication reads them from argv itself.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},    {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true},      {"qmljsdebugger", true},      {"qwindowgeometry", true},
    {"qwindowicon", true}, {"qwindowtitle", true},       {"session", true},
    {"display", true},     {"geometry", true},           {"style", true},
    {"stylesheet", true},  {"reverse", false},           {"widgetcount", false},
};

// Leaves files empty and analysis false, so the result carries nothing but the status and the
// message.
CommandLine UsageError(const QString& problem) {
    CommandLine line;
    line.exitStatus = 2;
    line.message = "orvanta: " + problem.toStdString() + "\nTry 'orvanta --help'.\n";
    return line;
}

} // namespace

CommandLine ReadCommandLine(const QStringList& args) {
    QCommandLineParser parser;
    // By default the parser would read -platform as the single letters p, l, a and so on; this
    // mode takes it as one long name, the way Qt's options are usually written.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption(QStringList{"h", "help"}));
    parser.addOption(QCommandLineOption("version"));
    parser.addOption(QCommandLineOption("analysis"));
    for (const QtOption& option : kQtOptions) {
        // Naming a value makes the parser consume the next argument: in "-style fusion a.kss" only
        // a.kss is left as a file. After -reverse, which takes none, the next argument stays a
        // file.
        parser.addOption(option.takesValue ? QCommandLineOption(option.name, "", "value")
                                           : QCommandLineOption(option.name));
    }
    // parse() skips the first element as the program name, so without one in front the first
    // argument would be lost. Unlike process(), it reports an error by returning false and does
    // not end the program.
    if (!parser.parse(QStringList("orvanta") + args)) {
        // The parser gives the unknown name without dashes or value, so the loop looks up the
        // argument as typed: "--foo=1" is cut to "--foo", matches foo, and the message quotes
        // "--foo=1".
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().front();
            for (const QString& a : args) {
                const QString bare = a.section('=', 0, 0);
                if (bare == "-" + name || bare == "--" + name) {
                    return UsageError("unknown option '" + a + "'");
                }
            }
        }
        // Reached for other errors too, such as -style as the last argument with no value after
        // it.
        return UsageError(parser.errorText());
    }
    CommandLine line;
    // Tested before version, so help wins when both are given.
    if (parser.isSet("help")) {
        line.exitStatus = 0;
        line.message = kUsage;
        return line;
    }
    if (parser.isSet("version")) {
        line.exitStatus = 0;
        line.message = std::string("orvanta ") + kVersion + "\n";
        return line;
    }
    line.analysis = parser.isSet("analysis");
    line.files = parser.positionalArguments();
    return line;
}

CommandLine ReadCommandLine(int argc, char** argv) {
    // As QCoreApplication::arguments() decodes them.
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    return ReadCommandLine(args);
}

} // namespace orvanta
