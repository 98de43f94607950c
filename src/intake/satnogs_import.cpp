/*
 * Reads SatNOGS lines of time, hexadecimal frame and further columns in two passes.
 * SatnogsLineIndex takes the bytes in pieces of any size, counts the lines, leaves out repeats and
 * notes where blocks start; DecodeSatnogsBlock then hands the beacons of one block to a sink, from
 * its last line to its first. ReadSatnogsBeacons runs both over a whole text as a single block.
 * Both passes must use the same repeat rule, or the progress total no longer matches the lines
 * decoded.
 */
#include "intake/satnogs_import.h"

#include "core/beacon_decoder.h"
#include "core/text_lines.h"
#include "core/time_bases.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {
namespace {

// The time takes offsets 0 to 18 and the separator offset 19, whose character is not checked.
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

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

struct Line {
    std::string_view time;
    std::string_view frame;
};

// A line of up to 20 characters gives an empty frame, which FrameBytesOf refuses. With no '|'
// after the frame, it runs to the end of the line.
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

// The size of a frame text's bytes, an even, non-zero number of hexadecimal digits and nothing
// else; empty for any other text. Only a beacon's bytes are wanted, so at most out's size are
// written.
std::optional<std::size_t> FrameBytesOf(std::string_view hex,
                                        std::array<std::uint8_t, kBeaconLength>& out) {
    if (hex.empty() || hex.size() % 2 != 0) {
        return std::nullopt;
    }
    // For any other size the digits are only checked and out keeps its old bytes, so the caller
    // must compare the size before using out.
    const bool beacon = hex.size() == 2 * kBeaconLength;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = kHexValue[static_cast<unsigned char>(hex[i])];
        const int low = kHexValue[static_cast<unsigned char>(hex[i + 1])];
        // -1 has all bits set, so the combined value is negative as soon as either digit is bad.
        if ((high | low) < 0) {
            return std::nullopt;
        }
        if (beacon) {
            out[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
        }
    }
    return hex.size() / 2;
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

// Reads up to the first character that is no digit, after an optional 0x or &H: "&H1Fz" gives 31
// and an empty text 0. Longer numbers keep their last eight digits, and "FFFFFFFF" gives -1.
std::int32_t HexTextToNumber(std::string_view text) {
    std::size_t start = 0;
    if (text.size() >= 2 &&
        ((text[0] == '0' && Upper(text[1]) == 'X') || (text[0] == '&' && Upper(text[1]) == 'H'))) {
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

// Keeps the observer on one line, as a raw line feed would end it. The backslash is doubled so
// that ObserverOfColumn can tell it from an escape. A '|' stays as it is, because the column is
// read to the end of the line.
void AppendObserverColumn(std::string& out, std::string_view observer) {
    for (const char c : observer) {
        out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    }
}

std::string ObserverOfColumn(std::string_view column) {
    std::string observer;
    for (std::size_t i = 0; i < column.size(); ++i) {
        // Both characters are consumed together, so a doubled backslash followed by n gives a
        // backslash and an n, not a line feed. A single backslash at the end is kept.
        if (column[i] == '\\' && i + 1 < column.size()) {
            const char c = column[++i];
            observer += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            observer += column[i];
        }
    }
    return observer;
}

std::string SatnogsCountsText(const SatnogsCounts& counts) {
    std::string text = "records from SatNOGS: " + std::to_string(counts.lines) + "\r\n" +
                       "after removing duplicates: " + std::to_string(counts.kept) + "\r\n";
    if (counts.skipped > 0) {
        text += std::to_string(counts.skipped) + " lines skipped: not a frame\r\n";
    }
    return text;
}

void SatnogsLineIndex::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            // previous_ may view the caller's bytes, which need not outlive this call.
            keepPrevious();
            partial_.append(bytes);
            offset_ += static_cast<std::int64_t>(bytes.size());
            return;
        }
        // offset_ already counts the bytes held in partial_, so they are taken off again. Fed "ab"
        // and then "cd\nef\n", the lines start at 0 and 5.
        const std::int64_t start = offset_ - static_cast<std::int64_t>(partial_.size());
        std::string_view text = bytes.substr(0, lf);
        if (!partial_.empty()) {
            partial_.append(text);
            text = partial_;
        }
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        line(start, text);
        // previous_ may now view partial_, so it is copied before the clear.
        if (!partial_.empty()) {
            keepPrevious();
            partial_.clear();
        }
        offset_ += static_cast<std::int64_t>(lf + 1);
        bytes.remove_prefix(lf + 1);
    }
    keepPrevious();
}

// Takes a last line that has no line feed. Call it after the last feed only, or half a line would
// count as a whole one.
void SatnogsLineIndex::finish() {
    if (!partial_.empty()) {
        std::string_view text = partial_;
        if (text.back() == '\r') {
            text.remove_suffix(1);
        }
        line(offset_ - static_cast<std::int64_t>(partial_.size()), text);
        keepPrevious();
        partial_.clear();
    }
}

void SatnogsLineIndex::keepPrevious() {
    if (previous_.data() != previousCopy_.data()) {
        previousCopy_.assign(previous_);
        previous_ = previousCopy_;
    }
}

void SatnogsLineIndex::line(std::int64_t start, std::string_view text) {
    if (text.empty()) {
        return;
    }
    ++lines_;
    // Only the first line with text can be a header, and it is included in both lines_ and kept_.
    if (lines_ == 1 && IsHeader(text)) {
        header_ = true;
        observers_ = text == kObserverHeader;
    }
    const Line l = SplitLine(text);
    if (kept_ > 0) {
        // The comparison is with the line kept last, so only neighbouring repeats go: A, A, B, A
        // keeps three lines.
        const Line p = SplitLine(previous_);
        // Lines of one frame and second from different observers are receptions of their own.
        if (p.time == l.time && p.frame == l.frame && (!observers_ || previous_ == text)) {
            return;
        }
    }
    ++kept_;
    // Blocks start at kept lines only, so a block decoded alone leaves out the same lines as here.
    // With blockBytes_ at 100 and kept lines at 0, 60, 120, 180 and 230, blocks start at 0, 120
    // and 230.
    if (blockStarts_.empty() ||
        static_cast<std::size_t>(start - blockStarts_.back()) >= blockBytes_) {
        blockStarts_.push_back(start);
    }
    // Held as a view while the bytes it lies in are: a copy of every line cost more than the
    // comparison.
    previous_ = text;
}

// lines is the caller's storage, emptied and refilled with views into block. done is the count of
// lines handled before this block, so that progress can run on from one block to the next.
SatnogsBlockCounts DecodeSatnogsBlock(std::string_view block, bool startsWithHeader,
                                      ReceptionTime& rx, BeaconSink& sink,
                                      std::vector<std::string_view>& lines,
                                      const LineProgress& progress, int done, int total,
                                      bool observers) {
    // The same rule as the index: a line that repeats the one kept before it is left out.
    lines.clear();
    Line previous;
    std::string_view previousLine;
    while (!block.empty()) {
        const std::string_view line = NextLine(block);
        if (line.empty()) {
            continue;
        }
        const Line l = SplitLine(line);
        if (!lines.empty() && previous.time == l.time && previous.frame == l.frame &&
            (!observers || previousLine == line)) {
            continue;
        }
        lines.push_back(line);
        previous = l;
        previousLine = line;
    }

    SatnogsBlockCounts counts;
    std::array<std::uint8_t, kBeaconLength> frame{};
    // Going backwards leaves rx with the time of the valid frame nearest the top. The test reads k
    // before lowering it, so the unsigned index reaches 0 and stops.
    for (std::size_t k = lines.size(); k-- > 0;) {
        const Line l = SplitLine(lines[k]);
        ++done;
        if (progress && done % 100 == 0) {
            progress(done, total);
        }
        const std::optional<std::int64_t> utcMs = ParseUtcText(l.time);
        const std::optional<std::size_t> size =
            utcMs ? FrameBytesOf(l.frame, frame) : std::optional<std::size_t>();
        if (!size) {
            // The header is no frame either, but nobody needs to hear so.
            if (!(startsWithHeader && k == 0)) {
                ++counts.skipped;
            }
            continue;
        }
        ++counts.frames;
        // Set before the length is tested, so a frame that is no beacon still moves the time on.
        rx.text.assign(l.time);
        rx.utcMs = utcMs;
        if (*size != kBeaconLength) {
            continue;
        }
        std::string_view observer;
        if (observers) {
            observer = lines[k];
            // Passes four bars to reach the fifth column and keeps the rest, further bars
            // included; with fewer bars the observer is empty.
            for (int bar = 0; bar < 4 && !observer.empty(); ++bar) {
                const std::size_t at = observer.find('|');
                observer =
                    at == std::string_view::npos ? std::string_view() : observer.substr(at + 1);
            }
        }
        if (observers ? sink.beaconHeardBy(frame, rx, ObserverOfColumn(observer))
                      : sink.beacon(frame, rx)) {
            ++counts.beacons;
            std::array<std::uint8_t, 14> addresses{};
            std::copy_n(frame.begin(), addresses.size(), addresses.begin());
            counts.lastAddresses = addresses;
        } else {
            ++counts.dropped;
        }
    }
    return counts;
}

namespace {

// Beacons handed to a function, for readers that keep no records.
class FunctionBeacons final : public BeaconSink {
public:
    // Holds a reference, so the function must outlive the sink. beaconHeardBy is not overridden,
    // so the observer is dropped.
    explicit FunctionBeacons(const SatnogsBeaconSink& onBeacon) : onBeacon_(onBeacon) {}
    bool beacon(std::span<const std::uint8_t> body, const ReceptionTime& rx) override {
        return onBeacon_(body, rx);
    }

private:
    const SatnogsBeaconSink& onBeacon_;
};

} // namespace

SatnogsCounts ReadSatnogsBeacons(std::string_view text, ReceptionTime& rx, BeaconSink& sink,
                                 const LineProgress& progress) {
    SatnogsLineIndex index(std::numeric_limits<std::size_t>::max());
    index.feed(text);
    index.finish();
    SatnogsCounts counts;
    counts.lines = index.lines();
    counts.kept = index.kept();
    if (index.blockStarts().empty()) {
        return counts;
    }
    std::vector<std::string_view> lines;
    // Blank lines at the top are passed over, so a header is the block's first line, as
    // DecodeSatnogsBlock expects.
    const auto start = static_cast<std::size_t>(index.blockStarts().front());
    const SatnogsBlockCounts block =
        DecodeSatnogsBlock(text.substr(start), index.header(), rx, sink, lines, progress, 0,
                           counts.kept, index.observers());
    counts.beacons = block.beacons;
    counts.skipped = block.skipped;
    counts.dropped = block.dropped;
    if (block.lastAddresses) {
        BeaconAddresses(*block.lastAddresses, counts.addresses);
    }
    return counts;
}

SatnogsCounts ImportSatnogsCsv(RecordStore& store, ReceptionTime& rx, std::string_view text,
                               const LineProgress& progress) {
    StoreBeacons sink(store);
    return ReadSatnogsBeacons(text, rx, sink, progress);
}

SatnogsCounts ReadSatnogsBeacons(std::string_view text, ReceptionTime& rx,
                                 const SatnogsBeaconSink& onBeacon,
                                 const LineProgress& progress) {
    FunctionBeacons sink(onBeacon);
    return ReadSatnogsBeacons(text, rx, sink, progress);
}

} // namespace orvanta
