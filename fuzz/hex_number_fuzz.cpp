// HexTextToNumber against a slow reading of the same rule.
#include "fuzz_check.h"

#include "intake/satnogs_import.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::int32_t SlowHexTextToNumber(std::string text) {
    for (const char* prefix : {"0x", "0X", "&h", "&H"}) {
        if (text.starts_with(prefix)) {
            text.erase(0, 2);
            break;
        }
    }
    std::string digits;
    for (const char c : text) {
        if (std::string_view("0123456789abcdefABCDEF").find(c) == std::string_view::npos) {
            break;
        }
        digits += c;
    }
    if (digits.empty()) {
        return 0;
    }
    // 32 bits hold the last eight digits.
    if (digits.size() > 8) {
        digits.erase(0, digits.size() - 8);
    }
    const long long value = std::stoll(digits, nullptr, 16);
    return static_cast<std::int32_t>(value >= 0x80000000LL ? value - 0x100000000LL : value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    FUZZ_REQUIRE(orvanta::HexTextToNumber(text) == SlowHexTextToNumber(text));
    // The SatNOGS import calls it with two characters or one: always a byte.
    for (std::size_t n = 1; n <= 2 && n <= size; ++n) {
        const std::int32_t b = orvanta::HexTextToNumber(text.substr(0, n));
        FUZZ_REQUIRE(b >= 0 && b <= 255);
    }
    return 0;
}
