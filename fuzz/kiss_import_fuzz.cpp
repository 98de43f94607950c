// A whole KISS log file of any bytes: every 142-byte beacon frame in it becomes a record or is
// counted as dropped, and what the import keeps stays bounded by the file and the store.
#include "fuzz_check.h"

#include "core/beacon_decoder.h"
#include "core/time_bases.h"
#include "intake/kiss.h"
#include "intake/kiss_import.h"
#include "intake/kiss_log.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace {

using namespace orvanta;

constexpr int kCapacity = 100;

// Both timestamp forms give 27 characters with "UTC" at 24; empty before the first.
bool IsStampShape(std::string_view stamp) {
    return stamp.empty() || (stamp.size() == 27 && stamp.substr(24) == "UTC");
}

bool IsUpperHex(std::string_view text) {
    return text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> content(data, size);
    RecordStore store(kCapacity);
    ReceptionTime rx;
    const KissImportCounts counts = ImportKissBytes(store, rx, content);

    // The records are the beacon frames' bodies decoded in file order.
    RecordStore reference(kCapacity);
    int beaconFrames = 0;
    KissDeframer deframer;
    deframer.feed(content, [&](std::span<const std::uint8_t> frame, std::span<const std::uint8_t>) {
        if (frame[0] != kTimestampCommand && frame.size() == 1 + kBeaconLength) {
            ++beaconFrames;
            AppendBeacon(reference, frame.subspan(1), {});
        }
    });
    FUZZ_REQUIRE(counts.beacons == store.count());
    FUZZ_REQUIRE(store.count() <= kCapacity);
    FUZZ_REQUIRE(counts.beacons + counts.dropped == beaconFrames);
    FUZZ_REQUIRE(counts.dropped == 0 || store.full());
    FUZZ_REQUIRE(reference.count() == store.count());
    for (int n = 1; n <= store.count(); ++n) {
        FUZZ_REQUIRE(store.record(n).Value == reference.record(n).Value);
    }

    // A number only with a text that says the same moment.
    FUZZ_REQUIRE(IsStampShape(rx.text));
    FUZZ_REQUIRE(!rx.utcMs || ParseUtcText(rx.text) == rx.utcMs);
    for (int n = 1; n <= store.count(); ++n) {
        const TelemetryRecord& r = store.record(n);
        FUZZ_REQUIRE(IsStampShape(r.RxTime));
        FUZZ_REQUIRE(r.RxUtcMs == ParseUtcText(r.RxTime));
    }

    // One hex line per photo packet, each at most twice its frame: bounded by the file.
    const auto photoCount = static_cast<std::size_t>(counts.photoPackets);
    FUZZ_REQUIRE(counts.photoLines.size() <= 2 * size + 2 * photoCount);
    std::string_view lines = counts.photoLines;
    int photoLines = 0;
    while (!lines.empty()) {
        const std::size_t end = lines.find("\r\n");
        FUZZ_REQUIRE(end != std::string_view::npos);
        const std::string_view line = lines.substr(0, end);
        FUZZ_REQUIRE(IsUpperHex(line));
        FUZZ_REQUIRE(line.find(kPhotoMarker) != std::string_view::npos);
        lines.remove_prefix(end + 2);
        ++photoLines;
    }
    FUZZ_REQUIRE(photoLines == counts.photoPackets);
    return 0;
}
