/*
 * Fills a store by decoding beacons directly, each stamped by its index, with no log file between.
 */
#include "bench_files.h"

#include "core/beacon_decoder.h"

namespace orvanta::bench {

void DecodeDirectly(RecordStore& store, const std::vector<Bytes>& beacons) {
    for (std::size_t i = 0; i < beacons.size(); ++i) {
        AppendBeacon(store, beacons[i], StampTime(static_cast<int>(i)));
    }
}

} // namespace orvanta::bench
