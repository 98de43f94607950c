// orvanta-decode: KISS logs and SatNOGS exports to the CSV export or a TLM report, or live
// reception from a KISS server to CSV lines and the day's log; headless.
#pragma once

#include "core/config.h"

#include <ostream>
#include <string>
#include <vector>

namespace orvanta {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// args without the program name. Output goes to out unless -o names a file. With --listen it
// runs until SIGINT or SIGTERM.
int RunDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              char decimalSeparator);

// The conf.ini the program reads: beside it, else $XDG_CONFIG_HOME/orvanta/conf.ini.
std::string ProgramConfigPath();

// The influx points' station: CALLSIGN of config, else the host name.
std::string DefaultStation(const Config& config);

} // namespace orvanta
