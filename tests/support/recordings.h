// Recordings of the tests' modulator: beacons with other stations' frames between them, written
// as sound files through libsndfile or as raw samples.
#pragma once

#include "support/frames.h"
#include "support/gmsk_modulator.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orvanta::test {

// A beacon whose bytes differ from beacon to beacon and hold both KISS escapes.
inline Bytes Varied(int n) {
    const auto b = [n](int k) { return static_cast<std::uint8_t>((n * 37 + k) & 0xFF); };
    Bytes frame = Beacon({{36, b(0)}, {49, 0xC0}, {50, b(1)}, {97, b(2)}, {98, 0xDB}, {105, b(3)}});
    for (std::size_t i = 16; i < frame.size(); i += 7) {
        frame[i] = b(static_cast<int>(i));
    }
    return frame;
}

struct Recording {
    std::vector<float> samples;
    int rate;
    std::vector<Bytes> beacons;
    // Of each beacon's closing flag, in samples.
    std::vector<double> ends;
    int foreign = 0;
};

// Beacons with other stations' frames between them.
inline Recording Record(int rate, double noise = 0.15, bool inverted = false, double clockError = 0,
                        int count = 5) {
    test::GmskModulator m({static_cast<double>(rate), clockError, 0.4, 0.02, noise, inverted,
                           rate / 10, static_cast<unsigned>(rate)});
    Recording r{{}, rate, {}, {}, 0};
    m.flags(30);
    for (int i = 0; i < count; ++i) {
        r.beacons.push_back(Varied(i + rate));
        r.ends.push_back(m.frame(r.beacons.back()));
        m.flags(5);
        if (i % 2 == 0) {
            m.frame(Bytes(40, static_cast<std::uint8_t>(0x41 + i)));
            ++r.foreign;
            m.flags(10);
        }
    }
    r.samples = m.render(rate / 20);
    return r;
}

inline bool WriteSound(const std::string& path, int format, const Recording& r, int channels = 1) {
    SF_INFO info{};
    info.samplerate = r.rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    // A second channel of noise alone: only the first is the receiver's.
    std::vector<float> frames(r.samples.size() * static_cast<std::size_t>(channels));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.5F, 0.5F);
    for (std::size_t i = 0; i < r.samples.size(); ++i) {
        frames[i * channels] = r.samples[i];
        for (int c = 1; c < channels; ++c) {
            frames[i * channels + c] = noise(random);
        }
    }
    // Libvorbis 1.3.7 fails on one long write; a recorder writes in blocks anyway.
    constexpr sf_count_t kBlock = 1 << 14;
    const auto total = static_cast<sf_count_t>(r.samples.size());
    bool ok = true;
    for (sf_count_t at = 0; ok && at < total; at += kBlock) {
        const sf_count_t n = std::min(kBlock, total - at);
        ok = sf_writef_float(file, frames.data() + at * channels, n) == n;
    }
    return sf_close(file) == 0 && ok;
}

inline std::string RawBytes(const std::vector<float>& samples) {
    std::string out;
    for (const float x : samples) {
        const auto v = static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0F, 1.0F) * 32767));
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    return out;
}

} // namespace orvanta::test
