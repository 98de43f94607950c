// Made-up but plausible beacons, KISS logs and SatNOGS exports for the benchmarks.
#pragma once

#include "core/telemetry_record.h"
#include "core/time_bases.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::bench {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;

// A fixed seed keeps every run on the same data.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    // Each call moves the state on, so a value depends on how many draws came before it; adding or
    // reordering draws changes all later data.
    std::uint64_t next() {
        // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // lo..hi inclusive
    int range(int lo, int hi) {
        // hi must not be below lo. For -25..45 the remainder is 0..70, which is then shifted down
        // by 25.
        return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }

private:
    std::uint64_t state_;
};

// One 142-byte beacon; index varies the counters and clocks the way a day of passes would.
inline Bytes MakeBeacon(Rng& rng, int index) {
    Bytes f(142, 0);
    auto set = [&](int position, int value) {
        // Positions count from 1, so position 1 is f[0]. The cast keeps the low eight bits of the
        // value.
        f[static_cast<std::size_t>(position - 1)] = static_cast<std::uint8_t>(value);
    };
    // 420 is 0x01A4, so 0x01 goes to the position and 0xA4 to the one after it.
    auto set16 = [&](int position, int value) { // big-endian
        set(position, value >> 8);
        set(position + 1, value & 0xFF);
    };
    auto set16le = [&](int position, int value) {
        set(position, value & 0xFF);
        set(position + 1, value >> 8);
    };
    // An AX.25 address: six characters shifted left by one bit, then the SSID byte, whose low bit
    // marks the last address. The pointer stays on the terminator once it gets there, so a short
    // call is padded with spaces. SSID 2 in the last address gives 0x60 | 4 | 1 = 0x65.
    auto setCall = [&](int position, const char* call, int ssid, bool last) {
        for (int i = 0; i < 6; ++i) {
            const char c = *call != '\0' ? *call++ : ' ';
            set(position + i, c << 1);
        }
        set(position + 6, 0x60 | (ssid << 1) | (last ? 1 : 0));
    };
    // The day stops at 28, so it exists in whichever month is drawn.
    auto setDate = [&](int position) {
        set(position, 22);
        set(position + 1, rng.range(1, 12));
        set(position + 2, rng.range(1, 28));
        set(position + 3, rng.range(0, 23));
        set(position + 4, rng.range(0, 59));
        set(position + 5, rng.range(0, 59));
    };
    // The fraction byte of a "a.b" pair: any of 0..99, so one- and two-digit fractions occur.
    auto setPair = [&](int position, int lo, int hi) {
        set(position, rng.range(lo, hi));
        set(position + 1, rng.range(0, 99));
    };

    setCall(1, "CQ", 0, false);
    setCall(8, "XW3", index % 3, true);
    set(15, 0x03);
    set(16, 0xF0);
    for (int p = 17; p <= 23; ++p) {
        set(p, rng.byte());
    }
    setDate(24);
    setDate(30);
    set(36, 3 + index / 5000);
    set(37, index & 0xFF);
    for (int p = 38; p <= 45; ++p) {
        set(p, rng.range(0, 40));
    }
    for (int p = 46; p <= 48; ++p) {
        set(p, rng.byte());
    }
    setPair(49, 11, 12);
    set16(51, rng.range(80, 420));
    setPair(53, 4, 5);
    setPair(55, 3, 3);
    setPair(57, 3, 3);
    setPair(59, 3, 3);
    set16(61, rng.range(40, 160));
    set16(63, rng.range(150, 900));
    set16(65, rng.range(20, 60));
    setPair(67, 0, 2);
    set16(69, rng.range(300, 1200));
    set16(71, rng.range(0, 120));
    setPair(73, 0, 4);
    setPair(75, 0, 4);
    for (int p = 77; p <= 81; ++p) { // sign and magnitude
        // The top bit holds the sign and the rest the size, not two's complement: -25 becomes 0x80
        // | 25 = 0x99.
        const int t = rng.range(-25, 45);
        set(p, t < 0 ? 0x80 | -t : t);
    }
    set(82, rng.range(0, 23));
    set(83, rng.range(0, 59));
    set(84, rng.range(0, 59));
    setDate(85);
    set(91, rng.range(0, 23));
    set(92, rng.range(0, 59));
    set(93, rng.range(0, 59));
    set(94, rng.byte());
    set(95, rng.byte());
    set(96, rng.byte());
    // Attitude words: any 16 bits, so values with long fractions come up.
    for (int p = 97; p <= 110; p += 2) {
        set16le(p, static_cast<int>(rng.next() & 0xFFFF));
    }
    // Set after the random words, which would otherwise overwrite it. Index 77 is a multiple of
    // both 7 and 11, so that beacon carries both special bytes.
    if (index % 7 == 0) {
        set(97, kFend); // a byte that must be escaped in a log
    }
    if (index % 11 == 0) {
        set(99, kFesc);
    }
    // Moves on 37 per beacon and is stored high byte first: index 10 gives 410000370.
    const std::uint32_t obcSeconds = 410000000u + static_cast<std::uint32_t>(index) * 37u;
    set(111, static_cast<int>(obcSeconds >> 24));
    set(112, static_cast<int>(obcSeconds >> 16 & 0xFF));
    set(113, static_cast<int>(obcSeconds >> 8 & 0xFF));
    set(114, static_cast<int>(obcSeconds & 0xFF));
    set16(115, rng.range(0, 999));
    setPair(117, 7, 8);
    for (int p = 119; p <= 125; p += 2) {
        setPair(p, 0, 2);
    }
    setPair(127, 5, 5);
    set(129, rng.range(0, 6));
    for (int p = 130; p <= 134; ++p) {
        set(p, rng.byte());
    }
    // Goes up by one every fourth beacon; only the low 16 bits are kept, so it wraps to 0 after
    // 65535.
    set16(135, index / 4);
    set(137, rng.byte());
    setPair(138, 0, 3);
    setPair(140, 0, 3);
    set(142, rng.byte());
    return f;
}

