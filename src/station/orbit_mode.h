// orvanta-decode and the orbit: a station's passes from the element history or a file, and
// the history's update from the GP service.
#pragma once

#include "core/config.h"
#include "core/data_folders.h"
#include "core/time_bases.h"

#include <optional>
#include <ostream>
#include <string>

namespace orvanta {

// The options' texts, each checked as its conf.ini key is.
struct PassesOptions {
    std::optional<std::string> tle;
    std::optional<std::string> latitude;
    std::optional<std::string> longitude;
    std::optional<std::string> locator;
    std::optional<std::string> altitude;
    std::optional<std::string> from;
    std::optional<std::string> hours;
};

inline constexpr const char* kPassesHeader =
    "aos_utc,aos_azimuth_deg,tca_utc,max_elevation_deg,los_utc,los_azimuth_deg";

// Writes the passes as CSV to out, or nothing at all when the element sets or the options do
// not serve. Returns the exit status.
int RunPasses(const PassesOptions& options, const Config& config, const Clock& clock,
              const Environment& env, std::ostream& out, std::ostream& err);

// Fetches the current set from url (else conf.ini's TLE_URL, else CelesTrak) and appends it to
// the history when its epoch is new. Returns the exit status.
int RunUpdateTle(const std::optional<std::string>& url, const Config& config,
                 const Environment& env, std::ostream& err);

} // namespace orvanta
