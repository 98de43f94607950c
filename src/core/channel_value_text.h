// The value texts of the decoded channels, written from the arithmetic that made each value:
// the same texts as WriteValueText, without its general search for the digits.
#pragma once

#include <cstddef>

namespace orvanta {

// The text WriteValueText gives for value, for a value that the beacon decoder made for the
// channel; any other value takes the general rule. out holds at least kMaxValueTextLength chars.
std::size_t WriteChannelValueText(int channel, double value, char decimalSeparator, char* out);

} // namespace orvanta
