/*
 * Checks that doubles are written as plain decimals, rounded to 15 significant digits and without
 * exponent or trailing zeros. Fixed cases pin the exact text, and random values are compared with
 * printf's own 15-digit rounding. The longest values are also written into a buffer of exactly the
 * promised size.
 */
#include "core/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace orvanta {
namespace {

TEST(ValueText, FifteenSignificantDigitsWithoutExponent) {
    struct Case {
        double value;
        const char* expected;
    };
    // Leading zeros do not count as significant, so 1 / 32768 keeps all its digits. Rounding can
    // carry into a new digit, as 999999999999999.9 does, and digits past the fifteenth become
    // zeros. Negative zero loses its sign.
    const Case cases[] = {
        {12.5, "12.5"},
        {3, "3"},
        {-0.25, "-0.25"},
        {7, "7"},
        {0.1, "0.1"},
        {0, "0"},
        {-0.0, "0"},
        {255, "255"},
        {53377600, "53377600"},
        {4294967295.0, "4294967295"},
        {1.0 / 32768, "0.000030517578125"},
        {32767.0 / 32768, "0.999969482421875"},
        {3999.93896484375, "3999.93896484375"},
        {12.123, "12.123"},
        {0.1 + 0.2, "0.3"},
        {2.0 / 3, "0.666666666666667"},
        {-2.0 / 3, "-0.666666666666667"},
        {0.9999999999999999, "1"},
        {999999999999999.9, "1000000000000000"},
        {123456789012345678.0, "123456789012346000"},
        {1e15, "1000000000000000"},
        {1e20, "100000000000000000000"},
        {1e-5, "0.00001"},
        {1.5e-10, "0.00000000015"},
        {-128, "-128"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValueText(c.value), c.expected) << std::hexfloat << c.value;
    }
}

TEST(ValueText, UsesTheSeparatorItIsGiven) {
    EXPECT_EQ(ValueText(12.5, ','), "12,5");
    EXPECT_EQ(ValueText(0.000030517578125, ','), "0,000030517578125");
    EXPECT_EQ(ValueText(12, ','), "12");
}

TEST(ValueText, AgreesWithRoundingToFifteenDigits) {
    std::mt19937_64 random(20220120);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 200000; ++i) {
        // Even rounds cover magnitudes up to 2^60 with both signs. Odd rounds use raw bit
        // patterns; the mask clears the sign and the lowest exponent bit, so infinity and NaN
        // cannot occur.
        const double value = i % 2 == 0 ? std::ldexp(mantissa(random), exponent(random) * 2)
                                        : std::bit_cast<double>(random() & 0x7FEFFFFFFFFFFFFFull);
        const std::string text = ValueText(value);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        if (text.find('.') != std::string::npos) {
            ASSERT_NE(text.back(), '0') << text;
            ASSERT_NE(text.back(), '.') << text;
        }
        char reference[64];
        std::snprintf(reference, sizeof reference, "%.14e", value);
        // The two texts differ in form, so they are compared as the doubles they read back to.
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), std::strtod(reference, nullptr))
            << text << " vs " << reference;
    }
}

TEST(ValueText, FitsTheLongestValues) {
    char buf[kMaxValueTextLength];
    for (const double value : {-1.7976931348623157e308, -4.9406564584124654e-324,
                               -2.2250738585072014e-308}) {
        const std::size_t n = WriteValueText(value, '.', buf);
        ASSERT_LE(n, kMaxValueTextLength);
        char reference[64];
        std::snprintf(reference, sizeof reference, "%.14e", value);
        // The buffer holds no terminator, so the string is built from n. The largest double rounds
        // up past the double range, and both texts then read back as minus infinity, which
        // compares equal.
        EXPECT_EQ(std::strtod(std::string(buf, n).c_str(), nullptr), std::strtod(reference, nullptr));
    }
}

} // namespace
} // namespace orvanta
