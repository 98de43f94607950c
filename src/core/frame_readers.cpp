/*
 * Turns frame bytes into numbers held as doubles, which represent every 32-bit value exactly. The
 * 16- and 32-bit readers take a field stored high byte first, reverse it and pass it to
 * AssembleBytes, which sums bytes from the lowest up. FractionDigits works on a plain number and
 * needs no frame.
 */
#include "core/frame_readers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanta {

void FrameBytes::load(std::span<const std::uint8_t> frame) {
    const auto n = std::min(frame.size(), bytes_.size());
    std::copy_n(frame.begin(), n, bytes_.begin());
}

// Positions past 255 read as 0, so p = 255 holding 0x12 gives 0x1200 = 4608.
double FrameU16(const FrameBytes& fb, int p) {
    const std::array<std::uint8_t, 2> le{fb.at(p + 1), fb.at(p)};
    int last = 2;
    return AssembleBytes(le, 1, last, true).value;
}

double FrameU32(const FrameBytes& fb, int p) {
    const std::array<std::uint8_t, 4> le{fb.at(p + 3), fb.at(p + 2), fb.at(p + 1), fb.at(p)};
    int last = 4;
    return AssembleBytes(le, 1, last, true).value;
}

Assembled AssembleBytes(std::span<const std::uint8_t> bytes, int first, int& last,
                        bool isUnsigned) {
    const int highest = static_cast<int>(std::min<std::size_t>(
        bytes.size(), static_cast<std::size_t>(std::numeric_limits<int>::max())));
    // For an empty array last becomes 0, so first = 1 ends in the start-after-end result below.
    if (last <= 0) {
        last = highest;
    }
    if (last < first || first < 0) {
        return {-1.0, true};
    }
    // A position outside the array ends the reading with 0.
    if (first < 1 || last > highest) {
        return {0.0, false};
    }
    auto byteAt = [&](int position) { return bytes[static_cast<std::size_t>(position - 1)]; };
    double result = byteAt(first);
    double weight = 1.0;
    for (int i = first + 1; i <= last; ++i) {
        weight *= 256.0;
        const int b = byteAt(i);
        // The top byte carries the sign: FE FF gives 254 + (255 - 256) * 256 = -2.
        if (i == last && b >= 128 && !isUnsigned) {
            result += (b - 256) * weight;
        } else {
            result += b * weight;
        }
    }
    return {result, false};
}

int FractionDigits(double x) {
    if (!std::isfinite(x)) {
        return 0;
    }
    const double fraction = x - std::floor(x);
    const double thousandths = fraction * 1000.0;
    const double nearest = std::nearbyint(thousandths);
    // x carries an error of about one unit in its last place; inside that band the value is
    // taken to be the whole number of milliseconds it stands for.
    const double tolerance = 1000.0 * 4.0 * std::numeric_limits<double>::epsilon() *
                             std::max(1.0, std::fabs(x));
    // 1.001 leaves a fraction just under 0.001; truncation alone would give 0, the tolerance gives
    // 1.
    int result = std::fabs(thousandths - nearest) <= tolerance ? static_cast<int>(nearest)
                                                               : static_cast<int>(thousandths);
    // A fraction just below 1 rounds to 1000, which wraps to 0.
    return result >= 1000 ? 0 : result;
}

} // namespace orvanta
