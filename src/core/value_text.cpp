#include "core/value_text.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace orvanta {
namespace {

std::size_t WriteUnsigned(std::uint64_t n, char* out) {
    // 20 digits hold any 64-bit number; the library's integer conversion takes two digits a step.
    return static_cast<std::size_t>(std::to_chars(out, out + 20, n).ptr - out);
}

// Most fractional channels have a few decimals, and the shortest formatting costs several times
// more than finding them. A decimal m / 10^k of at most 15 digits that reads back as the value
// is the value rounded to 15 digits, since no two such decimals share a double; m / 10^k in
// doubles rounds as reading the text would, as both are exact (k <= 22). Returns 0 when there
// is none.
std::size_t WriteFewDecimals(double value, char decimalSeparator, char* out) {
    double scale = 1.0;
    for (int k = 1; k <= 22; ++k) {
        scale *= 10.0;
        const double scaled = value * scale;
        if (scaled >= 1e15) {
            return 0;
        }
        // Within a quarter of the decimal's digits whenever that decimal reads back as value.
        std::uint64_t m = static_cast<std::uint64_t>(scaled + 0.5);
        if (static_cast<double>(m) / scale != value) {
            continue;
        }
        auto fraction = static_cast<std::size_t>(k);
        while (fraction > 1 && m % 10 == 0) {
            m /= 10;
            --fraction;
        }
        char digits[24];
        const std::size_t n = WriteUnsigned(m, digits);
        char* p = out;
        if (n > fraction) {
            std::memcpy(p, digits, n - fraction);
            p += n - fraction;
            *p++ = decimalSeparator;
            std::memcpy(p, digits + n - fraction, fraction);
            p += fraction;
        } else {
            *p++ = '0';
            *p++ = decimalSeparator;
            std::memset(p, '0', fraction - n);
            p += fraction - n;
            std::memcpy(p, digits, n);
            p += n;
        }
        return static_cast<std::size_t>(p - out);
    }
    return 0;
}

} // namespace

std::size_t WriteValueText(double value, char decimalSeparator, char* out) {
    if (value == 0.0) {
        out[0] = '0';
        return 1;
    }
    if (!std::isfinite(value)) {
        return static_cast<std::size_t>(std::to_chars(out, out + kMaxValueTextLength, value).ptr -
                                        out);
    }
    char* p = out;
    if (value < 0) {
        *p++ = '-';
        value = -value;
    }
    // Most channels are whole numbers well below 15 digits.
    if (value < 1e15 && value == std::trunc(value)) {
        return static_cast<std::size_t>(p - out) +
               WriteUnsigned(static_cast<std::uint64_t>(value), p);
    }

    if (value < 1e15) {
        if (const std::size_t n = WriteFewDecimals(value, decimalSeparator, p); n != 0) {
            return static_cast<std::size_t>(p - out) + n;
        }
    }

    // The shortest text that reads back as the value equals the value rounded to 15 digits
    // whenever it has 15 digits or fewer, since 15-digit decimals survive the trip through a
    // double; only longer ones need the explicit rounding. Subnormal doubles hold fewer digits,
    // so their shortest text can be shorter than the rounding: they are always rounded.
    char sci[40];
    auto end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    char* e = static_cast<char*>(std::memchr(sci, 'e', static_cast<std::size_t>(end - sci)));
    int mantissaDigits = static_cast<int>(e - sci) - (e - sci > 1 ? 1 : 0);
    if (mantissaDigits > 15 || value < std::numeric_limits<double>::min()) {
        end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14).ptr;
        e = static_cast<char*>(std::memchr(sci, 'e', static_cast<std::size_t>(end - sci)));
    }

    char digits[20];
    int count = 0;
    for (const char* c = sci; c < e; ++c) {
        if (*c != '.') {
            digits[count++] = *c;
        }
    }
    while (count > 1 && digits[count - 1] == '0') {
        --count;
    }
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);

    if (exponent >= count - 1) {
        std::memcpy(p, digits, static_cast<std::size_t>(count));
        p += count;
        std::memset(p, '0', static_cast<std::size_t>(exponent - count + 1));
        p += exponent - count + 1;
    } else if (exponent >= 0) {
        std::memcpy(p, digits, static_cast<std::size_t>(exponent + 1));
        p += exponent + 1;
        *p++ = decimalSeparator;
        std::memcpy(p, digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
        p += count - exponent - 1;
    } else {
        *p++ = '0';
        *p++ = decimalSeparator;
        std::memset(p, '0', static_cast<std::size_t>(-exponent - 1));
        p += -exponent - 1;
        std::memcpy(p, digits, static_cast<std::size_t>(count));
        p += count;
    }
    return static_cast<std::size_t>(p - out);
}

void AppendValueText(std::string& out, double value, char decimalSeparator) {
    char buf[kMaxValueTextLength];
    out.append(buf, WriteValueText(value, decimalSeparator, buf));
}

std::string ValueText(double value, char decimalSeparator) {
    std::string out;
    AppendValueText(out, value, decimalSeparator);
    return out;
}

std::size_t WriteFixedText(double value, int decimals, char* out) {
    return static_cast<std::size_t>(
        std::to_chars(out, out + kMaxValueTextLength, value, std::chars_format::fixed, decimals)
            .ptr -
        out);
}

std::string FixedText(double value, int decimals) {
    char buf[kMaxValueTextLength];
    return std::string(buf, WriteFixedText(value, decimals, buf));
}

char LocaleDecimalSeparator() {
    const std::lconv* conv = std::localeconv();
    if (conv == nullptr || conv->decimal_point == nullptr || conv->decimal_point[0] == '\0' ||
        conv->decimal_point[1] != '\0') {
        return '.';
    }
    return conv->decimal_point[0];
}

} // namespace orvanta
