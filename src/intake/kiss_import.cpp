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
namespace {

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
    std::array<std::uint8_t, kPhotoMarker.size() / 2 - 1> b{};
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<std::uint8_t>(Nibble(kPhotoMarker[2 * i + 1]) << 4 |
                                         Nibble(kPhotoMarker[2 * i + 2]));
    }
    return b;
}();
constexpr std::uint8_t kShiftedFirst = Nibble(kPhotoMarker.front());
constexpr std::uint8_t kShiftedLast = Nibble(kPhotoMarker.back());

const std::uint8_t* Find(const std::uint8_t* from, const std::uint8_t* end,
                         std::span<const std::uint8_t> what) {
    if (from >= end) {
        return nullptr;
    }
    return static_cast<const std::uint8_t*>(
        ::memmem(from, static_cast<std::size_t>(end - from), what.data(), what.size()));
}

// The search runs on the bytes: writing every frame out as hexadecimal to search the text cost
// more than decoding it.
bool HoldsPhotoMarker(std::span<const std::uint8_t> body) {
    const std::uint8_t* const begin = body.data();
    const std::uint8_t* const end = begin + body.size();
    if (Find(begin, end, kMarkerBytes) != nullptr) {
        return true;
    }
    // Searched from the second byte up to the one before the last, so both neighbours exist.
    for (const std::uint8_t* at = begin + 1; (at = Find(at, end - 1, kShiftedBytes)) != nullptr;
         ++at) {
        if ((at[-1] & 0x0F) == kShiftedFirst && at[kShiftedBytes.size()] >> 4 == kShiftedLast) {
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

} // namespace

void KissLogReader::frame(std::span<const std::uint8_t> frame) {
    if (frame.empty()) {
        return;
    }
    if (frame[0] == kTimestampCommand) {
        ReadKissTimestamp(frame, rx_);
        return;
    }
    const auto body = frame.subspan(1);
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
    if (counts.beacons > 0) {
        BeaconAddresses(lastAddresses_, counts.addresses);
    }
    return counts;
}

bool StoreBeacons::beacon(std::span<const std::uint8_t> body, const ReceptionTime& rx) {
    return AppendBeacon(store_, body, rx);
}

KissImportCounts ImportKissBytes(BeaconSink& sink, ReceptionTime& rx,
                                 std::span<const std::uint8_t> content, bool listPhotoLines) {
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
    for (const std::uint8_t* end = lastFend(begin + content.size()); end != nullptr;) {
        const std::uint8_t* const start = lastFend(end);
        if (start == nullptr) {
            break;
        }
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
