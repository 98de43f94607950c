// A streaming demodulator for 4800 bit/s GMSK as an FM receiver's discriminator gives it:
// DC removal and level tracking, a low-pass filter matched to one bit, and several
// slicers side by side, each with its own threshold and timing loop and its own bit path.
// Frames that more than one slicer finds come out once.
#pragma once

#include "radio/bit_path.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orvanta {

struct DemodulatedFrame {
    // The AX.25 frame without its FCS.
    std::vector<std::uint8_t> bytes;
    // The first sample after the last bit of the closing flag, counted from the first sample fed.
    std::int64_t endSample = 0;
    // The FCS was made good by changing one bit.
    bool repaired = false;
};

struct DemodulatorOptions {
    double sampleRate = 48000;
    // Off by default: a repaired frame is right only as often as one bit was wrong.
    bool repairSingleBit = false;
};

class GmskDemodulator {
public:
    static constexpr double kBitRate = 4800;
    static constexpr double kMinSampleRate = 19200;

    // The sample rate must be at least kMinSampleRate.
    explicit GmskDemodulator(const DemodulatorOptions& options);

    // Frames are appended in the order of their closing flags, each a few bits and up to a
    // block of samples (256) after its flag has been fed.
    void feed(std::span<const float> samples, std::vector<DemodulatedFrame>& frames);
    // Takes the last frames out: the end of the recording.
    void finish(std::vector<DemodulatedFrame>& frames);

    std::int64_t samplesFed() const { return fed_; }
    // Flag-closed frames that no slicer could read with a good FCS.
    long long fcsFailures() const { return fcsFailures_; }
    // The filtered signal's mean magnitude, in the units fed.
    double level() const { return level_; }

private:
    struct Slicer {
        // Of the level, added to the decision threshold.
        float threshold;
        // How far one transition pulls the timing.
        double phaseGain;
        double rateGain;
        // Position within the bit, in bits: the bit's middle at 0, its edges at 0.5.
        double phase = 0;
        double rate = 0;
        float previous = 0;
        ChannelBitDecoder channel;
        HdlcReceiver hdlc;
    };
    struct DecidedBit {
        // In samples from the block's first filter output.
        double middle;
        bool one;
    };
    struct Candidate {
        double end;
        bool good;
        bool repaired;
        std::vector<std::uint8_t> bytes;
    };

    void process(std::span<const float> block, std::vector<DemodulatedFrame>& frames);
    void runSlicer(Slicer& slicer, std::span<const float> filtered);
    void addCandidate(Candidate candidate);
    void release(double before, std::vector<DemodulatedFrame>& frames);

    double sampleRate_;
    double bitsPerSample_;
    double samplesPerBit_;
    std::vector<float> taps_;
    // The last taps-1 inputs, then the block being filtered.
    std::vector<float> window_;
    std::vector<float> filtered_;
    // Samples without their DC, waiting for a whole block.
    std::vector<float> block_;
    std::vector<Slicer> slicers_;
    // One slicer's bits of the block being sliced.
    std::vector<DecidedBit> bits_;
    std::vector<Candidate> pending_;
    std::int64_t fed_ = 0;
    // Filter outputs made, the first at 0.
    std::int64_t filteredCount_ = 0;
    double dc_ = 0;
    double level_ = 0;
    std::int64_t tracked_ = 0;
    std::int64_t levelTracked_ = 0;
    double trackWindow_;
    double trackGain_;
    long long fcsFailures_ = 0;
};

} // namespace orvanta
