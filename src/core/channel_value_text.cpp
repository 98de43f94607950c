#include "core/channel_value_text.h"

#include "core/channel_table.h"
#include "core/value_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvanta {
namespace {

// The rows' digits side by side, so that the CSV export's lookup for every value stays in a few
// bytes of cache.
constexpr std::array<ValueDigits, kChannelCount> kDigits = [] {
    std::array<ValueDigits, kChannelCount> digits{};
    for (const ChannelInfo& row : kChannels) {
        digits[static_cast<std::size_t>(row.number)] = row.digits;
    }
    return digits;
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

constexpr std::uint64_t kPowersOf5[] = {
    1,      5,       25,      125,      625,       3125,       15625,      78125,
    390625, 1953125, 9765625, 48828125, 244140625, 1220703125, 6103515625, 30517578125};

int DigitCount(std::uint64_t n) {
    int digits = 1;
    while (digits < 19 && n >= kPow10[digits]) {
        ++digits;
    }
    return digits;
}

// The digits of 0..99 in pairs: two digits a step, as the library's integer conversion does.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// Exactly width digits of n (n < 10^width), leading zeros included, then the trailing zeros
// cut off; returns the digits kept, 0 when n is 0.
std::size_t WriteFraction(std::uint64_t n, int width, char* out) {
    int i = width;
    while (i >= 2) {
        const auto pair = static_cast<std::size_t>(n % 100) * 2;
        n /= 100;
        i -= 2;
        out[i] = kDigitPairs[pair];
        out[i + 1] = kDigitPairs[pair + 1];
    }
    if (i == 1) {
        out[0] = static_cast<char>('0' + n);
    }
    auto kept = static_cast<std::size_t>(width);
    while (kept > 0 && out[kept - 1] == '0') {
        --kept;
    }
    return kept;
}

// The texts of 0..999, and of three decimals 0..999 without their trailing zeros: most values
// are bytes or bytes read as "a.b", and a copy from a table beats any conversion.
struct ShortText {
    std::array<char, 4> digits;
    std::uint8_t length;
};
using ShortTable = std::array<ShortText, 1000>;

constexpr ShortTable kWholeTexts = [] {
    ShortTable t{};
    for (int n = 0; n < 1000; ++n) {
        ShortText& e = t[static_cast<std::size_t>(n)];
        const int digits = n < 10 ? 1 : n < 100 ? 2 : 3;
        for (int i = digits - 1, v = n; i >= 0; --i, v /= 10) {
            e.digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
        }
        e.length = static_cast<std::uint8_t>(digits);
    }
    return t;
}();

constexpr ShortTable kThousandthsTexts = [] {
    ShortTable t{};
    for (int n = 0; n < 1000; ++n) {
        ShortText& e = t[static_cast<std::size_t>(n)];
        e.digits = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                    static_cast<char>('0' + n % 10), '0'};
        int length = 3;
        while (length > 0 && e.digits[static_cast<std::size_t>(length - 1)] == '0') {
            --length;
        }
        e.length = static_cast<std::uint8_t>(length);
    }
    return t;
}();

char* PutShort(char* out, const ShortText& text) {
    std::memcpy(out, text.digits.data(), 4);
    return out + text.length;
}

// whole, then the separator and the fraction's digits when a digit is left after the zeros.
std::size_t WriteWholeAndFraction(std::uint64_t whole, std::uint64_t fraction, int width,
                                  char decimalSeparator, char* out) {
    char* p =
        whole < 1000 ? PutShort(out, kWholeTexts[whole]) : std::to_chars(out, out + 20, whole).ptr;
    const std::size_t kept = WriteFraction(fraction, width, p + 1);
    if (kept > 0) {
        *p = decimalSeparator;
        p += 1 + kept;
    }
    return static_cast<std::size_t>(p - out);
}

// m / 2^shift is exactly its whole part and the fraction's numerator times 5^shift over
// 10^shift; beyond 15 significant digits the fraction is rounded, ties to even, as the general
// rule rounds the exact value. 0 when value is no such fraction.
std::size_t WriteBinaryFraction(double value, int shift, char decimalSeparator, char* out) {
    // Times a power of two: exact, as ldexp but without its call.
    const double scaled = value * static_cast<double>(std::uint64_t{1} << shift);
    if (!(scaled >= 0.0 && scaled < 65536.0 * 2000.0)) {
        return 0;
    }
    const auto m = static_cast<std::uint64_t>(scaled);
    if (static_cast<double>(m) != scaled) {
        return 0;
    }
    std::uint64_t whole = m >> shift;
    std::uint64_t fraction = (m & ((std::uint64_t{1} << shift) - 1)) * kPowersOf5[shift];
    int width = shift;
    const int wholeDigits = whole == 0 ? 0 : DigitCount(whole);
    if (const int drop = wholeDigits + width - 15; drop > 0) {
        // One digit too many is the common case (a word over 2^15 of 1 or more): a constant
        // divisor is a multiplication.
        const std::uint64_t divisor = drop == 1 ? 10 : kPow10[drop];
        std::uint64_t rounded = drop == 1 ? fraction / 10 : fraction / divisor;
        const std::uint64_t rest = fraction - rounded * divisor;
        const std::uint64_t lastDigit = width > drop ? rounded : whole;
        if (rest > divisor / 2 || (rest == divisor / 2 && lastDigit % 2 == 1)) {
            ++rounded;
        }
        width -= drop;
        fraction = rounded;
        if (fraction == kPow10[width]) {
            fraction = 0;
            ++whole;
        }
    }
    return WriteWholeAndFraction(whole, fraction, width, decimalSeparator, out);
}

// Bytes and signed bytes are copied from the table; trunc would cost a call without SSE4.1.
std::size_t WriteWhole(double value, char* out) {
    char* p = out;
    double magnitude = value;
    if (value < 0) {
        *p++ = '-';
        magnitude = -value;
    }
    if (magnitude < 1000) {
        const int n = static_cast<int>(magnitude);
        if (n == magnitude) {
            return static_cast<std::size_t>(PutShort(p, kWholeTexts[static_cast<std::size_t>(n)]) -
                                            out);
        }
        return 0;
    }
    if (magnitude < 1e15) {
        const auto n = static_cast<std::uint64_t>(magnitude);
        if (static_cast<double>(n) == magnitude) {
            return static_cast<std::size_t>(std::to_chars(p, p + 20, n).ptr - out);
        }
    }
    return 0;
}

// The texts of the words that the binary channels read (a word over 2^15, and a word times 2000
// over 2^15, which is a multiple of 125 over 2^11), each made once by the arithmetic above: the
// digits of an exact binary fraction take far longer to write than to copy.
struct WordText {
    std::array<char, 18> digits;
    std::uint8_t length;
    // Where the separator goes; length when there is none.
    std::uint8_t separator;
};
using WordTable = std::vector<WordText>;

WordTable MakeWordTable(int shift, std::uint64_t step) {
    WordTable table(65536);
    for (std::uint64_t n = 0; n < table.size(); ++n) {
        char buf[kMaxValueTextLength];
        const double value = static_cast<double>(n * step) / static_cast<double>(1u << shift);
        const std::size_t length = WriteBinaryFraction(value, shift, '.', buf);
        WordText& t = table[n];
        std::memcpy(t.digits.data(), buf, length);
        t.length = static_cast<std::uint8_t>(length);
        const void* dot = std::memchr(buf, '.', length);
        t.separator =
            static_cast<std::uint8_t>(dot != nullptr ? static_cast<const char*>(dot) - buf
                                                     : static_cast<std::ptrdiff_t>(length));
    }
    return table;
}

// The word's text from the table, or 0 when value is no word of that channel's arithmetic.
std::size_t WriteWord(const WordTable& table, int shift, std::uint64_t step, double value,
                      char decimalSeparator, char* out) {
    const double scaled = value * static_cast<double>(std::uint64_t{1} << shift);
    if (!(scaled >= 0.0 && scaled < 65536.0 * static_cast<double>(step))) {
        return 0;
    }
    const auto m = static_cast<std::uint64_t>(scaled);
    if (static_cast<double>(m) != scaled || m % step != 0) {
        return 0;
    }
    const WordText& t = table[m / step];
    std::memcpy(out, t.digits.data(), t.digits.size());
    if (t.separator < t.length) {
        out[t.separator] = decimalSeparator;
    }
    return t.length;
}

} // namespace

