/*
 * Judges a frame by length, photo marker or source address, then drops recent repeats. The source
 * is kept from call to call, so until a beacon sets it no frame passes by address.
 */
#include "uplink/sids_selection.h"

#include "core/beacon_decoder.h"
#include "intake/kiss_import.h"

#include <algorithm>

namespace orvanta {
namespace {

// Destination and source address, 7 bytes each.
constexpr std::size_t kAddressBytes = 14;

// Without "->" find gives npos, so the whole text is returned.
std::string_view SourcePart(const std::string& addresses) {
    return std::string_view(addresses).substr(0, addresses.find("->"));
}

} // namespace

bool SidsSelection::take(std::span<const std::uint8_t> body, std::int64_t utcMs) {
    bool ours = false;
    if (body.size() == kBeaconLength) {
        BeaconAddresses(body, addresses_);
        source_ = SourcePart(addresses_);
        ours = true;
    } else if (HoldsPhotoMarker(body)) {
        ours = true;
    } else if (body.size() >= kAddressBytes && !source_.empty()) {
        BeaconAddresses(body, addresses_);
        ours = SourcePart(addresses_) == source_;
    }
    // Only frames that pass are remembered for the repeat check.
    return ours && !repeated(body, utcMs);
}

bool SidsSelection::repeated(std::span<const std::uint8_t> body, std::int64_t utcMs) {
    while (!recent_.empty() && recent_.front().utcMs < utcMs - kRepeatMs) {
        recent_.pop_front();
    }
    const bool seen = std::any_of(recent_.begin(), recent_.end(), [&](const Taken& t) {
        return std::equal(t.body.begin(), t.body.end(), body.begin(), body.end());
    });
    // A repeat does not renew the time: taken at 0 ms and repeated at 8000, a body is taken again
    // at 12000.
    if (!seen) {
        recent_.push_back({utcMs, std::vector<std::uint8_t>(body.begin(), body.end())});
    }
    return seen;
}

} // namespace orvanta
