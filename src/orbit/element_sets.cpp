#include "orbit/element_sets.h"

#include <cmath>
#include <optional>

namespace orvanta::orbit {
namespace {

// Columns count from 1, so the checksum digit in column 69 is at index 68.
constexpr std::size_t kLineLength = 69;

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day) {
    // The year is counted from March, which puts the leap day at its end and keeps it out of the
    // month formula.
    year -= month <= 2 ? 1 : 0;
    // Integer division rounds toward zero; the 399 makes it round down for negative years, so that
    // yoe stays in 0..399. Year -1 gives era -1 and yoe 399.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = year - era * 400;
    // Days since 1 March: March starts at 0, April at 31, May at 61, January at 306.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 is the count at 1970-01-01: era 4, yoe 369 and doy
    // 306 give doe 135080, and 584388 + 135080 - 719468 = 0.
    return std::int64_t{era} * 146097 + doe - 719468;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Thrown inside one set's reading only; every public answer is a refusal instead.
struct FieldError {
    std::size_t column; // from 1
    std::string reason;
};

// One line of a set, with its fields read by their columns (from 1, inclusive).
class ElementLine {
public:
    ElementLine(std::string_view text, std::string_view name) : text_(text), name_(name) {}

    // A view, not a copy: field(3, 7) is the five characters from index 2.
    std::string_view field(std::size_t first, std::size_t last) const {
        return text_.substr(first - 1, last - first + 1);
    }

    void expectBlank(std::size_t column) const {
        if (text_[column - 1] != ' ') {
            throw FieldError{column, "a blank is expected between fields"};
        }
    }

    // Digits right-aligned in the field, blanks before them; all blank when blankAllowed.
    int wholeNumber(std::size_t first, std::size_t last, std::string_view what,
                    bool blankAllowed) const {
        // A blank after the first digit is refused, since only leading ones are skipped. There is
        // no overflow test: the widest field read this way has five columns, at most 99999.
        const std::string_view f = field(first, last);
        std::size_t i = 0;
        while (i < f.size() && f[i] == ' ') {
            ++i;
        }
        if (i == f.size()) {
            if (blankAllowed) {
                return 0;
            }
            throw FieldError{first, std::string(what) + " is blank"};
        }
        int value = 0;
        for (; i < f.size(); ++i) {
            if (!IsDigit(f[i])) {
                throw FieldError{first + i, std::string(what) + " is not a whole number"};
            }
            value = value * 10 + (f[i] - '0');
        }
        return value;
    }

    // "[blanks][sign]digits.digits" or "[sign].digits", with the point where the format puts
    // it: pointColumn.
    double decimal(std::size_t first, std::size_t last, std::size_t pointColumn,
                   std::string_view what, bool signAllowed) const {
        // With first 9 and the point in column 12, " 98.1234" reads 98 before the point and adds
        // 0.1, 0.02 and so on after it.
        const std::string_view f = field(first, last);
        std::size_t i = 0;
        while (i < f.size() && f[i] == ' ') {
            ++i;
        }
        double sign = 1;
        if (signAllowed && i < f.size() && (f[i] == '-' || f[i] == '+')) {
            sign = f[i] == '-' ? -1 : 1;
            ++i;
        }
        double value = 0;
        // 0 until the point is passed, then the place value of the digit read last; this also
        // tells the loop which side of the point it is on.
        double scale = 0;
        bool anyDigit = false;
        for (; i < f.size(); ++i) {
            const std::size_t column = first + i;
            if (column == pointColumn) {
                if (f[i] != '.') {
                    throw FieldError{column, std::string(what) + " has no decimal point here"};
                }
                scale = 1;
                continue;
            }
            if (!IsDigit(f[i])) {
                throw FieldError{column, std::string(what) + " is not a decimal number"};
            }
            anyDigit = true;
            if (scale > 0) {
                scale /= 10;
                value += (f[i] - '0') * scale;
            } else {
                value = value * 10 + (f[i] - '0');
            }
        }
        // The scale is still 0 when leading blanks ran past the point's column, so digits found
        // only to the right of it are refused too.
        if (!anyDigit || scale == 0) {
            throw FieldError{first, std::string(what) + " is not a decimal number"};
        }
        return sign * value;
    }

    // The format's " 12345-6": a sign, five digits after an assumed "0.", and a power of ten.
    double assumedPointExponent(std::size_t first, std::string_view what) const {
        const std::string_view f = field(first, first + 7);
        if (f[0] != ' ' && f[0] != '-' && f[0] != '+') {
            throw FieldError{first, std::string(what) + " has no sign or blank before its digits"};
        }
        double mantissa = 0;
        for (std::size_t i = 1; i <= 5; ++i) {
            if (!IsDigit(f[i])) {
                throw FieldError{first + i, std::string(what) + " is not five digits"};
            }
            mantissa = mantissa * 10 + (f[i] - '0');
        }
        if (f[6] != '-' && f[6] != '+') {
            throw FieldError{first + 6, std::string(what) + " has no sign before its exponent"};
        }
        if (!IsDigit(f[7])) {
            throw FieldError{first + 7, std::string(what) + " has no exponent digit"};
        }
        const int exponent = (f[6] == '-' ? -1 : 1) * (f[7] - '0');
        // " 12345-6" gives 12345 * 1e-5 * 1e-6, that is 0.12345e-6. The exponent has one digit, so
        // it lies in -9..9.
        return (f[0] == '-' ? -1 : 1) * mantissa * 1e-5 * std::pow(10.0, exponent);
    }

    // Eight columns with the point in the fourth: three digits, then four decimals. No sign is
    // accepted, so the lower bound is 0; the limit itself passes, and 360.0000 is not wrapped to
    // 0.
    double angle(std::size_t first, std::string_view what, double limit) const {
        const double degrees = decimal(first, first + 7, first + 3, what, false);
        if (degrees > limit) {
            throw FieldError{first, std::string(what) + " is beyond " +
                                        std::to_string(static_cast<int>(limit)) + " degrees"};
        }
        return degrees;
    }

    // A short line is reported at its first absent column. Blanks after column 69 are accepted,
    // which matters because the caller passes the line untrimmed.
    void checkLength() const {
        if (text_.size() < kLineLength) {
            throw FieldError{text_.size() + 1, std::string(name_) + " ends before column 69 (" +
                                                   std::to_string(text_.size()) + " characters)"};
        }
        for (std::size_t i = kLineLength; i < text_.size(); ++i) {
            if (text_[i] != ' ') {
                throw FieldError{i + 1, "text after the checksum"};
            }
        }
    }

    // Called last by both readers, so a damaged field is reported at its own column rather than as
    // a checksum mismatch.
    void checkChecksum() const {
        const char written = text_[kLineLength - 1];
        if (!IsDigit(written)) {
            throw FieldError{kLineLength, "the checksum is not a digit"};
        }
        const int sum = ElementLineChecksum(text_);
        if (sum != written - '0') {
            throw FieldError{kLineLength, "checksum " + std::string(1, written) +
                                              " does not match the line's " + std::to_string(sum)};
        }
    }

private:
    std::string_view text_;
    std::string_view name_;
};

// Fields are read from left to right, so the leftmost fault is normally the one reported. A throw
// leaves the set partly filled; the caller then drops it.
void ReadLine1(const ElementLine& line, ElementSet& set) {
    line.checkLength();
    line.expectBlank(2);
    set.catalogNumber = line.wholeNumber(3, 7, "the catalog number", false);
    const char classification = line.field(8, 8)[0];
    if (classification != 'U' && classification != 'C' && classification != 'S') {
        throw FieldError{8, "the classification is none of U, C and S"};
    }
    set.classification = classification;
    line.expectBlank(9);
    const std::string_view designator = line.field(10, 17);
    // Eight blanks are a valid designator and leave the set's own untouched.
    if (designator != "        ") {
        for (std::size_t i = 0; i < 5; ++i) {
            // The two year digits are required, while the launch number's three columns may hold
            // blanks.
            if (!IsDigit(designator[i]) && !(i >= 2 && designator[i] == ' ')) {
                throw FieldError{10 + i, "the international designator's year and launch "
                                         "number are not digits"};
            }
        }
        std::size_t i = 5;
        while (i < 8 && designator[i] >= 'A' && designator[i] <= 'Z') {
            ++i;
        }
        if (i == 5) {
            throw FieldError{15, "the international designator has no piece letters"};
        }
        // Once the letters end only blanks may follow, so "A B" is refused.
        for (; i < 8; ++i) {
            if (designator[i] != ' ') {
                throw FieldError{10 + i, "the international designator's piece is not letters"};
            }
        }
        std::string trimmed(designator);
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        set.internationalDesignator = trimmed;
    }
    line.expectBlank(18);
    const int twoDigitYear = line.wholeNumber(19, 20, "the epoch year", false);
    // The number reader accepts a leading blank, as in " 7", so the two-digit rule needs its own
    // test.
    if (line.field(19, 19)[0] == ' ') {
        throw FieldError{19, "the epoch year is not two digits"};
    }
    // The format's two digits: 57..99 are the twentieth century.
    set.epochYear = twoDigitYear < 57 ? 2000 + twoDigitYear : 1900 + twoDigitYear;
    set.epochDay = line.decimal(21, 32, 24, "the epoch day", false);
    const int daysInYear = IsLeapYear(set.epochYear) ? 366 : 365;
    // Day 1.0 is 1 January at 0h, so noon on 31 December is 365.5 in a common year and 366.0 is
    // already the next year.
    if (set.epochDay < 1 || set.epochDay >= daysInYear + 1) {
        throw FieldError{21, "the epoch day is not a day of " + std::to_string(set.epochYear)};
    }
    // The day number starts at 1, hence the subtraction: year 1970 with day 1.5 gives 0.5 days, or
    // 43200000 ms.
    set.epochUtcMs =
        (static_cast<double>(DaysFromCivil(set.epochYear, 1, 1)) + (set.epochDay - 1)) * 86400000.0;
    line.expectBlank(33);
    // Both derivatives and the drag term are stored as the line writes them, with no change of
    // unit.
    set.meanMotionDot = line.decimal(34, 43, 35, "the mean motion's first derivative", true);
    line.expectBlank(44);
    set.meanMotionDdot = line.assumedPointExponent(45, "the mean motion's second derivative");
    line.expectBlank(53);
    set.bstar = line.assumedPointExponent(54, "the drag term (B*)");
    line.expectBlank(62);
    set.ephemerisType = line.wholeNumber(63, 63, "the ephemeris type", true);
    line.expectBlank(64);
    set.elementSetNumber = line.wholeNumber(65, 68, "the element set number", true);
    line.checkChecksum();
}

void ReadLine2(const ElementLine& line, ElementSet& set) {
    line.checkLength();
    line.expectBlank(2);
    const int catalogNumber = line.wholeNumber(3, 7, "the catalog number", false);
    // Catches two lines from different sets that each have a valid checksum.
    if (catalogNumber != set.catalogNumber) {
        throw FieldError{3, "the catalog number " + std::to_string(catalogNumber) +
                                " differs from line 1's " + std::to_string(set.catalogNumber)};
    }
    line.expectBlank(8);
    set.inclinationDeg = line.angle(9, "the inclination", 180);
    line.expectBlank(17);
    set.raanDeg = line.angle(18, "the right ascension of the ascending node", 360);
    line.expectBlank(26);
    const std::string_view eccentricity = line.field(27, 33);
    // The point is assumed before the first digit, so "0006703" is 0.0006703 and the result stays
    // below 1.
    set.eccentricity = 0;
    double scale = 1;
    for (std::size_t i = 0; i < eccentricity.size(); ++i) {
        if (!IsDigit(eccentricity[i])) {
            throw FieldError{27 + i, "the eccentricity is not seven digits"};
        }
        scale /= 10;
        set.eccentricity += (eccentricity[i] - '0') * scale;
    }
    line.expectBlank(34);
    set.argPerigeeDeg = line.angle(35, "the argument of perigee", 360);
    line.expectBlank(43);
    set.meanAnomalyDeg = line.angle(44, "the mean anomaly", 360);
    line.expectBlank(52);
    set.meanMotionRevPerDay = line.decimal(53, 63, 55, "the mean motion", false);
    // No sign is accepted above, so what is refused here is zero, "00.00000000".
    if (!(set.meanMotionRevPerDay > 0)) {
        throw FieldError{53, "the mean motion is not above 0"};
    }
    set.revolutionNumber = line.wholeNumber(64, 68, "the revolution number", true);
    line.checkChecksum();
}

bool StartsLine(std::string_view line, char number) {
    return line.size() >= 2 && line[0] == number && line[1] == ' ';
}

std::string_view TrimEnd(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Labels refusals, so it must work on broken lines: it answers nullopt instead of throwing, and
// the callers turn that into -1.
std::optional<int> CatalogNumberOf(std::string_view line) {
    if (line.size() < 7) {
        return std::nullopt;
    }
    int value = 0;
    bool any = false;
    for (char c : line.substr(2, 5)) {
        if (c == ' ' && !any) {
            continue;
        }
        if (!IsDigit(c)) {
            return std::nullopt;
        }
        any = true;
        value = value * 10 + (c - '0');
    }
    return any ? std::optional(value) : std::nullopt;
}

} // namespace

std::string ElementSetRefusal::text() const {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
}

// The sum stops before column 69, leaving out the checksum digit itself. A minus counts 1;
// letters, blanks, points and plus signs count 0.
int ElementLineChecksum(std::string_view line) {
    int sum = 0;
    for (char c : line.substr(0, kLineLength - 1)) {
        if (IsDigit(c)) {
            sum += c - '0';
        } else if (c == '-') {
            sum += 1;
        }
    }
    return sum % 10;
}

ElementSetsRead ReadElementSets(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Blank lines are kept, so that index + 1 remains the line number in the text.
        lines.push_back(line);
    }
    ElementSetsRead read;
    std::string_view name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = TrimEnd(lines[i]);
        const int lineNumber = static_cast<int>(i) + 1;
        if (line.empty()) {
            continue;
        }
        if (StartsLine(line, '2')) {
            read.refusals.push_back({lineNumber, 1, "line 2 of a set without its line 1",
                                     CatalogNumberOf(line).value_or(-1)});
            name = {};
            continue;
        }
        if (!StartsLine(line, '1')) {
            name = line.starts_with("0 ") ? line.substr(2) : line;
            continue;
        }
        ElementSet set;
        set.name = std::string(name);
        set.firstLine = lineNumber;
        name = {};
        std::size_t next = i + 1;
        while (next < lines.size() && TrimEnd(lines[next]).empty()) {
            ++next;
        }
        int failedLine = lineNumber;
        try {
            ReadLine1(ElementLine(lines[i], "line 1"), set);
            if (next == lines.size() || !StartsLine(TrimEnd(lines[next]), '2')) {
                throw FieldError{1, "line 1 of a set is not followed by its line 2"};
            }
            failedLine = static_cast<int>(next) + 1;
            ReadLine2(ElementLine(lines[next], "line 2"), set);
            // Both lines passed checkLength, so these are exactly 69 characters, copied without
            // trailing blanks.
            set.line1 = std::string(lines[i].substr(0, kLineLength));
            set.line2 = std::string(lines[next].substr(0, kLineLength));
            read.sets.push_back(std::move(set));
        } catch (const FieldError& error) {
            read.refusals.push_back({failedLine, static_cast<int>(error.column), error.reason,
                                     CatalogNumberOf(line).value_or(-1)});
        }
        if (next < lines.size() && StartsLine(TrimEnd(lines[next]), '2')) {
            i = next;
        }
    }
    return read;
}

} // namespace orvanta::orbit