std::size_t WriteChannelValueText(int channel, double value, char decimalSeparator, char* out) {
    if (channel >= 0 && channel < kChannelCount) {
        switch (kDigits[static_cast<std::size_t>(channel)]) {
        case ValueDigits::Whole:
            // Negative zero is written "0", as by the general rule.
            if (value == 0.0) {
                out[0] = '0';
                return 1;
            }
            if (const std::size_t n = WriteWhole(value, out)) {
                return n;
            }
            break;
        case ValueDigits::Decimal: {
            // (a * 10^k + b) / 10^k for k <= 3 is the double nearest to thousandths m / 1000.
            const double thousandths = value * 1000.0;
            if (thousandths >= 0.0 && thousandths < 1e6) {
                const auto m = static_cast<std::uint64_t>(thousandths + 0.5);
                if (static_cast<double>(m) / 1000.0 == value) {
                    const std::uint64_t whole = m / 1000;
                    char* p = whole < 1000 ? PutShort(out, kWholeTexts[whole])
                                           : std::to_chars(out, out + 20, whole).ptr;
                    const ShortText& fraction = kThousandthsTexts[m % 1000];
                    if (fraction.length > 0) {
                        *p++ = decimalSeparator;
                        p = PutShort(p, fraction);
                    }
                    return static_cast<std::size_t>(p - out);
                }
            }
            break;
        }
        case ValueDigits::Binary15: {
            static const WordTable table = MakeWordTable(15, 1);
            if (const std::size_t n = WriteWord(table, 15, 1, value, decimalSeparator, out)) {
                return n;
            }
            if (const std::size_t n = WriteBinaryFraction(value, 15, decimalSeparator, out)) {
                return n;
            }
            break;
        }
        case ValueDigits::Binary11: {
            static const WordTable table = MakeWordTable(11, 125);
            if (const std::size_t n = WriteWord(table, 11, 125, value, decimalSeparator, out)) {
                return n;
            }
            if (const std::size_t n = WriteBinaryFraction(value, 11, decimalSeparator, out)) {
                return n;
            }
            break;
        }
        }
    }
    return WriteValueText(value, decimalSeparator, out);
}

} // namespace orvanta
