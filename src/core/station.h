// The receiving station as the SatNOGS DB knows it: callsign and position.
#pragma once

#include "core/config.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

struct GeoPoint {
    // Decimal degrees, north and east positive.
    double latitude = 0;
    double longitude = 0;
};

struct Station {
    std::string callsign;
    GeoPoint position;
};

// The centre of a 4-, 6- or 8-character Maidenhead locator, read in either case; empty when the
// text is none.
std::optional<GeoPoint> MaidenheadCentre(std::string_view locator);

// The SatNOGS DB's limit on a frame's source, in characters.
inline constexpr std::size_t kMaxCallsignCharacters = 45;

// True when the callsign has no more characters than the DB takes.
bool CallsignFits(std::string_view callsign);

// Why the DB would refuse the callsign as the source of every frame: empty or blank, or longer
// than its limit. Empty when it takes it.
std::string CallsignProblem(std::string_view callsign);

// The station that the keys describe. Empty when SIDS is off or the keys are incomplete; then
// problem names the missing key (empty when SIDS is off). LATITUDE and LONGITUDE win over
// LOCATOR.
std::optional<Station> SidsStation(const SidsConfig& config, std::string& problem);

} // namespace orvanta
