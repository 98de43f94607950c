// The receiving station as the SatNOGS DB knows it: callsign and position.
#pragma once

#include "core/config.h"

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

// The station that the keys describe. Empty when SIDS is off or the keys are incomplete; then
// problem names the missing key (empty when SIDS is off). LATITUDE and LONGITUDE win over
// LOCATOR.
std::optional<Station> SidsStation(const SidsConfig& config, std::string& problem);

} // namespace orvanta
