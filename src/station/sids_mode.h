// orvanta-decode and the SatNOGS DB: the station from conf.ini and the options, and the
// backfill of existing day logs.
#pragma once

#include "core/config.h"
#include "core/station.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvanta {

// Options that set or override conf.ini's keys.
struct SidsOptions {
    // --config FILE instead of conf.ini beside the program, else in the XDG folder.
    std::optional<std::string> config;
    bool sids = false;
    std::optional<std::string> callsign;
    std::optional<std::string> latitude;
    std::optional<std::string> longitude;
    std::optional<std::string> locator;
    std::optional<std::string> url;
    bool given() const {
        return config || sids || callsign || latitude || longitude || locator || url;
    }
};

struct SidsSetup {
    bool enabled = false;
    // Set when SIDS is on and the station is complete.
    std::optional<Station> station;
    std::string url;
    // conf.ini's lines that could not be used, and what keeps sending off.
    std::vector<std::string> problems;
    // SIDS is on with a CALLSIGN that the DB refuses as every frame's source: a setup to mend
    // before anything runs, unlike a missing position, which --listen merely reports.
    bool unusableCallsign = false;
    // conf.ini's LOG_PATH, for --listen without --log-dir.
    std::optional<std::string> logPath;
};

// The conf.ini the tool reads: given (--config), else the program's. A given file that
// cannot be read is a usage error; a missing conf.ini is none.
std::optional<Config> ReadToolConfig(const std::optional<std::string>& given,
                                     std::string& usageError);

// Empty usageError when the options are good; then the setup from config and the options.
SidsSetup LoadSidsSetup(const SidsOptions& options, Config config, std::string& usageError);

// Sends the satellite's frames of the logs past what was sent of each, or with dryRun writes
// their request bodies to out, one a line. Returns the exit status.
int RunSidsUpload(const SidsSetup& setup, const std::vector<std::string>& files, bool dryRun,
                  std::ostream& out, std::ostream& err);

} // namespace orvanta
