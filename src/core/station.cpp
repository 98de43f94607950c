/*
 * Decides whether frames can be shared and, if so, under which callsign and position. The
 * configuration is tested in stages: switched on, callsign usable, then coordinates, then locator.
 * The first stage that fails ends the work with a message, so a returned station has passed them
 * all.
 */
#include "core/station.h"

#include <algorithm>

namespace orvanta {
namespace {

// Covers ASCII letters only, whatever the locale; other bytes pass through unchanged.
char UpperChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The index of c among first..first+count-1, or -1.
int Place(char c, char first, int count) {
    // For 'A' and 18, 'r' gives 17 and is accepted, while 'S' gives 18 and is refused.
    const int i = UpperChar(c) - first;
    return i >= 0 && i < count ? i : -1;
}

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The DB counts characters, and conf.ini is UTF-8: every byte but a continuation byte starts one.
bool StartsCharacter(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

} // namespace

bool CallsignFits(std::string_view callsign) {
    return std::count_if(callsign.begin(), callsign.end(), StartsCharacter) <=
           static_cast<std::ptrdiff_t>(kMaxCallsignCharacters);
}

std::string CallsignProblem(std::string_view callsign) {
    // all_of is true for an empty range, so an empty callsign ends here too.
    if (std::all_of(callsign.begin(), callsign.end(), IsBlank)) {
        return "SatNOGS sharing needs CALLSIGN= in conf.ini; nothing is sent";
    }
    if (CallsignFits(callsign)) {
        return {};
    }
    // Its first characters are enough to find the line.
    std::size_t shown = 0;
    // Stops at the byte where character 21 begins, so a character of several bytes is never cut in
    // half.
    for (int characters = 0; shown < callsign.size(); ++shown) {
        if (StartsCharacter(callsign[shown]) && ++characters > 20) {
            break;
        }
    }
    return "CALLSIGN=" + std::string(callsign.substr(0, shown)) + "... is longer than " +
           std::to_string(kMaxCallsignCharacters) +
           " characters, the SatNOGS DB's limit; nothing is sent";
}

std::optional<GeoPoint> MaidenheadCentre(std::string_view locator) {
    // Even lengths up to 8 keep both reads of a pair inside the text and the pair index inside the
    // four levels.
    if (locator.size() != 4 && locator.size() != 6 && locator.size() != 8) {
        return std::nullopt;
    }
    // Pairs of longitude and latitude: fields of 20 x 10 degrees (A..R), squares of 2 x 1
    // (0..9), subsquares of a 24th of that (A..X), extended squares of a tenth of that (0..9).
    struct Level {
        char first;
        int count;
    };
    constexpr Level levels[] = {{'A', 18}, {'0', 10}, {'A', 24}, {'0', 10}};
    double lon = -180;
    double lat = -90;
    double lonSize = 360;
    double latSize = 180;
    for (std::size_t pair = 0; pair * 2 < locator.size(); ++pair) {
        const Level level = levels[pair];
        const int x = Place(locator[pair * 2], level.first, level.count);
        const int y = Place(locator[pair * 2 + 1], level.first, level.count);
        if (x < 0 || y < 0) {
            return std::nullopt;
        }
        // The cell shrinks first, then the index counts cells of the new size. "JO62": J = 9 and O
        // = 14 give longitude 0 and latitude 50; 6 and 2 add 12 and 2; half a cell more gives 52.5
        // north, 13 east.
        lonSize /= level.count;
        latSize /= level.count;
        lon += x * lonSize;
        lat += y * latSize;
    }
    return GeoPoint{lat + latSize / 2, lon + lonSize / 2};
}

std::optional<Station> SidsStation(const SidsConfig& config, std::string& problem) {
    // Cleared first, so text from an earlier call cannot pass for a new problem.
    problem.clear();
    if (!config.enabled) {
        return std::nullopt;
    }
    problem = CallsignProblem(config.callsign);
    if (!problem.empty()) {
        return std::nullopt;
    }
    Station station;
    station.callsign = config.callsign;
    if (config.latitude && config.longitude) {
        station.position = {*config.latitude, *config.longitude};
    } else if (config.latitude || config.longitude) {
        // One coordinate alone is an error even when a valid LOCATOR stands beside it.
        problem = config.latitude ? "SatNOGS sharing needs LONGITUDE= beside LATITUDE= in "
                                    "conf.ini; nothing is sent"
                                  : "SatNOGS sharing needs LATITUDE= beside LONGITUDE= in "
                                    "conf.ini; nothing is sent";
        return std::nullopt;
    } else if (const auto centre = MaidenheadCentre(config.locator)) {
        station.position = *centre;
    } else {
        // A locator that cannot be read ends here just as a missing one does.
        problem = "SatNOGS sharing needs LATITUDE= and LONGITUDE=, or LOCATOR=, in conf.ini; "
                  "nothing is sent";
        return std::nullopt;
    }
    return station;
}

} // namespace orvanta
