// A fetched answer checked before it joins the element history: only a usable set of the
// satellite whose epoch the history lacks is taken.
#pragma once

#include "orbit/element_sets.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvanta::orbit {

struct ElementUpdate {
    // Why the answer leaves the history as it was; empty when it was usable.
    std::string problem;
    // The sets whose epochs are new, and their lines to append (name, line 1, line 2).
    std::vector<ElementSet> added;
    std::string appendText;
    // Usable sets of the satellite whose epoch the history has already.
    int known = 0;
};

// httpStatus as the server answered (0 for none); historyText the history file's text, empty
// when there is none yet.
ElementUpdate CheckFetchedElements(int httpStatus, std::string_view contentType,
                                   std::string_view body, std::string_view historyText,
                                   int catalogNumber);

} // namespace orvanta::orbit
