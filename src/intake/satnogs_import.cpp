#include "intake/satnogs_import.h"

#include "core/beacon_decoder.h"
#include "core/text_lines.h"
#include "core/time_bases.h"

#include <optional>
#include <string>
#include <vector>

namespace orvanta {
namespace {

constexpr std::size_t kTimeLength = 19;
constexpr std::size_t kFrameColumn = 20;

int HexDigit(char c) {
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

// A frame text is an even, non-zero number of hexadecimal digits and nothing else.
bool IsFrameText(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0) {
        return false;
    }
    for (const char c : hex) {
        if (HexDigit(c) < 0) {
            return false;
        }
    }
    return true;
}

void HexToBytes(std::string_view hex, std::vector<std::uint8_t>& out) {
    out.clear();
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1])));
    }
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
    const int total = counts.kept;
    for (int k = total - 1, done = 1; k >= 0; --k, ++done) {
        const Line& l = kept[static_cast<std::size_t>(k)];
        if (progress && done % 100 == 0) {
            progress(done, total);
        }
        const std::optional<std::int64_t> utcMs = ParseUtcText(l.time);
        if (!utcMs || !IsFrameText(l.frame)) {
            // The header is no frame either, but nobody needs to hear so.
            if (!(header && k == 0)) {
                ++counts.skipped;
            }
            continue;
        }
        rx.text.assign(l.time);
        rx.utcMs = utcMs;
        HexToBytes(l.frame, frame);
        if (frame.size() != kBeaconLength) {
            continue;
        }
        if (AppendBeacon(store, frame, rx)) {
            ++counts.beacons;
            BeaconAddresses(frame, counts.addresses);
        } else {
            ++counts.dropped;
        }
    }
    return counts;
}

} // namespace orvanta
