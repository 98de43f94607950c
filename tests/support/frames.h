// Frames and log files built byte by byte for the tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::test {

using Bytes = std::vector<std::uint8_t>;

// Every 142-byte beacon of two alternating bytes a, b, in both phases: each channel of one or
// two bytes takes every value it can, the wider channels their extremes. Stops when each
// returns false.
template <typename Each> void ForEachAlternatingBeacon(Each each) {
    Bytes frame(142);
    for (int phase = 0; phase < 2; ++phase) {
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; ++b) {
                for (std::size_t i = 0; i < frame.size(); ++i) {
                    frame[i] = static_cast<std::uint8_t>((i + phase) % 2 == 0 ? a : b);
                }
                if (!each(frame)) {
                    return;
                }
            }
        }
    }
}

// A 142-byte beacon of zeros with the given bytes set at 1-based positions.
inline Bytes Beacon(std::initializer_list<std::pair<int, std::uint8_t>> bytes = {}) {
    Bytes frame(142, 0);
    for (const auto& [position, value] : bytes) {
        frame.at(static_cast<std::size_t>(position - 1)) = value;
    }
    return frame;
}

inline Bytes KissEscape(const Bytes& body) {
    Bytes out;
    for (const std::uint8_t b : body) {
        // push_back rather than an initializer-list insert, which GCC 12 warns about wrongly.
        if (b == 0xC0) {
            out.push_back(0xDB);
            out.push_back(0xDC);
        } else if (b == 0xDB) {
            out.push_back(0xDB);
            out.push_back(0xDD);
        } else {
            out.push_back(b);
        }
    }
    return out;
}

// FEND, command, escaped body, FEND.
inline Bytes KissFrame(const Bytes& body, std::uint8_t command = 0x00) {
    Bytes out;
    out.reserve(body.size() * 2 + 3);
    out.push_back(0xC0);
    out.push_back(command);
    const Bytes escaped = KissEscape(body);
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.push_back(0xC0);
    return out;
}

// The 30-byte text timestamp record of a 27-character stamp.
inline Bytes TextTimestamp(std::string_view stamp27) {
    Bytes out(stamp27.size() + 3);
    out[0] = 0xC0;
    out[1] = 0x09;
    std::copy(stamp27.begin(), stamp27.end(), out.begin() + 2);
    out.back() = 0xC0;
    return out;
}

// A beacon told apart from others by its byte 36, which the decoder reads as channel 0.
inline Bytes TaggedBeacon(std::uint8_t tag) {
    return Beacon({{36, tag}});
}

// FEND, 0x09, a millisecond count since 1970 as eight escaped big-endian bytes, FEND.
inline Bytes NumericTimestamp(std::uint64_t milliseconds) {
    Bytes count;
    for (int shift = 56; shift >= 0; shift -= 8) {
        count.push_back(static_cast<std::uint8_t>(milliseconds >> shift));
    }
    return KissFrame(count, 0x09);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline std::string Hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

} // namespace orvanta::test
