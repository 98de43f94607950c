// Two-line element sets as NORAD publishes them, with an optional name line before each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::orbit {

inline constexpr int kXw3CatalogNumber = 50466;

struct ElementSet {
    std::string name;
    int catalogNumber = 0;
    char classification = 'U';
    std::string internationalDesignator;
    int epochYear = 2000;
    // Day of the year, 1.0 being January 1 at 0 h UTC.
    double epochDay = 1;
    // The epoch as UTC milliseconds since 1970, with the fraction the day's digits give.
    double epochUtcMs = 0;
    // Half the first and a sixth of the second derivative of the mean motion, rev/day^2 and
    // rev/day^3, as written.
    double meanMotionDot = 0;
    double meanMotionDdot = 0;
    // The drag term, per Earth radius.
    double bstar = 0;
    int ephemerisType = 0;
    int elementSetNumber = 0;
    double inclinationDeg = 0;
    double raanDeg = 0;
    double eccentricity = 0;
    double argPerigeeDeg = 0;
    double meanAnomalyDeg = 0;
    double meanMotionRevPerDay = 0;
    int revolutionNumber = 0;
    // Where line 1 stood in the text, from 1, and both lines as read, 69 characters each.
    int firstLine = 0;
    std::string line1;
    std::string line2;

    double periodMinutes() const { return 1440.0 / meanMotionRevPerDay; }
};

// A set that could not be read: where and why.
struct ElementSetRefusal {
    int line = 0;
    int column = 0;
    std::string reason;
    // -1 when not even the catalog number could be read.
    int catalogNumber = -1;

    // "line 7, column 69: ..."
    std::string text() const;
};

struct ElementSetsRead {
    std::vector<ElementSet> sets;
    std::vector<ElementSetRefusal> refusals;
};

// Every set in text, in order. Lines end with LF or CR LF; blank lines are skipped; a line that
// is neither line 1 nor line 2 names the set that follows it (a leading "0 " dropped). Each
// field, the blanks between them and both checksums are checked.
ElementSetsRead ReadElementSets(std::string_view text);

// The digits' sum plus one per '-', modulo 10, over a line's first 68 characters.
int ElementLineChecksum(std::string_view line);

} // namespace orvanta::orbit
