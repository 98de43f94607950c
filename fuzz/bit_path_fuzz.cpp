// The demodulator's bit path from random samples. Each frame the HDLC receiver takes must be
// exactly the bits it was sent as, read again the slow way: the frame and its FCS (worked out
// bit by bit), stuffed, then a flag. The demodulator must find the same frames whatever spans
// the samples come in.
#include "fuzz_check.h"

#include "radio/bit_path.h"
#include "radio/gmsk_demodulator.h"
#include "support/hdlc_bits.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace orvanta;

// Checks the HDLC receiver and the whole demodulator on bits and samples made from the input. The
// low bit of the first byte picks which one runs. CheckHdlc pushes bits one at a time and, at each
// frame event, rebuilds the sent bits with SentAs, which appends the FCS low byte first, and
// compares them with the latest bits pushed. CheckDemodulator runs the same samples through two
// fresh demodulators, once whole and once in cut spans, and wants equal frames, end positions and
// failure counts.
std::vector<bool> SentAs(std::vector<std::uint8_t> bytes) {
    const std::uint16_t fcs = test::BitwiseFcs(bytes);
    bytes.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(fcs >> 8));
    std::vector<bool> bits;
    test::AppendStuffed(bits, bytes);
    test::AppendFlag(bits);
    return bits;
}

void CheckHdlc(const std::uint8_t* data, std::size_t size) {
    // Mostly ones, so that flags and stuffing turn up often.
    HdlcReceiver hdlc;
    std::vector<bool> fed;
    for (std::size_t i = 0; i < size; ++i) {
        for (int k = 0; k < 4; ++k) {
            // Each byte gives four bits, lowest pair first, and only the pair 00 makes a zero:
            // 0xE4 pushes 0, 1, 1, 1.
            const unsigned pair = (data[i] >> (2 * k)) & 3U;
            const bool bit = pair != 0;
            fed.push_back(bit);
            if (hdlc.push(bit) == HdlcReceiver::Event::Frame) {
                const auto frame = hdlc.frame();
                // The receiver hands the frame over without its two FCS bytes, while the minimum
                // counts them.
                FUZZ_REQUIRE(frame.size() + 2 >= HdlcReceiver::kMinFrameBytes);
                const std::vector<bool> sent =
                    SentAs(std::vector<std::uint8_t>(frame.begin(), frame.end()));
                // Must come before the next check, which steps back from the end of fed by this
                // many bits.
                FUZZ_REQUIRE(sent.size() <= fed.size());
                FUZZ_REQUIRE(std::equal(sent.begin(), sent.end(),
                                        fed.end() - static_cast<std::ptrdiff_t>(sent.size())));
            }
        }
    }
}

std::vector<DemodulatedFrame> Demodulate(const std::vector<float>& samples, double rate,
                                         const std::uint8_t* cuts, std::size_t cutCount,
                                         long long& failures) {
    GmskDemodulator demodulator({rate, false});
    std::vector<DemodulatedFrame> frames;
    std::size_t at = 0;
    for (std::size_t c = 0; at < samples.size(); ++c) {
        // Without cuts everything goes in one feed. Otherwise spans are 1 to 1786 samples long,
        // and the 1 added keeps a zero cut byte from stalling the loop.
        const std::size_t n = cutCount == 0 ? samples.size() : 1 + cuts[c % cutCount] * 7U;
        const std::size_t take = std::min(n, samples.size() - at);
        demodulator.feed(std::span(samples).subspan(at, take), frames);
        at += take;
    }
    demodulator.finish(frames);
    failures = demodulator.fcsFailures();
    FUZZ_REQUIRE(demodulator.samplesFed() == static_cast<std::int64_t>(samples.size()));
    return frames;
}

void CheckDemodulator(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return;
    }
    // Gives rates from 19200 to 95700 in steps of 300.
    const double rate = 19200 + data[0] * 300.0;
    const std::uint8_t* cuts = data + 1;
    const std::size_t cutCount = 8;
    if (size < 1 + cutCount) {
        return;
    }
    std::vector<float> samples;
    // Two bytes make a sample, low byte first, so 0xFF 0xFF is -1; an odd byte at the end is left
    // out.
    for (std::size_t i = 1 + cutCount; i + 1 < size; i += 2) {
        samples.push_back(
            static_cast<float>(static_cast<std::int16_t>(data[i] | data[i + 1] << 8)));
    }
    long long wholeFailures = 0;
    long long splitFailures = 0;
    const auto whole = Demodulate(samples, rate, nullptr, 0, wholeFailures);
    const auto split = Demodulate(samples, rate, cuts, cutCount, splitFailures);
    // The sizes must agree before the loop, which indexes split by the length of whole.
    FUZZ_REQUIRE(whole.size() == split.size());
    FUZZ_REQUIRE(wholeFailures == splitFailures);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        FUZZ_REQUIRE(whole[i].bytes == split[i].bytes);
        FUZZ_REQUIRE(whole[i].endSample == split[i].endSample);
        FUZZ_REQUIRE(i == 0 || whole[i - 1].endSample <= whole[i].endSample);
        FUZZ_REQUIRE(whole[i].bytes.size() + 2 >= HdlcReceiver::kMinFrameBytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1U) == 0) {
        CheckHdlc(data + 1, size - 1);
    } else {
        CheckDemodulator(data + 1, size - 1);
    }
    return 0;
}
