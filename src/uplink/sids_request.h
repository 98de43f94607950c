// The body of one Simple Downlink Share request: a received frame as the SatNOGS DB takes it.
#pragma once

#include "core/station.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvanta {

// XW-3 (CAS-9).
inline constexpr int kXw3NoradId = 50466;
inline constexpr std::string_view kDefaultSidsUrl = "https://db.satnogs.org/api/telemetry/";

// As an HTML form encodes it: A-Z, a-z, 0-9 and "*-._" stay, a blank becomes '+', every other
// byte %XX in upper case. Appends to out.
void AppendFormEncoded(std::string& out, std::string_view text);

// Unsigned with 5 decimals, a '.' in any locale, and the hemisphere's letter: "4.97000E",
// "51.10000N". Rounding stays within what the DB takes: at most 90.00000 and 179.99999.
std::string LatitudeText(double degrees);
std::string LongitudeText(double degrees);

// The upper-case hexadecimal text of the bytes.
std::string UpperHex(std::span<const std::uint8_t> bytes);

// noradID, source, timestamp, frame, locator, longitude, latitude and version, form-encoded.
// body is the frame after the KISS command byte, unescaped; version goes after "orvanta-".
std::string SidsRequestBody(const Station& station, std::int64_t utcMs,
                            std::span<const std::uint8_t> body, std::string_view version);

} // namespace orvanta
