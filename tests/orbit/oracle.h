// Running tests/orbit/oracle.py (Skyfield, Astropy, python-sgp4) and reading its rows.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace orvanta::test {

// One line of the script's output, split at blanks.
using OracleRow = std::vector<std::string>;

// The script's rows for the arguments; empty with why set when it could not run or failed.
inline std::vector<OracleRow> RunOracle(const std::vector<std::string>& arguments,
                                        std::string& why) {
    std::string command = "'" ORVANTA_PYTHON "' '" ORVANTA_ORBIT_ORACLE "'";
    for (const std::string& a : arguments) {
        command += " '" + a + "'";
    }
    std::vector<OracleRow> rows;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        why = "cannot start " + command;
        return rows;
    }
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, n);
    }
    if (pclose(pipe) != 0) {
        why = command + " failed (are python3-skyfield, python3-astropy and python3-sgp4 "
                        "installed?)";
        return {};
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        OracleRow row;
        for (std::string f; fields >> f;) {
            row.push_back(f);
        }
        if (!row.empty()) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

} // namespace orvanta::test
