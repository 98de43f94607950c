#include "uplink/sids_request.h"

#include "core/frame_readers.h"
#include "core/time_bases.h"

#include <cmath>
#include <cstdio>

namespace orvanta {
namespace {

bool StaysAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

std::string DegreesText(double degrees, char positive, char negative) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5f%c", std::fabs(degrees),
                  degrees < 0 ? negative : positive);
    return text;
}

void AppendField(std::string& out, std::string_view name, std::string_view value) {
    if (!out.empty()) {
        out += '&';
    }
    out += name;
    out += '=';
    AppendFormEncoded(out, value);
}

} // namespace

void AppendFormEncoded(std::string& out, std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (StaysAsIs(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            const auto digits = HexByte(c);
            out += '%';
            out += digits[0];
            out += digits[1];
        }
    }
}

std::string LatitudeText(double degrees) {
    return DegreesText(degrees, 'N', 'S');
}
std::string LongitudeText(double degrees) {
    return DegreesText(degrees, 'E', 'W');
}

std::string UpperHex(std::span<const std::uint8_t> bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        const auto digits = HexByte(b);
        hex += digits[0];
        hex += digits[1];
    }
    return hex;
}

std::string SidsRequestBody(const Station& station, std::int64_t utcMs,
                            std::span<const std::uint8_t> body, std::string_view version) {
    std::string out;
    out.reserve(body.size() * 2 + 200);
    AppendField(out, "noradID", std::to_string(kXw3NoradId));
    AppendField(out, "source", station.callsign);
    // The DB refuses a time without its milliseconds; IsoUtcText always writes them.
    AppendField(out, "timestamp", IsoUtcText(utcMs));
    AppendField(out, "frame", UpperHex(body));
    AppendField(out, "locator", "longLat");
    AppendField(out, "longitude", LongitudeText(station.position.longitude));
    AppendField(out, "latitude", LatitudeText(station.position.latitude));
    AppendField(out, "version", std::string("orvanta-").append(version));
    return out;
}

} // namespace orvanta
