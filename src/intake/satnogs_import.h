// Frames exported by the SatNOGS network: one "time|HEX[|more columns]" line per frame,
// newest first.
#pragma once

#include "core/record_store.h"
#include "core/telemetry_record.h"
#include "intake/kiss_import.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// "0x" or "&H" in front is taken as the hexadecimal prefix; reading stops at the first
// character that is no hexadecimal digit, so text that starts with none gives 0.
std::int32_t HexTextToNumber(std::string_view text);

struct SatnogsCounts {
    int lines = 0; // non-empty lines
    int kept = 0;  // after adjacent repeats are dropped
    int beacons = 0;
    // Kept lines that are no frame: no valid time or no even run of hexadecimal digits. A
    // header line is not counted.
    int skipped = 0;
    // Beacons that found the store full.
    int dropped = 0;
    // The addresses of the beacon stored last; empty when none was.
    std::string addresses;
};

// "records from SatNOGS: N" and "after removing duplicates: M", then "K lines skipped: not a
// frame" when K > 0, each CR LF ended.
std::string SatnogsCountsText(const SatnogsCounts& counts);

// The network archive's header, which says that each line ends with its observer: everything
// after the fourth '|', a backslash written as two, line ends as backslash and 'n' or 'r'.
inline constexpr std::string_view kObserverHeader =
    "timestamp|frame|observation_id|served_timestamp|observer";
// The observer as such a line ends with it, and back.
void AppendObserverColumn(std::string& out, std::string_view observer);
std::string ObserverOfColumn(std::string_view column);

// Called every 100 lines while decoding with the lines done and the lines to do.
using LineProgress = std::function<void(int done, int total)>;

// Decodes every kept line from the last to the first, so records come out oldest first, each
// stamped with the first 19 characters of its line. A line is a frame when those characters
// are a valid "yyyy-MM-dd HH:mm:ss" and its frame text is an even number of hexadecimal digits;
// other lines are skipped and counted. rx is left as the time of the frame read last.
SatnogsCounts ImportSatnogsCsv(RecordStore& store, ReceptionTime& rx, std::string_view text,
                               const LineProgress& progress = {});

// The first pass over an export, fed its bytes in file order in pieces of any size: counts its
// lines and cuts its kept lines into blocks of about blockBytes, each starting at a kept line,
// so that the export can then be decoded from its end, a block at a time, without holding it.
class SatnogsLineIndex {
public:
    explicit SatnogsLineIndex(std::size_t blockBytes) : blockBytes_(blockBytes) {}

    void feed(std::string_view bytes);
    // Takes a last line without a line end.
    void finish();

    int lines() const { return lines_; }
    int kept() const { return kept_; }
    // The first line is a header such as "timestamp|frame".
    bool header() const { return header_; }
    // The header is kObserverHeader.
    bool observers() const { return observers_; }
    // Block i runs from its start to the next block's start, the last one to end().
    const std::vector<std::int64_t>& blockStarts() const { return blockStarts_; }
    std::int64_t end() const { return offset_; }

private:
    void line(std::int64_t start, std::string_view line);
    // Copies the line kept last before the bytes it lies in go.
    void keepPrevious();

    std::size_t blockBytes_;
    std::int64_t offset_ = 0;
    std::string partial_;
    // The line kept last, in the bytes being fed or in previousCopy_.
    std::string_view previous_;
    std::string previousCopy_;
    int lines_ = 0;
    int kept_ = 0;
    bool header_ = false;
    bool observers_ = false;
    std::vector<std::int64_t> blockStarts_;
};

// What the lines of a block gave.
struct SatnogsBlockCounts {
    // Lines that were frames; each set the reception time.
    int frames = 0;
    int beacons = 0;
    int skipped = 0;
    int dropped = 0;
    // The address part of the beacon taken last, when one was.
    std::optional<std::array<std::uint8_t, 14>> lastAddresses;
};

// Decodes the kept lines of one block, as the index cut it, from its last line to its first;
// the block that starts the file tells whether its first line may be the header. lines is
// scratch storage, kept to be reused. Lines count from done on for the progress. With
// observers each beacon goes to the sink with its line's observer, and only a line the same
// as the one before it is a repeat.
SatnogsBlockCounts DecodeSatnogsBlock(std::string_view block, bool startsWithHeader,
                                      ReceptionTime& rx, BeaconSink& sink,
                                      std::vector<std::string_view>& lines,
                                      const LineProgress& progress = {}, int done = 0,
                                      int total = 0, bool observers = false);

// Takes one beacon of 142 bytes and its time; false when it was dropped.
using SatnogsBeaconSink =
    std::function<bool(std::span<const std::uint8_t> frame, const ReceptionTime& rx)>;

// The same reading as ImportSatnogsCsv into any sink, each beacon with its observer where the
// text names them.
SatnogsCounts ReadSatnogsBeacons(std::string_view text, ReceptionTime& rx, BeaconSink& sink,
                                 const LineProgress& progress = {});

// The same reading as ImportSatnogsCsv, each beacon handed to onBeacon instead of a store.
SatnogsCounts ReadSatnogsBeacons(std::string_view text, ReceptionTime& rx,
                                 const SatnogsBeaconSink& onBeacon,
                                 const LineProgress& progress = {});

} // namespace orvanta
