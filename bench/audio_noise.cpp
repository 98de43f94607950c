// Adds white Gaussian noise at a known Eb/N0 to a recording of 4800 bit/s baseband (as Dire
// Wolf's gen_packets -B 4800 -g writes it), for the demodulators' noise sweep. Eb is the mean
// power of the signal where there is one, times the samples of a bit; the noise's variance per
// sample is N0 / 2. Signal and noise are scaled together so that the 16-bit output rarely clips.
//
// Usage: orvanta_bench_noise IN.wav OUT.wav EBN0_DB SEED
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr double kBitRate = 4800;

int Fail(const char* what, const char* name) {
    std::fprintf(stderr, "orvanta_bench_noise: %s %s\n", what, name);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: orvanta_bench_noise IN.wav OUT.wav EBN0_DB SEED\n");
        return 2;
    }
    SF_INFO info{};
    SNDFILE* in = sf_open(argv[1], SFM_READ, &info);
    if (in == nullptr || info.channels != 1) {
        return Fail("cannot read a mono recording from", argv[1]);
    }
    std::vector<double> x(static_cast<std::size_t>(info.frames));
    sf_readf_double(in, x.data(), info.frames);
    sf_close(in);

    // The signal is where a sample within a bit either side is not silent: gen_packets leaves
    // silence between its frames, which must not count towards Eb.
    const double samplesPerBit = info.samplerate / kBitRate;
    const auto reach = static_cast<std::ptrdiff_t>(std::ceil(samplesPerBit));
    const auto n = static_cast<std::ptrdiff_t>(x.size());
    double power = 0;
    long long signal = 0;
    std::ptrdiff_t lastLoud = -reach - 1;
    for (std::ptrdiff_t i = 0; i < n + reach; ++i) {
        if (i < n && std::abs(x[static_cast<std::size_t>(i)]) > 1e-3) {
            lastLoud = i;
        }
        const std::ptrdiff_t at = i - reach;
        if (at >= 0 && i - lastLoud <= 2 * reach) {
            power += x[static_cast<std::size_t>(at)] * x[static_cast<std::size_t>(at)];
            ++signal;
        }
    }
    if (signal == 0) {
        return Fail("no signal in", argv[1]);
    }
    power /= static_cast<double>(signal);
    const double ebN0 = std::pow(10, std::atof(argv[3]) / 10);
    const double sigma = std::sqrt(power * samplesPerBit / (2 * ebN0));
    double peak = 0;
    for (const double v : x) {
        peak = std::max(peak, std::abs(v));
    }
    // The peak plus four standard deviations of the noise within full scale.
    const double scale = 0.95 / (peak + 4 * sigma);

    std::mt19937_64 random(std::strtoull(argv[4], nullptr, 10));
    std::normal_distribution<double> gauss(0, sigma);
    std::vector<short> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = std::clamp((x[i] + gauss(random)) * scale, -1.0, 32767.0 / 32768);
        out[i] = static_cast<short>(std::lround(v * 32768));
    }
    SF_INFO outInfo{};
    outInfo.samplerate = info.samplerate;
    outInfo.channels = 1;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(argv[2], SFM_WRITE, &outInfo);
    if (file == nullptr || sf_writef_short(file, out.data(), static_cast<sf_count_t>(out.size())) !=
                               static_cast<sf_count_t>(out.size())) {
        return Fail("cannot write", argv[2]);
    }
    sf_close(file);
    return 0;
}
