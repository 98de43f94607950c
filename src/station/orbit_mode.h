// orvanta-decode and the orbit: a station's passes from the element history or a file, and
// the history's update from the GP service.
#pragma once

#include "core/config.h"
#include "core/data_folders.h"
#include "core/time_bases.h"
#include "orbit/earth.h"
#include "orbit/track.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvanta {

struct FetchedElements;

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

// The station that the options or conf.ini give; empty after the usage error is written to
// err. mode names the option that needs it.
std::optional<orbit::GroundStation> OrbitStation(const PassesOptions& options, const Config& config,
                                                 const char* mode, std::ostream& err);

// The element sets of the satellite in tle, else in the element history; empty after every
// refused set, or the file's trouble, is written to err.
std::optional<orbit::ElementHistory> LoadElementHistory(const std::optional<std::string>& tle,
                                                        const Environment& env, std::ostream& err);

// One warning when records lay more than 14 days from their element set's epoch.
void WarnOfOldElements(double ageMs, std::ostream& err);

// Writes the passes as CSV to out, or nothing at all when the element sets or the options do
// not serve. Returns the exit status.
int RunPasses(const PassesOptions& options, const Config& config, const Clock& clock,
              const Environment& env, std::ostream& out, std::ostream& err);

// Fetches the current set from url (else conf.ini's TLE_URL, else CelesTrak) and appends it to
// the history when its epoch is new. Returns the exit status.
int RunUpdateTle(const std::optional<std::string>& url, const Config& config,
                 const Environment& env, std::ostream& err);

// What taking a fetched answer into the element history did.
struct ElementHistoryUpdate {
    // True when the answer was refused or the history could not be read or written; then the
    // history is as it was.
    bool failed = false;
    // Sets appended.
    int added = 0;
    // One sentence per outcome, such as "the element set of epoch ... added to ...".
    std::vector<std::string> said;
};

// Checks the answer from address and appends its new sets to the element history.
ElementHistoryUpdate StoreFetchedElements(const FetchedElements& answer, const std::string& address,
                                          const Environment& env);

} // namespace orvanta
