#include "radio/gmsk_demodulator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvanta {
namespace {

// Samples filtered at a time: the slicers and the level follow block by block.
constexpr std::size_t kBlock = 256;
// The receiving filter is matched to one bit's rectangle, smoothed by a Gaussian of this
// bandwidth-time product so that a bit of a fractional number of samples has its due length.
// Matching the satellite's own Gaussian (BT 0.5) instead would add its spread twice: the
// intersymbol interference then costs more than the noise it takes away, and a lossy codec's
// small distortions (OGG Vorbis) turn into bit errors.
constexpr double kBt = 2;
// DC and level follow over this time, long against a run of like bits.
constexpr double kTrackSeconds = 0.05;
// Copies of one frame from different slicers end within this many bits of each other...
constexpr double kMergeBits = 2;
// ...and every slicer has found its copy this many bits after the earliest end.
constexpr double kReleaseBits = 4;
// The timing loop's rate stays within 0.2 % of the nominal bit rate.
constexpr double kMaxRate = 0.002;

// Thresholds, as fractions of the level, and timing-loop gains of the slicers: a residual DC
// or an asymmetric discriminator favours an offset threshold, and noise a slow loop.
struct SlicerSetting {
    float threshold;
    double gain;
};
constexpr SlicerSetting kSlicerSettings[] = {
    {0.0F, 0.1}, {0.0F, 0.25}, {0.15F, 0.1}, {-0.15F, 0.1}, {0.3F, 0.15}, {-0.3F, 0.15},
};

double GaussianQ(double x) {
    return 0.5 * std::erfc(x / std::numbers::sqrt2);
}

// One bit's rectangle through a Gaussian filter, t in bits.
double GaussianPulse(double t) {
    const double k = 2 * std::numbers::pi * kBt / std::sqrt(std::numbers::ln2);
    return GaussianQ(k * (t - 0.5)) - GaussianQ(k * (t + 0.5));
}

// The gain of a running mean over the first samples, then of an exponential one over window;
// the division only while the count grows.
double TrackGain(std::int64_t& count, double window, double steady) {
    if (static_cast<double>(count) >= window) {
        return steady;
    }
    ++count;
    return 1.0 / std::min(static_cast<double>(count), window);
}

} // namespace

GmskDemodulator::GmskDemodulator(const DemodulatorOptions& options)
    : sampleRate_(std::max(options.sampleRate, kMinSampleRate)),
      bitsPerSample_(kBitRate / sampleRate_), samplesPerBit_(sampleRate_ / kBitRate),
      trackWindow_(kTrackSeconds * sampleRate_), trackGain_(1 / trackWindow_) {
    // Over two bits, where all but 1e-6 of the pulse lies.
    const auto half = static_cast<int>(std::lround(samplesPerBit_));
    double sum = 0;
    for (int i = -half; i <= half; ++i) {
        taps_.push_back(static_cast<float>(GaussianPulse(i * bitsPerSample_)));
        sum += taps_.back();
    }
    for (float& tap : taps_) {
        tap = static_cast<float>(tap / sum);
    }
    window_.assign(taps_.size() - 1, 0.0F);
    filtered_.reserve(kBlock);
    block_.reserve(kBlock);
    // At most one bit a sample: a bit lasts four samples or more.
    bits_.resize(kBlock);
    for (const SlicerSetting& s : kSlicerSettings) {
        slicers_.push_back({s.threshold,
                            s.gain,
                            s.gain * s.gain / 16,
                            0,
                            0,
                            0,
                            {},
                            HdlcReceiver(options.repairSingleBit)});
    }
}

void GmskDemodulator::feed(std::span<const float> samples, std::vector<DemodulatedFrame>& frames) {
    for (const float sample : samples) {
        // A float file may hold anything; what is not a number counts as silence.
        const float x = std::isfinite(sample) ? sample : 0.0F;
        // A running mean at first, so an offset present from the start is taken at once.
        const double k = TrackGain(tracked_, trackWindow_, trackGain_);
        dc_ += (x - dc_) * k;
        block_.push_back(static_cast<float>(x - dc_));
        // Whole blocks whatever the spans fed: the level and the slicers' thresholds change
        // from block to block, and the frames must not depend on how the samples came.
        if (block_.size() == kBlock) {
            process(block_, frames);
            block_.clear();
        }
    }
    fed_ += static_cast<std::int64_t>(samples.size());
}

void GmskDemodulator::finish(std::vector<DemodulatedFrame>& frames) {
    // Silence through the filter and the slicers brings out a flag that ended at the last sample.
    const std::size_t flush = taps_.size() + static_cast<std::size_t>(4 * samplesPerBit_);
    block_.resize(block_.size() + flush, 0.0F);
    for (std::size_t done = 0; done < block_.size(); done += kBlock) {
        process(std::span(block_).subspan(done, std::min(kBlock, block_.size() - done)), frames);
    }
    block_.clear();
    release(std::numeric_limits<double>::infinity(), frames);
}

