#include "uplink/sids_request.h"

#include "core/frame_readers.h"
#include "core/time_bases.h"
#include "core/value_text.h"

#include <algorithm>
#include <cmath>

namespace orvanta {
namespace {

bool StaysAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

// largest is the last value the DB takes, already on the 5-decimal grid.
std::string DegreesText(double degrees, double largest, char positive, char negative) {
    std::string text = FixedText(std::min(std::fabs(degrees), largest), 5);
    text += degrees < 0 ? negative : positive;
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
    return DegreesText(degrees, 90, 'N', 'S');
}
std::string LongitudeText(double degrees) {
    // 180E, which is 180W too, is no longitude to the DB: its station becomes unknown.
    return DegreesText(degrees, 179.99999, 'E', 'W');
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
    // The DB takes a time without milliseconds too; they are sent so that the frames of one
    // second keep their order there.
    AppendField(out, "timestamp", IsoUtcText(utcMs));
    AppendField(out, "frame", UpperHex(body));
    AppendField(out, "locator", "longLat");
    AppendField(out, "longitude", LongitudeText(station.position.longitude));
    AppendField(out, "latitude", LatitudeText(station.position.latitude));
    AppendField(out, "version", std::string("orvanta-").append(version));
    return out;
}

} // namespace orvanta
