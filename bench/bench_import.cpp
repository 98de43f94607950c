/*
 * Times three ways of importing the same 10000 beacons: a KISS log from disk, the same log from
 * memory, and a SatNOGS text. The log is built and written once, on first use, and shared by both
 * KISS benchmarks. Each loop empties one reused store before importing, and the record count is
 * checked once the loop is done.
 */
#include "bench_files.h"

#include "export/csv_export.h"
#include "intake/file_import.h"
#include "intake/kiss_import.h"
#include "intake/satnogs_import.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace orvanta::bench {
namespace {

struct KissLog {
    Bytes content;
    std::string path;
    int escapes = 0;
};

const KissLog& DayLog() {
    static const KissLog log = [] {
        KissLog l;
        l.content = MakeKissLog(DayOfBeacons());
        // Counts escape pairs, such as kFesc followed by 0xDC. Writing i + 1 < size() keeps the
        // second byte inside the buffer and avoids the unsigned wrap that size() - 1 would give on
        // empty content.
        for (std::size_t i = 0; i + 1 < l.content.size(); ++i) {
            if (l.content[i] == kFesc && (l.content[i + 1] == 0xDC || l.content[i + 1] == 0xDD)) {
                ++l.escapes;
            }
        }
        l.path = TempPath("2022-01-20_xw3.kss");
        std::ofstream out(l.path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(l.content.data()),
                  static_cast<std::streamsize>(l.content.size()));
        // The flush brings out write errors still held in the buffer. An empty path then marks the
        // failure, while the content stays usable for the benchmark that needs no file.
        if (!out.flush()) {
            l.path.clear();
        }
        return l;
    }();
    return log;
}

// The import must give exactly the records of decoding the beacons one by one; otherwise the
// figures would describe some other work.
bool ImportMatchesDirectDecode(const RecordStore& imported) {
    RecordStore direct(kRecordCount);
    DecodeDirectly(direct, DayOfBeacons());
    return imported.count() == kRecordCount &&
           CsvExportText(imported, '.') == CsvExportText(direct, '.');
}

// The counter is an inverted rate, so it shows time per beacon: 10 iterations taking 0.1 s are
// 100000 beacons, or 1000000 per second, shown as 1 us.
void ReportPerBeacon(benchmark::State& st, std::size_t bytes) {
    st.SetItemsProcessed(st.iterations() * kRecordCount);
    st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(bytes));
    st.counters["per_beacon"] =
        benchmark::Counter(static_cast<double>(kRecordCount) * static_cast<double>(st.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole log file: read from disk (page cache), deframed, unescaped and decoded.
void BM_ImportKissFile(benchmark::State& st) {
    const KissLog& log = DayLog();
    // Without a single escape the unescaping would go unmeasured.
    if (log.path.empty() || log.escapes == 0) {
        st.SkipWithError("could not write a log file with escaped bytes");
        return;
    }
    RecordStore store(kRecordCount);
    std::string reason;
    // One untimed import is compared in full; after the loop only the count is checked.
    if (!ImportKissFile(store, log.path, reason) || !ImportMatchesDirectDecode(store)) {
        st.SkipWithError("the import does not give the expected records");
        return;
    }
    for (auto _ : st) {
        // The store has room for exactly one import, so it must be emptied each time; the reset is
        // part of the measured time.
        store.reset();
        const bool read = ImportKissFile(store, log.path, reason).has_value();
        benchmark::DoNotOptimize(read);
        benchmark::ClobberMemory();
    }
    if (store.count() != kRecordCount) {
        st.SkipWithError("records missing");
    }
    st.counters["escapes"] = log.escapes;
    ReportPerBeacon(st, log.content.size());
}
BENCHMARK(BM_ImportKissFile)->Unit(benchmark::kMillisecond);

// The same content from memory, to tell the file reading apart from the decoding.
void BM_ImportKissBytes(benchmark::State& st) {
    const KissLog& log = DayLog();
    RecordStore store(kRecordCount);
    for (auto _ : st) {
        store.reset();
        ReceptionTime rx;
        const KissImportCounts counts = ImportKissBytes(store, rx, log.content);
        benchmark::DoNotOptimize(counts);
        benchmark::ClobberMemory();
    }
    if (store.count() != kRecordCount) {
        st.SkipWithError("records missing");
    }
    ReportPerBeacon(st, log.content.size());
}
BENCHMARK(BM_ImportKissBytes)->Unit(benchmark::kMillisecond);

// 10000 lines of a SatNOGS export with a station column, newest first.
void BM_ImportSatnogsCsv(benchmark::State& st) {
    const std::string text = MakeSatnogsText(DayOfBeacons());
    RecordStore store(kRecordCount);
    for (auto _ : st) {
        store.reset();
        ReceptionTime rx;
        const SatnogsCounts counts = ImportSatnogsCsv(store, rx, text);
        benchmark::DoNotOptimize(counts);
        benchmark::ClobberMemory();
    }
    if (store.count() != kRecordCount) {
        st.SkipWithError("records missing");
    }
    ReportPerBeacon(st, text.size());
}
BENCHMARK(BM_ImportSatnogsCsv)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvanta::bench
