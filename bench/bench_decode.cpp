#include "bench_files.h"

#include "core/beacon_decoder.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace orvanta::bench {
namespace {

// A pool small enough to stay in cache, varied enough that no branch learns one frame.
constexpr std::size_t kPoolSize = 1024;

// One beacon per iteration into a store that is reset when full, as a long session reuses its
// slots; the time per iteration is the time per beacon.
void BM_DecodeBeacon(benchmark::State& st) {
    const std::vector<Bytes> pool = MakeBeacons(static_cast<int>(kPoolSize), 7);
    RecordStore store(kRecordCount);
    const ReceptionTime rx = StampTime(0);
    std::size_t i = 0;
    for (auto _ : st) {
        if (store.full()) {
            store.reset();
        }
        const bool decoded = AppendBeacon(store, pool[i], rx);
        benchmark::DoNotOptimize(decoded);
        benchmark::ClobberMemory();
        i = (i + 1) % kPoolSize;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_DecodeBeacon);

// 10000 beacons into a new store, whose slots' texts are allocated on the way (the first import
// of a session).
void BM_DecodeBeaconFreshStore(benchmark::State& st) {
    const std::vector<Bytes>& beacons = DayOfBeacons();
    for (auto _ : st) {
        st.PauseTiming();
        auto store = std::make_unique<RecordStore>(kRecordCount);
        const ReceptionTime rx = StampTime(0);
        st.ResumeTiming();
        for (const Bytes& b : beacons) {
            const bool decoded = AppendBeacon(*store, b, rx);
            benchmark::DoNotOptimize(decoded);
        }
        benchmark::ClobberMemory();
        st.PauseTiming();
        if (store->count() != kRecordCount) {
            st.SkipWithError("not every beacon was decoded");
        }
        store.reset();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(beacons.size()));
    st.counters["per_beacon"] = benchmark::Counter(
        static_cast<double>(beacons.size()) * static_cast<double>(st.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeBeaconFreshStore)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvanta::bench
