// The demodulator alone on a minute of our modulator's signal at the common sample rates; the
// process beside Dire Wolf's atest is scripts/bench-audio.
#include "radio/gmsk_demodulator.h"
#include "support/gmsk_modulator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace orvanta::bench {
namespace {

// Beacon-length frames back to back with a few flags between, at 12 dB of noise or so.
std::vector<float> MinuteOfFrames(int rate, std::size_t& frames) {
    test::GmskModulator m({static_cast<double>(rate), 100e-6, 0.4, 0.01, 0.25, false, 0, 3});
    std::vector<std::uint8_t> frame(142);
    frames = 0;
    m.flags(10);
    for (double end = 0; end < 60.0 * rate; ++frames) {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<std::uint8_t>(i * 31 + frames * 7);
        }
        end = m.frame(frame);
        m.flags(4);
    }
    return m.render();
}

// The items are samples, so items per second over the rate is the speed against real time.
void BM_DemodulateMinute(benchmark::State& st) {
    const auto rate = static_cast<int>(st.range(0));
    std::size_t sent = 0;
    const std::vector<float> samples = MinuteOfFrames(rate, sent);
    std::size_t found = 0;
    for (auto _ : st) {
        GmskDemodulator demodulator({static_cast<double>(rate), false});
        std::vector<DemodulatedFrame> frames;
        // In reads of a sound card's size.
        for (std::size_t at = 0; at < samples.size(); at += 4096) {
            demodulator.feed(
                std::span(samples).subspan(at, std::min<std::size_t>(4096, samples.size() - at)),
                frames);
        }
        demodulator.finish(frames);
        found = frames.size();
        benchmark::DoNotOptimize(frames.data());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(samples.size()));
    st.counters["frames_sent"] = static_cast<double>(sent);
    st.counters["frames_found"] = static_cast<double>(found);
    st.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * 60, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemodulateMinute)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvanta::bench
