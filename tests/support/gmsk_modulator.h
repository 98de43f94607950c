// A 4800 bit/s GMSK modulator for the tests, as an FM receiver's discriminator would give the
// satellite's signal: HDLC frames with bit stuffing between flags, NRZI, the G3RUH scrambler
// (1 + x^12 + x^17) and Gaussian-filtered FSK (BT 0.5) at baseband, at a known clock error.
#pragma once

#include "radio/fcs.h"
#include "support/hdlc_bits.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace orvanta::test {

struct Channel {
    double sampleRate = 48000;
    // The satellite's bit clock against the recording's, as a fraction (250e-6: 250 ppm fast).
    double clockError = 0;
    double amplitude = 0.5;
    double dc = 0;
    // Of white Gaussian noise, in the units of the amplitude.
    double noise = 0;
    bool inverted = false;
    // Samples of no signal before the first bit: noise alone.
    int lead = 0;
    unsigned seed = 1;
};

class GmskModulator {
public:
    explicit GmskModulator(const Channel& channel) : channel_(channel) {}

    void flags(int count) {
        for (int i = 0; i < count; ++i) {
            rawByte(0x7E);
        }
    }
    // Any bits, unframed: the line between frames.
    void bits(const std::vector<bool>& bits) {
        for (const bool b : bits) {
            send(b);
        }
    }
    // One flag, the frame with its FCS, stuffed, and the closing flag. Returns the first
    // sample after the closing flag's last bit.
    double frame(const std::vector<std::uint8_t>& payload) {
        std::vector<std::uint8_t> bytes = payload;
        const std::uint16_t fcs = Ax25Fcs(bytes);
        bytes.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(fcs >> 8));
        rawByte(0x7E);
        std::vector<bool> stuffed;
        AppendStuffed(stuffed, bytes);
        for (const bool b : stuffed) {
            send(b);
        }
        rawByte(0x7E);
        return sampleOfBit(static_cast<double>(levels_.size()));
    }
    // The sample where bit n starts.
    double sampleOfBit(double n) const { return channel_.lead + n * samplesPerBit(); }
    double samplesPerBit() const {
        return channel_.sampleRate / (4800.0 * (1 + channel_.clockError));
    }

    // The discriminator's output over the bits sent and tail more samples.
    std::vector<float> render(int tail = 0) const {
        const double spb = samplesPerBit();
        const auto count = static_cast<std::size_t>(
            std::ceil(sampleOfBit(static_cast<double>(levels_.size()))) + tail);
        std::vector<float> out(count);
        std::mt19937 random(channel_.seed);
        std::normal_distribution<double> gauss(0, 1);
        const double sign = channel_.inverted ? -1 : 1;
        for (std::size_t n = 0; n < count; ++n) {
            const double t = (static_cast<double>(n) - channel_.lead) / spb;
            double sum = 0;
            const auto k0 = static_cast<long>(std::floor(t)) - 3;
            for (long k = std::max(0L, k0); k <= k0 + 6 && k < static_cast<long>(levels_.size());
                 ++k) {
                sum +=
                    levels_[static_cast<std::size_t>(k)] * Pulse(t - static_cast<double>(k) - 0.5);
            }
            out[n] = static_cast<float>(sign * channel_.amplitude * sum + channel_.dc +
                                        channel_.noise * channel_.amplitude * gauss(random));
        }
        return out;
    }

private:
    static double Pulse(double t) {
        const double k = 2 * std::numbers::pi * 0.5 / std::sqrt(std::numbers::ln2);
        const auto q = [](double x) { return 0.5 * std::erfc(x / std::numbers::sqrt2); };
        return q(k * (t - 0.5)) - q(k * (t + 0.5));
    }
    void rawByte(std::uint8_t byte) {
        for (int bit = 0; bit < 8; ++bit) {
            send(((byte >> bit) & 1) != 0);
        }
    }
    // NRZI (a zero changes the line), then the scrambler over its own output.
    void send(bool data) {
        if (!data) {
            nrzi_ = !nrzi_;
        }
        const bool out = nrzi_ != (((scrambler_ >> 11) ^ (scrambler_ >> 16)) & 1U);
        scrambler_ = (scrambler_ << 1) | static_cast<std::uint32_t>(out);
        levels_.push_back(out ? 1.0 : -1.0);
    }

    Channel channel_;
    bool nrzi_ = false;
    std::uint32_t scrambler_ = 0;
    std::vector<double> levels_;
};

} // namespace orvanta::test
