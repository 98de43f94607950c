/*
 * Times how long a full store of 10000 records takes to become CSV text, once in memory alone and
 * once with the text also written to disk. Both benchmarks read one shared store that is never
 * changed after it is built, so the gap between their times is the cost of writing.
 */
#include "bench_files.h"

#include "export/csv_export.h"
#include "export/export_path.h"

#include <benchmark/benchmark.h>

namespace orvanta::bench {
namespace {

// A full store of a day's records: fractional voltages, currents and attitude words.
const RecordStore& FullStore() {
    // Built on the first call, which both benchmarks make before their timed loop, so decoding
    // stays out of the figures.
    static const RecordStore store = [] {
        RecordStore s(kRecordCount);
        DecodeDirectly(s, DayOfBeacons());
        return s;
    }();
    return store;
}

void BM_CsvExportText(benchmark::State& st) {
    const RecordStore& store = FullStore();
    std::size_t bytes = 0;
    for (auto _ : st) {
        const std::string text = CsvExportText(store, '.');
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
        bytes = text.size();
    }
    if (store.count() != kRecordCount) {
        st.SkipWithError("store not full");
    }
    st.SetItemsProcessed(st.iterations() * store.count());
    st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CsvExportText)->Unit(benchmark::kMillisecond);

// The export as "Write CSV File" does it: the text, then the file written anew.
void BM_CsvExportAndWrite(benchmark::State& st) {
    const RecordStore& store = FullStore();
    const std::string path = TempPath("2022-01-20_xw3.csv");
    std::size_t bytes = 0;
    for (auto _ : st) {
        const std::string text = CsvExportText(store, '.');
        std::string reason;
        if (!WriteFileAnew(path, text, reason)) {
            // SkipWithError does not leave the loop by itself, hence the break.
            st.SkipWithError(reason.c_str());
            break;
        }
        bytes = text.size();
    }
    st.SetItemsProcessed(st.iterations() * store.count());
    st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CsvExportAndWrite)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvanta::bench
