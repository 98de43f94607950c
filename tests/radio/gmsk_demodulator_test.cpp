/*
 * Runs modulated recordings through the demodulator and compares what comes out with what went in.
 * Record builds the samples and notes each payload with its end position; Demodulate feeds them to
 * a new demodulator in spans, finishes it and collects the frames and the FCS failure count. The
 * tests cover clean and impaired channels, independence from span sizes, input without frames, and
 * noise heavy enough to lose some. The random generators here have fixed seeds, so a failure can
 * be repeated.
 */
#include "radio/gmsk_demodulator.h"

#include "support/gmsk_modulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Payload(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

struct Sent {
    Bytes bytes;
    // The frame's end as the modulator gives it, in samples; a double, since it need not fall on a
    // whole sample.
    double end;
};

struct Recording {
    std::vector<float> samples;
    std::vector<Sent> sent;
    double samplesPerBit;
};

// Frames of the satellite's length and a short one, with idle flags and unframed bits between.
Recording Record(const test::Channel& channel, int frames = 4) {
    test::GmskModulator modulator(channel);
    Recording r;
    std::mt19937 random(channel.seed + 100);
    modulator.flags(24);
    for (int i = 0; i < frames; ++i) {
        // Frame 2 is the short one. Channel seed 4 gives payload seeds 40 to 43 for four frames,
        // so no two frames of a recording share one.
        const Bytes bytes =
            Payload(i == 2 ? 20 : 142, channel.seed * 10 + static_cast<unsigned>(i));
        r.sent.push_back({bytes, modulator.frame(bytes)});
        modulator.flags(3);
        std::vector<bool> line(150);
        for (std::size_t b = 0; b < line.size(); ++b) {
            line[b] = (random() & 1U) != 0;
        }
        // These bits are not entered in sent, so a frame read out of them would upset the tests'
        // counts.
        modulator.bits(line);
        modulator.flags(8);
    }
    // The argument is 20 ms in samples: 882 at 44100 Hz, 960 at 48000 Hz.
    r.samples = modulator.render(static_cast<int>(channel.sampleRate / 50));
    r.samplesPerBit = modulator.samplesPerBit();
    return r;
}

struct Result {
    std::vector<DemodulatedFrame> frames;
    long long failures = 0;
};

// Spans of random sizes, as a sound card or a file reader hands them on.
Result Demodulate(const std::vector<float>& samples, double rate, unsigned chunkSeed = 0) {
    GmskDemodulator demodulator({rate, false});
    Result result;
    std::mt19937 random(chunkSeed);
    std::span<const float> rest(samples);
    while (!rest.empty()) {
        // Seed 0 hands over everything at once. Otherwise the seed also sets the longest span: 1
        // gives 1 to 150 samples, 4 gives 1 to 600. A span is never empty, so the loop ends.
        const std::size_t n =
            chunkSeed == 0 ? rest.size()
                           : std::min<std::size_t>(rest.size(), 1 + random() % (chunkSeed * 150));
        demodulator.feed(rest.first(n), result.frames);
        rest = rest.subspan(n);
    }
    // Comes after the last span and before the failure count is read, so that whatever finish adds
    // is in both results.
    demodulator.finish(result.frames);
    result.failures = demodulator.fcsFailures();
    return result;
}

std::string Describe(const test::Channel& c) {
    return std::to_string(static_cast<int>(c.sampleRate)) + " Hz, " +
           std::to_string(c.clockError * 1e6) + " ppm, amplitude " + std::to_string(c.amplitude) +
           ", dc " + std::to_string(c.dc) + ", noise " + std::to_string(c.noise) +
           (c.inverted ? ", inverted" : "");
}

