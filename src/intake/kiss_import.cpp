/*
 * Reads the frames of a KISS log: a timestamp record sets the time carried forward, and a body of
 * beacon length goes to a sink with that time, so frames must be handed over in file order.
 * ImportKissBytes deframes the content into a KissLogReader, which keeps the time and the counts,
 * and StoreBeacons is the sink that writes into a record store. LastKissTimestamp finds the
 * closing time alone, by searching back from the end.
 */
#include "intake/kiss_import.h"

#include "core/beacon_decoder.h"
#include "core/frame_readers.h"
#include "intake/kiss.h"
#include "intake/kiss_log.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace orvanta {

// Takes '0' to '9' and capitals 'A' to 'F': '7' gives 7 and 'B' gives 11, so the marker must be
// written in capitals.
constexpr std::uint8_t Nibble(char digit) {
    return static_cast<std::uint8_t>(digit <= '9' ? digit - '0' : digit - 'A' + 10);
}

// The marker's bytes when it starts at a byte's first digit.
constexpr std::array<std::uint8_t, kPhotoMarker.size() / 2> kMarkerBytes = [] {
    std::array<std::uint8_t, kPhotoMarker.size() / 2> b{};
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<std::uint8_t>(Nibble(kPhotoMarker[2 * i]) << 4 |
                                         Nibble(kPhotoMarker[2 * i + 1]));
    }
    return b;
}();

// From a byte's second digit the marker is a low nibble, whole bytes, then a high nibble.
constexpr std::array<std::uint8_t, kPhotoMarker.size() / 2 - 1> kShiftedBytes = [] {
    // Pairs digits 1 and 2, 3 and 4, and so on: the marker gives 20 00 10 00 10 05, with its outer
    // digits 0 and 7 left over as kShiftedFirst and kShiftedLast.
    std::array<std::uint8_t, kPhotoMarker.size() / 2 - 1> b{};
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<std::uint8_t>(Nibble(kPhotoMarker[2 * i + 1]) << 4 |
                                         Nibble(kPhotoMarker[2 * i + 2]));
    }
    return b;
}();
constexpr std::uint8_t kShiftedFirst = Nibble(kPhotoMarker.front());
constexpr std::uint8_t kShiftedLast = Nibble(kPhotoMarker.back());

// The search runs on the bytes: writing every frame out as hexadecimal to search the text cost
// more than decoding it. Each alignment is found from its last whole byte, which memchr finds
// fast, and checked backwards.
bool HoldsPhotoMarker(std::span<const std::uint8_t> body) {
    if (body.size() < kMarkerBytes.size()) {
        return false;
    }
    const std::uint8_t* const begin = body.data();
    const std::uint8_t* const end = begin + body.size();
    // Leaves out the last byte, which memchr has already matched. There must be bytes.size() - 1
    // bytes before last, which the starting point of each loop ensures.
    const auto matches = [](const std::uint8_t* last, std::span<const std::uint8_t> bytes) {
        return std::equal(bytes.begin(), bytes.end() - 1, last - (bytes.size() - 1));
    };
    constexpr std::size_t n = kMarkerBytes.size();
    for (const std::uint8_t* p = begin + n - 1; p < end; ++p) {
        p = static_cast<const std::uint8_t*>(
            std::memchr(p, kMarkerBytes.back(), static_cast<std::size_t>(end - p)));
        if (p == nullptr) {
            break;
        }
        if (matches(p, kMarkerBytes)) {
            return true;
        }
    }
    // A low nibble before the shifted bytes and a high nibble after them.
    constexpr std::size_t m = kShiftedBytes.size();
    // This form touches eight bytes, so p starts with m bytes before it, the first of which holds
    // the low nibble, and stays one short of the end so that p[1] can be read. A seven-byte body
    // does not enter the loop.
    for (const std::uint8_t* p = begin + m; p + 1 < end; ++p) {
        p = static_cast<const std::uint8_t*>(
            std::memchr(p, kShiftedBytes.back(), static_cast<std::size_t>(end - 1 - p)));
        if (p == nullptr) {
            break;
        }
        if (matches(p, kShiftedBytes) && (*(p - m) & 0x0F) == kShiftedFirst &&
            p[1] >> 4 == kShiftedLast) {
            return true;
        }
    }
    return false;
}

