#include "intake/satnogs_import.h"

#include "core/beacon_decoder.h"
#include "core/text_lines.h"
#include "core/time_bases.h"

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

// The bytes of the frame text, two digits each, a last single digit alone; equal to
// HexTextToNumber of every pair.
void HexToBytes(std::string_view hex, std::vector<std::uint8_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        if (high < 0) {
            out.push_back(0);
            continue;
        }
        const int low = i + 1 < hex.size() ? HexDigit(hex[i + 1]) : -1;
        out.push_back(static_cast<std::uint8_t>(low < 0 ? high : high * 16 + low));
    }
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
    return "records from SatNOGS: " + std::to_string(counts.lines) + "\r\n" +
           "after removing duplicates: " + std::to_string(counts.kept) + "\r\n";
}

SatnogsCounts ImportSatnogsCsv(RecordStore& store, ReceptionTime& rx, std::string_view text,
                               const LineProgress& progress) {
    SatnogsCounts counts;
    std::vector<Line> kept;
    while (!text.empty()) {
        const std::string_view line = NextLine(text);
        if (line.empty()) {
            continue;
        }
        ++counts.lines;
        const Line l = SplitLine(line);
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
        rx.text.assign(l.time);
        rx.utcMs = ParseUtcText(l.time);
        HexToBytes(l.frame, frame);
        if (frame.size() == kBeaconLength) {
            if (AppendBeacon(store, frame, rx)) {
                ++counts.beacons;
                BeaconAddresses(frame, counts.addresses);
            } else {
                ++counts.dropped;
            }
        }
        if (progress && done % 100 == 0) {
            progress(done, total);
        }
    }
    return counts;
}

} // namespace orvanta