TEST(GmskDemodulator, FindsEveryFrameAtItsEnd) {
    struct Case {
        const char* what;
        test::Channel channel;
    };
    std::vector<Case> cases;
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        cases.push_back({"clean", {rate, 0, 0.5, 0, 0, false, 3000, 1}});
        cases.push_back({"noise", {rate, 0, 0.5, 0, 0.35, false, 3000, 2}});
        cases.push_back({"inverted, noise", {rate, 0, 0.5, 0, 0.35, true, 3000, 3}});
        cases.push_back({"250 ppm fast", {rate, 250e-6, 0.5, 0, 0.2, false, 1234, 4}});
        cases.push_back({"250 ppm slow", {rate, -250e-6, 0.5, 0, 0.2, false, 777, 5}});
        cases.push_back({"DC offset above the signal", {rate, 0, 0.3, 0.8, 0.2, false, 5000, 6}});
        cases.push_back({"negative DC, inverted", {rate, 100e-6, 0.3, -0.5, 0.2, true, 0, 7}});
        cases.push_back({"faint", {rate, 0, 0.002, 0, 0.2, false, 3000, 8}});
        cases.push_back({"loud", {rate, -100e-6, 20000, 300, 0.2, false, 3000, 9}});
    }
    for (const Case& c : cases) {
        const Recording r = Record(c.channel);
        const std::string what = std::string(c.what) + ": " + Describe(c.channel);
        // Each channel is demodulated twice, whole and then in spans of up to 150 samples.
        for (const unsigned chunks : {0U, 1U}) {
            const Result result = Demodulate(r.samples, c.channel.sampleRate, chunks);
            // An assertion, not an expectation: the loop below indexes both lists by i and would
            // run past the shorter one.
            ASSERT_EQ(result.frames.size(), r.sent.size()) << what;
            for (std::size_t i = 0; i < r.sent.size(); ++i) {
                EXPECT_EQ(result.frames[i].bytes, r.sent[i].bytes) << what << " #" << i;
                // The end may be off by a fifth of a bit either way.
                EXPECT_NEAR(static_cast<double>(result.frames[i].endSample), r.sent[i].end,
                            0.2 * r.samplesPerBit)
                    << what << " #" << i;
                EXPECT_FALSE(result.frames[i].repaired) << what;
            }
        }
    }
}

TEST(GmskDemodulator, AnySpansGiveTheSameFrames) {
    // Near the noise, where a slicer's threshold a little off turns a frame or a failure around.
    const test::Channel channel{48000, 150e-6, 0.5, 0.05, 0.8, false, 2000, 21};
    const Recording r = Record(channel, 12);
    const Result whole = Demodulate(r.samples, channel.sampleRate);
    // With no frames at all, the comparisons below would pass without testing anything.
    ASSERT_FALSE(whole.frames.empty());
    for (const unsigned seed : {2U, 3U, 4U}) {
        const Result split = Demodulate(r.samples, channel.sampleRate, seed);
        ASSERT_EQ(split.frames.size(), whole.frames.size()) << "spans " << seed;
        EXPECT_EQ(split.failures, whole.failures) << "spans " << seed;
        for (std::size_t i = 0; i < whole.frames.size(); ++i) {
            EXPECT_EQ(split.frames[i].bytes, whole.frames[i].bytes);
            // Exact equality, with no tolerance: where the spans are cut must not move a frame by
            // even one sample.
            EXPECT_EQ(split.frames[i].endSample, whole.frames[i].endSample);
        }
    }
}

TEST(GmskDemodulator, SilenceAndNoiseGiveNoFrame) {
    std::mt19937 random(3);
    std::normal_distribution<float> gauss(0, 1);
    struct Case {
        const char* what;
        std::vector<float> samples;
    };
    std::vector<Case> cases = {
        {"silence", std::vector<float>(96000, 0.0F)},
        {"a constant", std::vector<float>(96000, 0.25F)},
        {"white noise", std::vector<float>(480000)},
        {"not numbers", std::vector<float>(9600, std::nanf(""))},
    };
    // The white noise is found by its index, so a case put in before it would need this number
    // changed. It lasts ten seconds at 48000 Hz, against two for silence.
    for (float& x : cases[2].samples) {
        x = gauss(random);
    }
    for (const Case& c : cases) {
        const Result result = Demodulate(c.samples, 48000);
        EXPECT_TRUE(result.frames.empty()) << c.what;
    }
}

TEST(GmskDemodulator, CountsFramesNoSlicerCouldRead) {
    // Far into the noise some frames are lost, and their flags leave FCS failures behind.
    const test::Channel noisy{48000, 0, 0.5, 0, 1.6, false, 2000, 31};
    const Recording r = Record(noisy, 8);
    const Result result = Demodulate(r.samples, noisy.sampleRate);
    // Both bounds depend on this channel's noise and seed: a demodulator that read all eight
    // frames would fail here, and the noise would have to be raised.
    EXPECT_LT(result.frames.size(), r.sent.size());
    EXPECT_GT(result.failures, 0);
    for (const DemodulatedFrame& f : result.frames) {
        // Frames are looked up by content, since after a loss the indexes of the two lists no
        // longer match.
        const auto sent = std::find_if(r.sent.begin(), r.sent.end(),
                                       [&](const Sent& s) { return s.bytes == f.bytes; });
        EXPECT_NE(sent, r.sent.end()) << "a frame that was not sent";
    }
}

} // namespace
} // namespace orvanta
