#include "core/channel_value_text.h"

#include "core/channel_table.h"
#include "core/value_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace orvanta {
namespace {

enum class Arithmetic {
    // Bytes and words, signed bytes and offsets: whole numbers.
    Whole,
    // Two bytes read as the decimal "a.b": at most three decimals.
    Decimal,
    // A word over 2^15, or that times 2000 (over 2^11 in all): exact binary fractions.
    Binary15,
    Binary11,
};

constexpr std::array<Arithmetic, kChannelCount> kArithmetic = [] {
    std::array<Arithmetic, kChannelCount> a{};
    a.fill(Arithmetic::Whole);
    for (const int ch : {13, 15, 16, 17, 18, 22, 25, 26, 45, 46, 47, 48, 49, 50, 59, 60}) {
        a[static_cast<std::size_t>(ch)] = Arithmetic::Decimal;
    }
    for (int ch = 36; ch <= 39; ++ch) {
        a[static_cast<std::size_t>(ch)] = Arithmetic::Binary15;
    }
    for (int ch = 40; ch <= 42; ++ch) {
        a[static_cast<std::size_t>(ch)] = Arithmetic::Binary11;
    }
    return a;
}();

constexpr std::uint64_t kPow10[] = {1,
                                    10,
                                    100,
                                    1000,
                                    10000,
                                    100000,
                                    1000000,
                                    10000000,
                                    100000000,
                                    1000000000,
                                    10000000000,
                                    100000000000,
                                    1000000000000,
                                    10000000000000,
                                    100000000000000,
                                    1000000000000000,
                                    10000000000000000,
                                    100000000000000000,
                                    1000000000000000000};

int DigitCount(std::uint64_t n) {
    int digits = 1;
    while (digits < 19 && n >= kPow10[digits]) {
        ++digits;
    }
    return digits;
}

// q / 10^scale, scale <= 18, without trailing zeros.
std::size_t WriteScaled(std::uint64_t q, int scale, char decimalSeparator, char* out) {
    while (scale > 0 && q % 10 == 0) {
        q /= 10;
        --scale;
    }
    const std::uint64_t whole = q / kPow10[scale];
    char* p = std::to_chars(out, out + 20, whole).ptr;
    if (scale > 0) {
        *p++ = decimalSeparator;
        std::uint64_t fraction = q % kPow10[scale];
        for (int i = scale - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        p += scale;
    }
    return static_cast<std::size_t>(p - out);
}

// m / 2^shift written exactly as m * 5^shift / 10^shift, then rounded to 15 significant digits,
// ties to even as the general rule's exact rounding does. 0 when value is no such fraction.
std::size_t WriteBinaryFraction(double value, int shift, char decimalSeparator, char* out) {
    const double scaled = std::ldexp(value, shift);
    if (!(scaled >= 0.0 && scaled < 65536.0 * 2000.0) || scaled != std::trunc(scaled)) {
        return 0;
    }
    std::uint64_t q = static_cast<std::uint64_t>(scaled);
    for (int i = 0; i < shift; ++i) {
        q *= 5;
    }
    int scale = shift;
    const int digits = DigitCount(q);
    if (digits > 15) {
        const int drop = digits - 15;
        const std::uint64_t divisor = kPow10[drop];
        std::uint64_t rounded = q / divisor;
        const std::uint64_t rest = q % divisor;
        if (rest > divisor / 2 || (rest == divisor / 2 && rounded % 2 == 1)) {
            ++rounded;
        }
        q = rounded;
        scale -= drop;
        if (scale < 0) {
            return 0;
        }
    }
    return WriteScaled(q, scale, decimalSeparator, out);
}

std::size_t WriteWhole(double value, char* out) {
    char* p = out;
    if (value < 0) {
        *p++ = '-';
        value = -value;
    }
    return static_cast<std::size_t>(
        std::to_chars(p, p + 20, static_cast<std::uint64_t>(value)).ptr - out);
}

} // namespace

std::size_t WriteChannelValueText(int channel, double value, char decimalSeparator, char* out) {
    if (channel >= 0 && channel < kChannelCount) {
        switch (kArithmetic[static_cast<std::size_t>(channel)]) {
        case Arithmetic::Whole:
            if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
                return WriteWhole(value, out);
            }
            break;
        case Arithmetic::Decimal: {
            // (a * 10^k + b) / 10^k for k <= 3 is the double nearest to thousandths m / 1000.
            const double thousandths = value * 1000.0;
            if (thousandths >= 0.0 && thousandths < 1e6) {
                const auto m = static_cast<std::uint64_t>(thousandths + 0.5);
                if (static_cast<double>(m) / 1000.0 == value) {
                    return WriteScaled(m, 3, decimalSeparator, out);
                }
            }
            break;
        }
        case Arithmetic::Binary15:
            if (const std::size_t n = WriteBinaryFraction(value, 15, decimalSeparator, out)) {
                return n;
            }
            break;
        case Arithmetic::Binary11:
            if (const std::size_t n = WriteBinaryFraction(value, 11, decimalSeparator, out)) {
                return n;
            }
            break;
        }
    }
    return WriteValueText(value, decimalSeparator, out);
}

} // namespace orvanta
