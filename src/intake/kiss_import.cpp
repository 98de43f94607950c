#include "intake/kiss_import.h"

#include "core/beacon_decoder.h"
#include "core/frame_readers.h"
#include "intake/kiss.h"
#include "intake/kiss_log.h"

#include <algorithm>
#include <functional>

namespace orvanta {

bool HoldsPhotoMarker(std::string& hex, std::span<const std::uint8_t> body) {
    hex.resize(body.size() * 2);
    char* out = hex.data();
    for (const std::uint8_t b : body) {
        const auto digits = HexByte(b);
        *out++ = digits[0];
        *out++ = digits[1];
    }
    // Horspool skips most of the text; a plain find stops at every '0', which hex is full of.
    static const std::boyer_moore_horspool_searcher searcher(kPhotoMarker.begin(),
                                                              kPhotoMarker.end());
    return std::search(hex.cbegin(), hex.cend(), searcher) != hex.cend();
}

void KissLogReader::frame(std::span<const std::uint8_t> frame) {
    if (frame.empty()) {
        return;
    }
    if (frame[0] == kTimestampCommand) {
        ReadKissTimestamp(frame, rx_);
        return;
    }
    const auto body = frame.subspan(1);
    if (HoldsPhotoMarker(hex_, body)) {
        ++counts_.photoPackets;
        counts_.photoLines += hex_;
        counts_.photoLines += "\r\n";
    }
    if (body.size() != kBeaconLength) {
        return;
    }
    if (AppendBeacon(store_, body, rx_)) {
        ++counts_.beacons;
        std::copy_n(body.begin(), lastAddresses_.size(), lastAddresses_.begin());
    } else {
        ++counts_.dropped;
    }
}

KissImportCounts KissLogReader::counts() const {
    KissImportCounts counts = counts_;
    if (counts.beacons > 0) {
        BeaconAddresses(lastAddresses_, counts.addresses);
    }
    return counts;
}

KissImportCounts ImportKissBytes(RecordStore& store, ReceptionTime& rx,
                                 std::span<const std::uint8_t> content) {
    KissLogReader reader(store, std::move(rx));
    KissDeframer deframer;
    deframer.feed(content, [&](std::span<const std::uint8_t> frame, std::span<const std::uint8_t>) {
        reader.frame(frame);
    });
    rx = reader.rxTime();
    return reader.counts();
}

} // namespace orvanta
