// Frames exported by the SatNOGS network: one "time|HEX[|more columns]" line per frame,
// newest first.
#pragma once

#include "core/record_store.h"
#include "core/telemetry_record.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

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

// Called every 100 lines while decoding with the lines done and the lines to do.
using LineProgress = std::function<void(int done, int total)>;

// Decodes every kept line from the last to the first, so records come out oldest first, each
// stamped with the first 19 characters of its line. A line is a frame when those characters
// are a valid "yyyy-MM-dd HH:mm:ss" and its frame text is an even number of hexadecimal digits;
// other lines are skipped and counted. rx is left as the time of the frame read last.
SatnogsCounts ImportSatnogsCsv(RecordStore& store, ReceptionTime& rx, std::string_view text,
                               const LineProgress& progress = {});

// Takes one beacon of 142 bytes and its time; false when it was dropped.
using SatnogsBeaconSink =
    std::function<bool(std::span<const std::uint8_t> frame, const ReceptionTime& rx)>;

// The same reading, each beacon handed to onBeacon instead of a store.
SatnogsCounts ReadSatnogsBeacons(std::string_view text, ReceptionTime& rx,
                                 const SatnogsBeaconSink& onBeacon,
                                 const LineProgress& progress = {});

} // namespace orvanta