// One generator runs through all the beacons, so with the same seed a longer list begins with
// exactly the beacons of a shorter one.
inline std::vector<Bytes> MakeBeacons(int count, std::uint64_t seed) {
    Rng rng(seed);
    std::vector<Bytes> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.push_back(MakeBeacon(rng, i));
    }
    return out;
}

// "2022-01-20 12:32:10.123 UTC" and onwards, 27 characters; with utc false the first 19.
inline std::string Stamp(int index, bool utc = true) {
    // Stamps are 7 s apart, counted from midnight of the 20th. Index 5896 gives 86402 s, which is
    // 00:00:02 on the 21st. The month is fixed, so the dates stay within January up to index
    // 141667.
    const int seconds = 12 * 3600 + 32 * 60 + 10 + index * 7;
    const int day = 20 + seconds / 86400;
    const int s = seconds % 86400;
    char buf[64];
    if (utc) {
        std::snprintf(buf, sizeof buf, "2022-01-%02d %02d:%02d:%02d.%03d UTC", day % 100,
                      s / 3600, s / 60 % 60, s % 60, (index * 123) % 1000);
    } else {
        std::snprintf(buf, sizeof buf, "2022-01-%02d %02d:%02d:%02d", day % 100, s / 3600,
                      s / 60 % 60, s % 60);
    }
    return buf;
}

// The time of Stamp(index), text and number, as a log's timestamp record gives it.
inline ReceptionTime StampTime(int index) {
    std::string text = Stamp(index);
    // Parsed before the text is moved into the result, so the number and the text name the same
    // instant.
    const auto ms = ParseUtcText(text);
    return {std::move(text), ms};
}

// Escapes the body alone; the caller adds the delimiters and the type byte. 0xC0 becomes DB DC and
// 0xDB becomes DB DD, so no kFend is left inside a frame to end it early.
inline void AppendEscaped(Bytes& out, const Bytes& body) {
    for (const std::uint8_t b : body) {
        if (b == kFend) {
            out.push_back(kFesc);
            out.push_back(0xDC);
        } else if (b == kFesc) {
            out.push_back(kFesc);
            out.push_back(0xDD);
        } else {
            out.push_back(b);
        }
    }
}

// Every beacon preceded by its 30-byte text timestamp record, as the program logs them.
inline Bytes MakeKissLog(const std::vector<Bytes>& beacons) {
    Bytes out;
    // A timestamp record takes 30 bytes and an unescaped beacon record 145, which leaves 5 of the
    // 180 for escapes. More escapes only make the buffer grow.
    out.reserve(beacons.size() * 180);
    for (std::size_t i = 0; i < beacons.size(); ++i) {
        const std::string stamp = Stamp(static_cast<int>(i));
        out.push_back(kFend);
        out.push_back(0x09);
        // Needs no escaping: the stamp is plain ASCII, which never contains 0xC0 or 0xDB.
        out.insert(out.end(), stamp.begin(), stamp.end());
        out.push_back(kFend);
        out.push_back(kFend);
        out.push_back(0x00);
        AppendEscaped(out, beacons[i]);
        out.push_back(kFend);
    }
    return out;
}

// "time|HEX|station" lines, newest first, CR LF ended.
inline std::string MakeSatnogsText(const std::vector<Bytes>& beacons) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // A line is 19 characters of time, 284 of hex for a 142-byte beacon, and 16 for the
    // separators, station and line end: 319 in all.
    out.reserve(beacons.size() * 320);
    // The test runs before the decrement, so the body sees the last index down to 0, and an empty
    // list is skipped without the unsigned counter wrapping inside the loop.
    for (std::size_t k = beacons.size(); k-- > 0;) {
        out += Stamp(static_cast<int>(k), false);
        out += '|';
        for (const std::uint8_t b : beacons[k]) {
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        }
        out += "|station ";
        // Fifty station names, 1000 to 1049, repeat through the list.
        out += std::to_string(1000 + k % 50);
        out += "\r\n";
    }
    return out;
}

} // namespace orvanta::bench
