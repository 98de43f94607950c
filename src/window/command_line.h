// What orvanta takes from its command line, read before the GUI starts so that --help,
// --version and a usage error need no display.
#pragma once

#include <QStringList>

#include <optional>
#include <string>

namespace orvanta {

struct CommandLine {
    // Set when the program ends before its window: 0 after --help or --version, 2 after a
    // usage error.
    std::optional<int> exitStatus;
    // What it says then: for standard output with status 0, standard error otherwise.
    std::string message;
    // --analysis: the files open in the analysis window, with no cap on their records.
    bool analysis = false;
    QStringList files;
};

// args without the program name. Qt's own options (-platform, -style, ...) are accepted and
// left to QApplication, which takes them out of argv itself.
CommandLine ReadCommandLine(const QStringList& args);
CommandLine ReadCommandLine(int argc, char** argv);

} // namespace orvanta
