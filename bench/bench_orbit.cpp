// The orbit's cost: the fields of a million records, and a month of one station's passes.
// Goals: 1,000,000 records' fields within 1 s on one core; 30 days of passes within 50 ms.
#include "orbit/passes.h"
#include "station/record_orbit.h"

#include <benchmark/benchmark.h>

namespace orvanta::bench {
namespace {

// Three sets of XW-3's kind of orbit, ten days apart.
orbit::ElementHistory History() {
    const std::string text =
        "1 50466U 21131B   26290.51234567  .00000612  00000-0  10012-3 0  9997\n"
        "2 50466  98.6123 240.5012 0009123 101.2345 100.0000 14.33456789 24981\n"
        "1 50466U 21131B   26300.51234567  .00000612  00000-0  10012-3 0  9999\n"
        "2 50466  98.6123 250.4567 0009123 101.2345 258.9876 14.33456789 25127\n"
        "1 50466U 21131B   26310.51234567  .00000612  00000-0  10012-3 0  9990\n"
        "2 50466  98.6123 260.4123 0009123 101.2345 300.0000 14.33456789 25269\n";
    std::vector<std::string> problems;
    return orbit::ElementHistory::FromSets(orbit::ReadElementSets(text).sets,
                                           orbit::kXw3CatalogNumber, problems);
}

void BM_OrbitFieldsOfAMillionRecords(benchmark::State& st) {
    orbit::ElementHistory history = History();
    // With a set refused, the run would measure a shorter history than intended, so it is not
    // timed at all.
    if (history.tracks().size() != 3) {
        st.SkipWithError("the element sets were refused");
        return;
    }
    // Read before the history is moved into the RecordOrbit below, after which it must not be
    // used.
    const double first = history.tracks()[0].elements().epochUtcMs;
    const RecordOrbit orbit(std::move(history), orbit::GroundStation(48.1486, 11.568, 520),
                            orbit::kDefaultDownlinkHz);
    constexpr int kRecords = 1000000;
    TelemetryRecord record;
    // Every call gets the same array; each result is read before the next call reuses it.
    OrbitFieldArray storage;
    for (auto _ : st) {
        double sum = 0;
        // The last record lies 999999 * 2592 ms, just under 30 days, after the first. That exceeds
        // a 32-bit int, hence the 64-bit i in the product.
        for (int i = 0; i < kRecords; ++i) {
            // A beacon every 2.6 s over the 30 days the sets cover.
            record.RxUtcMs = static_cast<std::int64_t>(first) + std::int64_t{i} * 2592;
            const ExtraFields fields = orbit.fields(record, storage);
            // Adding one field of each result to a sum that is handed to DoNotOptimize keeps the
            // computation from being dropped as unused.
            sum += fields.empty() ? 0 : fields[5].value;
        }
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * kRecords);
}
BENCHMARK(BM_OrbitFieldsOfAMillionRecords)->Unit(benchmark::kMillisecond);

void BM_PassesOfThirtyDays(benchmark::State& st) {
    const orbit::ElementHistory history = History();
    if (history.tracks().size() != 3) {
        st.SkipWithError("the element sets were refused");
        return;
    }
    const double from = history.tracks()[0].elements().epochUtcMs;
    const orbit::GroundStation station(48.1486, 11.568, 520);
    std::size_t passes = 0;
    for (auto _ : st) {
        // The epochs lie 0, 10 and 20 days after the start, so the last ten days are searched
        // beyond the newest epoch. The factor is a double because 30 * 86400000 would overflow an
        // int.
        const auto found = orbit::FindPasses(history, station, from, from + 30 * 86400000.0);
        // The search is the same in every iteration, so the last count stands for them all.
        passes = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    st.counters["passes"] = static_cast<double>(passes);
}
BENCHMARK(BM_PassesOfThirtyDays)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvanta::bench