void AppendHex(std::string& out, std::span<const std::uint8_t> body) {
    const std::size_t start = out.size();
    out.resize(start + body.size() * 2);
    char* p = out.data() + start;
    for (const std::uint8_t b : body) {
        const auto digits = HexByte(b);
        *p++ = digits[0];
        *p++ = digits[1];
    }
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
    // A photo packet is not taken out here: if its body has beacon length, it goes to the sink as
    // well.
    if (HoldsPhotoMarker(body)) {
        ++counts_.photoPackets;
        if (listPhotoLines_) {
            AppendHex(counts_.photoLines, body);
            counts_.photoLines += "\r\n";
        }
    }
    if (body.size() != kBeaconLength) {
        return;
    }
    if (sink_.beacon(body, rx_)) {
        ++counts_.beacons;
        std::copy_n(body.begin(), lastAddresses_.size(), lastAddresses_.begin());
    } else {
        ++counts_.dropped;
    }
}

KissImportCounts KissLogReader::counts() const {
    KissImportCounts counts = counts_;
    // With no beacon stored, lastAddresses_ is still all zeros and must not be turned into text.
    if (counts.beacons > 0) {
        BeaconAddresses(lastAddresses_, counts.addresses);
    }
    return counts;
}

bool StoreBeacons::beacon(std::span<const std::uint8_t> body, const ReceptionTime& rx) {
    return AppendBeacon(store_, body, rx);
}

bool StoreBeacons::beaconHeardBy(std::span<const std::uint8_t> body, const ReceptionTime& rx,
                                 std::string_view station) {
    TelemetryRecord* slot = store_.append();
    if (slot == nullptr) {
        return false;
    }
    // The station is set after decoding, so that nothing DecodeBeacon writes to the slot can
    // replace it.
    DecodeBeacon(body, rx, *slot);
    slot->Station.assign(station);
    return true;
}

KissImportCounts ImportKissBytes(BeaconSink& sink, ReceptionTime& rx,
                                 std::span<const std::uint8_t> content, bool listPhotoLines) {
    // rx is moved into the reader and gets its time back only after the feed.
    KissLogReader reader(sink, std::move(rx), listPhotoLines);
    KissDeframer deframer;
    deframer.feed(content, [&](std::span<const std::uint8_t> frame, std::span<const std::uint8_t>) {
        reader.frame(frame);
    });
    rx = reader.rxTime();
    return reader.counts();
}

KissImportCounts ImportKissBytes(RecordStore& store, ReceptionTime& rx,
                                 std::span<const std::uint8_t> content) {
    StoreBeacons sink(store);
    return ImportKissBytes(sink, rx, content, true);
}

bool LastKissTimestamp(std::span<const std::uint8_t> content, ReceptionTime& rx) {
    const std::uint8_t* const begin = content.data();
    const auto lastFend = [begin](const std::uint8_t* end) {
        return static_cast<const std::uint8_t*>(
            ::memrchr(begin, kFend, static_cast<std::size_t>(end - begin)));
    };
    std::vector<std::uint8_t> frame;
    // Walks back over pairs of neighbouring FENDs; the FEND that starts one frame also ends the
    // one before it. In FEND 09 ... FEND 00 ... FEND the data frame is passed over first, then the
    // timestamp record is read.
    for (const std::uint8_t* end = lastFend(begin + content.size()); end != nullptr;) {
        const std::uint8_t* const start = lastFend(end);
        if (start == nullptr) {
            break;
        }
        // Two FENDs side by side hold no frame, and the length test keeps start[1] from being the
        // closing FEND.
        if (end - start > 1 && start[1] == kTimestampCommand) {
            frame.clear();
            KissUnescape(std::span<const std::uint8_t>(start + 1, end), frame);
            ReceptionTime found = rx;
            if (ReadKissTimestamp(frame, found)) {
                rx = std::move(found);
                return true;
            }
        }
        end = start;
    }
    return false;
}

} // namespace orvanta
