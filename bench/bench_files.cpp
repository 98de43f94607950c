#include "bench_files.h"

#include "core/beacon_decoder.h"

namespace orvanta::bench {

void DecodeDirectly(SharedState& state, const std::vector<Bytes>& beacons) {
    for (std::size_t i = 0; i < beacons.size(); ++i) {
        state.rxTimestamp = Stamp(static_cast<int>(i));
        DecodeBeacon(state, beacons[i]);
    }
}

} // namespace orvanta::bench
