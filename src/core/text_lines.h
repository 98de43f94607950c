// Cutting text into lines that end with LF or CR LF.
#pragma once

#include <string_view>

namespace orvanta {

// Takes the next line off the front of text, without its LF and a CR before it. A last line
// without a line end counts too; empty text has no lines left.
inline std::string_view NextLine(std::string_view& text) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace orvanta
