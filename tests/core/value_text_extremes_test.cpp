// Found by fuzz/beacon_fuzz.cpp: at both ends of the double range the text is still the value
// rounded to 15 significant digits, digit for digit.
#include "core/value_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

TEST(ValueTextExtremes, SubnormalsAndTheLargestDoublesShowTheirFifteenDigitRounding) {
    struct Case {
        const char* name;
        double value;
        std::string expected;
    };
    // A subnormal's shortest text can be shorter than its rounding: 1e-310 reads back as the
    // double nearest 9.99999999999997e-311, which has too few bits to keep the difference.
    const Case cases[] = {
        {"subnormal, shortest text 1e-310", 1e-310,
         "0." + std::string(310, '0') + "999999999999997"},
        {"subnormal, shortest text of 12 digits", 5.4783665410702706e-312,
         "0." + std::string(311, '0') + "547836654107027"},
        {"the smallest subnormal", -4.9406564584124654e-324,
         "-0." + std::string(323, '0') + "494065645841247"},
        {"the largest subnormal", 2.2250738585072009e-308,
         "0." + std::string(307, '0') + "22250738585072"},
        {"the smallest normal", 2.2250738585072014e-308,
         "0." + std::string(307, '0') + "22250738585072"},
        // Rounded up past the largest double, which no double can show but the text can.
        {"the largest double", -1.7976931348623157e308, "-179769313486232" + std::string(294, '0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValueText(c.value), c.expected);
        ASSERT_LE(c.expected.size(), kMaxValueTextLength);
    }
}

} // namespace
} // namespace orvanta
