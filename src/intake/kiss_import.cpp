#include "intake/kiss_import.h"

#include "core/beacon_decoder.h"
#include "core/time_bases.h"
#include "intake/kiss.h"

#include <algorithm>
#include <functional>

namespace orvanta {
namespace {

constexpr std::size_t kNumericTimestampLength = 9;
constexpr std::size_t kTimestampTextLength = 27;

void ReadNumericTimestamp(SharedState& state, std::span<const std::uint8_t> frame) {
    std::uint64_t ms = 0;
    for (std::size_t i = 1; i < kNumericTimestampLength; ++i) {
        ms = ms << 8 | frame[i];
    }
    const auto date = UnixSecondsToDate(static_cast<double>(ms / 1000));
    if (!date) {
        // A count beyond year 9999 names no time; the beacons keep the last good one.
        return;
    }
    std::string& t = state.rxTimestamp;
    t.clear();
    AppendIsoDateTime(t, *date);
    const auto millis = static_cast<int>(ms % 1000);
    t += '.';
    t += static_cast<char>('0' + millis / 100);
    t += static_cast<char>('0' + millis / 10 % 10);
    t += static_cast<char>('0' + millis % 10);
    t += " UTC";
}

void ReadTextTimestamp(SharedState& state, std::span<const std::uint8_t> frame) {
    const std::string_view text(reinterpret_cast<const char*>(frame.data()), frame.size());
    const std::size_t utc = text.find("UTC");
    // The 24 characters before "UTC" are the time, so "UTC" stands at offset 24 or later.
    if (utc == std::string_view::npos || utc < 24) {
        return;
    }
    state.rxTimestamp.assign(text.substr(utc - 24, kTimestampTextLength));
}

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

} // namespace

void DispatchKissFrame(SharedState& state, std::span<const std::uint8_t> frame,
                       KissImportCounts& counts) {
    if (frame.empty()) {
        return;
    }
    if (frame[0] == kTimestampCommand) {
        if (frame.size() == kNumericTimestampLength) {
            ReadNumericTimestamp(state, frame);
        } else {
            ReadTextTimestamp(state, frame);
        }
        return;
    }
    const auto body = frame.subspan(1);
    if (HoldsPhotoMarker(state.frameHex, body)) {
        ++state.photoPacketCount;
        ++counts.photoPackets;
        state.photoLines += state.frameHex;
        state.photoLines += "\r\n";
    }
    if (body.size() == kBeaconLength && DecodeBeacon(state, body)) {
        ++counts.beacons;
    }
}

KissImportCounts ImportKissBytes(SharedState& state, std::span<const std::uint8_t> content) {
    KissImportCounts counts;
    KissDeframer deframer;
    deframer.feed(content, [&](std::span<const std::uint8_t> frame, std::span<const std::uint8_t>) {
        DispatchKissFrame(state, frame, counts);
    });
    return counts;
}

} // namespace orvanta