void GmskDemodulator::process(std::span<const float> block, std::vector<DemodulatedFrame>& frames) {
    const std::size_t n = block.size();
    const std::size_t history = taps_.size() - 1;
    window_.resize(history);
    window_.insert(window_.end(), block.begin(), block.end());
    filtered_.assign(n, 0.0F);
    // Tap by tap over the block: the inner loop runs over independent outputs and vectorises.
    float* out = filtered_.data();
    for (std::size_t k = 0; k < taps_.size(); ++k) {
        const float h = taps_[k];
        const float* x = window_.data() + k;
        for (std::size_t i = 0; i < n; ++i) {
            out[i] += h * x[i];
        }
    }
    std::copy(window_.end() - static_cast<std::ptrdiff_t>(history), window_.end(), window_.begin());

    for (const float y : filtered_) {
        const double k = TrackGain(levelTracked_, trackWindow_, trackGain_);
        level_ += (std::abs(y) - level_) * k;
    }
    for (Slicer& slicer : slicers_) {
        runSlicer(slicer, filtered_);
    }
    filteredCount_ += static_cast<std::int64_t>(n);
    // The filter's output lags its input by half its length.
    const double delay = static_cast<double>(history) / 2;
    release(static_cast<double>(filteredCount_) - delay - kReleaseBits * samplesPerBit_, frames);
}

void GmskDemodulator::runSlicer(Slicer& slicer, std::span<const float> filtered) {
    const auto offset = static_cast<float>(slicer.threshold * level_);
    // The timing loop first, over the whole block with nothing but arithmetic in it, so that
    // its state stays in registers; the bits it decides go through the bit path after.
    DecidedBit* bits = bits_.data();
    std::size_t decided = 0;
    double phase = slicer.phase;
    double rate = slicer.rate;
    double step = bitsPerSample_ * (1 + rate);
    float previous = slicer.previous;
    const double phaseGain = slicer.phaseGain;
    const double rateGain = slicer.rateGain;
    for (std::size_t i = 0; i < filtered.size(); ++i) {
        const float v = filtered[i] - offset;
        double next = phase + step;
        if (next >= 1) {
            // The bit's middle lies between the previous sample and this one.
            const double f = std::clamp((1 - phase) / step, 0.0, 1.0);
            const float at = previous + static_cast<float>(f) * (v - previous);
            next -= 1;
            bits[decided++] = {static_cast<double>(i) - 1 + f, at >= 0};
        }
        if ((v >= 0) != (previous >= 0)) {
            // A transition belongs at a bit's edge, half a bit from the middles.
            const double t = previous / (previous - v);
            double at = phase + t * step;
            if (at >= 1) {
                at -= 1;
            }
            const double error = at - 0.5;
            next -= phaseGain * error;
            rate = std::clamp(rate - rateGain * error, -kMaxRate, kMaxRate);
            step = bitsPerSample_ * (1 + rate);
        }
        phase = next;
        previous = v;
    }
    slicer.phase = phase;
    slicer.rate = rate;
    slicer.previous = previous;

    const double delay = static_cast<double>(taps_.size() - 1) / 2;
    for (const DecidedBit& bit : std::span(bits_).first(decided)) {
        const bool data = slicer.channel.push(bit.one);
        const HdlcReceiver::Event event = slicer.hdlc.push(data);
        if (event == HdlcReceiver::Event::None) {
            continue;
        }
        const double middle = static_cast<double>(filteredCount_) + bit.middle;
        Candidate c{middle + samplesPerBit_ / 2 - delay, event == HdlcReceiver::Event::Frame,
                    slicer.hdlc.repaired(), {}};
        if (c.good) {
            c.bytes.assign(slicer.hdlc.frame().begin(), slicer.hdlc.frame().end());
        }
        addCandidate(std::move(c));
    }
}

void GmskDemodulator::addCandidate(Candidate candidate) {
    const auto at = std::upper_bound(pending_.begin(), pending_.end(), candidate.end,
                                     [](double end, const Candidate& c) { return end < c.end; });
    pending_.insert(at, std::move(candidate));
}

void GmskDemodulator::release(double before, std::vector<DemodulatedFrame>& frames) {
    const double merge = kMergeBits * samplesPerBit_;
    while (!pending_.empty() && pending_.front().end < before) {
        const double first = pending_.front().end;
        const auto groupEnd =
            std::find_if(pending_.begin(), pending_.end(),
                         [&](const Candidate& c) { return c.end > first + merge; });
        // Each distinct good frame once, at the mean of its copies' ends.
        struct Copies {
            const Candidate* frame;
            double endSum;
            int count;
            bool repaired;
        };
        std::vector<Copies> distinct;
        for (auto it = pending_.begin(); it != groupEnd; ++it) {
            if (!it->good) {
                continue;
            }
            const auto same = std::find_if(distinct.begin(), distinct.end(), [&](const Copies& d) {
                return d.frame->bytes == it->bytes;
            });
            if (same == distinct.end()) {
                distinct.push_back({&*it, it->end, 1, it->repaired});
            } else {
                same->endSum += it->end;
                ++same->count;
                same->repaired = same->repaired && it->repaired;
            }
        }
        if (distinct.empty()) {
            ++fcsFailures_;
        }
        const std::size_t firstNew = frames.size();
        for (const Copies& d : distinct) {
            frames.push_back({d.frame->bytes, std::llround(d.endSum / d.count), d.repaired});
        }
        std::stable_sort(frames.begin() + static_cast<std::ptrdiff_t>(firstNew), frames.end(),
                         [](const DemodulatedFrame& a, const DemodulatedFrame& b) {
                             return a.endSample < b.endSample;
                         });
        pending_.erase(pending_.begin(), groupEnd);
    }
}

} // namespace orvanta
