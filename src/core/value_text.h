// The text of a channel value as the record view, the CSV export and the TLM report write it:
// rounded to 15 significant digits, never in exponent form, no trailing zeros, no separator for
// whole numbers, "0" for negative zero.
#pragma once

#include <cstddef>
#include <string>

namespace orvanta {

// Enough for every finite double written in full without exponent.
inline constexpr std::size_t kMaxValueTextLength = 352;

// Writes the text into out, which holds at least kMaxValueTextLength chars; returns its length.
std::size_t WriteValueText(double value, char decimalSeparator, char* out);
void AppendValueText(std::string& out, double value, char decimalSeparator);
std::string ValueText(double value, char decimalSeparator = '.');

// The value rounded to 0..20 decimals and written with all of them and a '.', never in exponent
// form: for peers and files that other programs read, so the locale has no say.
std::size_t WriteFixedText(double value, int decimals, char* out);
std::string FixedText(double value, int decimals);

// The decimal separator of the C library's current numeric locale ("." when it is not a single
// character). Programs call setlocale(LC_ALL, "") first to get the user's.
char LocaleDecimalSeparator();

} // namespace orvanta
