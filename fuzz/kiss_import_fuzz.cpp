// A whole KISS log file of any bytes: every 142-byte beacon frame in it becomes a record or is
// counted as dropped, and what the import keeps stays bounded by the file and the store.
#include "fuzz_check.h"

#include "core/beacon_decoder.h"
#include "intake/kiss.h"
#include "intake/kiss_import.h"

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
    SharedState state(kCapacity);
    const KissImportCounts counts = ImportKissBytes(state, content);

    // The records are the beacon frames' bodies decoded in file order.
    SharedState reference(kCapacity);
    int beaconFrames = 0;
    KissDeframer deframer;
    deframer.feed(content, [&](std::span<const std::uint8_t> frame, std::span<const std::uint8_t>) {
        if (frame[0] != kTimestampCommand && frame.size() == 1 + kBeaconLength) {
            ++beaconFrames;
            DecodeBeacon(reference, frame.subspan(1));
        }
    });
    FUZZ_REQUIRE(counts.beacons == state.store.count());
    FUZZ_REQUIRE(state.store.count() <= kCapacity);
    FUZZ_REQUIRE(counts.beacons + state.droppedBeacons == beaconFrames);
    FUZZ_REQUIRE(state.droppedBeacons == 0 || state.store.full());
    FUZZ_REQUIRE(reference.store.count() == state.store.count());
    for (int n = 1; n <= state.store.count(); ++n) {
        FUZZ_REQUIRE(state.store.record(n).Value == reference.store.record(n).Value);
    }

    FUZZ_REQUIRE(IsStampShape(state.rxTimestamp));
    for (int n = 1; n <= state.store.count(); ++n) {
        FUZZ_REQUIRE(IsStampShape(state.store.record(n).RxTime));
    }

    // One hex line per photo packet, each at most twice its frame: bounded by the file.
    FUZZ_REQUIRE(counts.photoPackets == state.photoPacketCount);
    const auto photoCount = static_cast<std::size_t>(counts.photoPackets);
    FUZZ_REQUIRE(state.photoLines.size() <= 2 * size + 2 * photoCount);
    std::string_view lines = state.photoLines;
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
