#include "intake/satnogs_import.h"

#include "core/beacon_decoder.h"
#include "core/text_lines.h"
#include "core/time_bases.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {
namespace {

constexpr std::size_t kTimeLength = 19;
constexpr std::size_t kFrameColumn = 20;

constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

struct Line {
    std::string_view time;
    std::string_view frame;
};

Line SplitLine(std::string_view line) {
    Line l;
    l.time = line.substr(0, kTimeLength);
    if (line.size() > kFrameColumn) {
        l.frame = line.substr(kFrameColumn);
        l.frame = l.frame.substr(0, l.frame.find('|'));
    }
    return l;
}

// The value of every hexadecimal digit, -1 for every other byte.
constexpr std::array<std::int8_t, 256> kHexValue = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int c = 0; c < 256; ++c) {
        const int digit = HexDigit(static_cast<char>(c));
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(digit);
    }
    return table;
}();

// The bytes of a frame text: an even, non-zero number of hexadecimal digits and nothing else.
// False, with out undefined, for any other text.
bool FrameBytesOf(std::string_view hex, std::vector<std::uint8_t>& out) {
    out.clear();
    if (hex.empty() || hex.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = kHexValue[static_cast<unsigned char>(hex[i])];
        const int low = kHexValue[static_cast<unsigned char>(hex[i + 1])];
        if ((high | low) < 0) {
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

// "timestamp|frame": a first column of letters, blanks and underscores only.
bool IsHeader(std::string_view line) {
    const std::string_view name = line.substr(0, line.find('|'));
    for (const char c : name) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && c != ' ' && c != '_') {
            return false;
        }
    }
    return !name.empty();
}

} // namespace

std::int32_t HexTextToNumber(std::string_view text) {
    std::size_t start = 0;
    if (text.size() >= 2 && ((text[0] == '0' && Upper(text[1]) == 'X') ||
                             (text[0] == '&' && Upper(text[1]) == 'H'))) {
        start = 2;
    }
    std::uint32_t value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) {
            break;
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

std::string SatnogsCountsText(const SatnogsCounts& counts) {
    std::string text = "records from SatNOGS: " + std::to_string(counts.lines) + "\r\n" +
                       "after removing duplicates: " + std::to_string(counts.kept) + "\r\n";
    if (counts.skipped > 0) {
        text += std::to_string(counts.skipped) + " lines skipped: not a frame\r\n";
    }
    return text;
}

SatnogsCounts ImportSatnogsCsv(RecordStore& store, ReceptionTime& rx, std::string_view text,
                               const LineProgress& progress) {
    return ReadSatnogsBeacons(
        text, rx,
        [&](std::span<const std::uint8_t> frame, const ReceptionTime& time) {
            return AppendBeacon(store, frame, time);
        },
        progress);
}

SatnogsCounts ReadSatnogsBeacons(std::string_view text, ReceptionTime& rx,
                                 const SatnogsBeaconSink& onBeacon,
                                 const LineProgress& progress) {
    SatnogsCounts counts;
    std::vector<Line> kept;
    bool header = false;
    while (!text.empty()) {
        const std::string_view line = NextLine(text);
        if (line.empty()) {
            continue;
        }
        ++counts.lines;
        const Line l = SplitLine(line);
        if (counts.lines == 1 && IsHeader(line)) {
            header = true;
        }
        if (!kept.empty() && kept.back().time == l.time && kept.back().frame == l.frame) {
            continue;
        }
        kept.push_back(l);
    }
    counts.kept = static_cast<int>(kept.size());

    std::vector<std::uint8_t> frame;
    frame.reserve(kBeaconLength);
    // The address part of the beacon stored last; its text is made once, at the end.
    std::array<std::uint8_t, 14> lastAddresses{};
    const int total = counts.kept;
    for (int k = total - 1, done = 1; k >= 0; --k, ++done) {
        const Line& l = kept[static_cast<std::size_t>(k)];
        if (progress && done % 100 == 0) {
            progress(done, total);
        }
        const std::optional<std::int64_t> utcMs = ParseUtcText(l.time);
        if (!utcMs || !FrameBytesOf(l.frame, frame)) {
            // The header is no frame either, but nobody needs to hear so.
            if (!(header && k == 0)) {
                ++counts.skipped;
            }
            continue;
        }
        rx.text.assign(l.time);
        rx.utcMs = utcMs;
        if (frame.size() != kBeaconLength) {
            continue;
        }
        if (onBeacon(frame, rx)) {
            ++counts.beacons;
            std::copy_n(frame.begin(), lastAddresses.size(), lastAddresses.begin());
        } else {
            ++counts.dropped;
        }
    }
    if (counts.beacons > 0) {
        BeaconAddresses(lastAddresses, counts.addresses);
    }
    return counts;
}

} // namespace orvanta
