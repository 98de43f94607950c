/*
 * Checks the reader of two-line element sets and the history that picks a set for a given time.
 * Bad input is made from one good pair of lines by overwriting columns, with the checksum
 * recomputed unless a test asks otherwise. A set that cannot be read comes back as a refusal with
 * its line, column and reason, while the other sets of the text are still returned. The history
 * tests pass the sets on to ElementHistory, which keeps those of one satellite and reports the
 * ones it cannot use as problems.
 */
#include "orbit/element_sets.h"
#include "orbit/track.h"

#include "orbit/orbit_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta::orbit {
namespace {

// Writes text over a line from a column (from 1) and mends the checksum, so that only the
// field itself is wrong.
std::string Altered(std::string line, std::size_t column, std::string_view text,
                    bool mendChecksum = true) {
    // Columns count from 1 and string positions from 0, so column 69 is line[68]. The text
    // replaces as many characters as it has itself, which keeps later columns in place. The line
    // needs its full 69 characters when the checksum is mended, or the write would fall outside
    // it.
    line.replace(column - 1, text.size(), text);
    if (mendChecksum) {
        line[68] = static_cast<char>('0' + ElementLineChecksum(line));
    }
    return line;
}

TEST(ElementSets, ReadsEveryFieldOfANamedSet) {
    const ElementSetsRead read =
        ReadElementSets("0 XW-3 (CAS-9)\r\n" + test::kXw3Line1 + "\r\n" + test::kXw3Line2);
    // The message is evaluated only when the check fails, so refusals[0] exists whenever it is
    // read.
    ASSERT_TRUE(read.refusals.empty()) << read.refusals[0].text();
    ASSERT_EQ(read.sets.size(), 1u);
    const ElementSet& s = read.sets[0];
    EXPECT_EQ(s.name, "XW-3 (CAS-9)");
    EXPECT_EQ(s.catalogNumber, 50466);
    EXPECT_EQ(s.classification, 'U');
    EXPECT_EQ(s.internationalDesignator, "21131B");
    EXPECT_EQ(s.epochYear, 2026);
    EXPECT_DOUBLE_EQ(s.epochDay, 300.51234567);
    // 2026-10-27 (day 300) 12:17:46.665888 UTC.
    EXPECT_NEAR(s.epochUtcMs, 1793103466665.888, 0.01);
    EXPECT_DOUBLE_EQ(s.meanMotionDot, 0.00000612);
    EXPECT_DOUBLE_EQ(s.meanMotionDdot, 0);
    // The format leaves out the decimal point here and in the eccentricity: the digits 10012 with
    // exponent -3 stand for 0.10012e-3, and 0009123 for 0.0009123.
    EXPECT_DOUBLE_EQ(s.bstar, 0.10012e-3);
    EXPECT_EQ(s.ephemerisType, 0);
    EXPECT_EQ(s.elementSetNumber, 999);
    EXPECT_DOUBLE_EQ(s.inclinationDeg, 98.6123);
    EXPECT_DOUBLE_EQ(s.raanDeg, 250.4567);
    EXPECT_DOUBLE_EQ(s.eccentricity, 0.0009123);
    EXPECT_DOUBLE_EQ(s.argPerigeeDeg, 101.2345);
    EXPECT_DOUBLE_EQ(s.meanAnomalyDeg, 258.9876);
    EXPECT_DOUBLE_EQ(s.meanMotionRevPerDay, 14.33456789);
    EXPECT_EQ(s.revolutionNumber, 2512);
    EXPECT_EQ(s.firstLine, 2);
}

TEST(ElementSets, SignedExponentFieldsAndTwentiethCenturyEpochs) {
    // Year 98 and day 1.5. Day 1.0 is midnight at the start of 1 January, so the epoch is noon,
    // and 98 is read as 1998 where 26 is read as 2026.
    std::string line1 = Altered(test::kXw3Line1, 19, "98001.50000000");
    // Fills columns 34 to 61 in one go: three fields with the blanks in columns 44 and 53 between
    // them. In the last one -23456+1 is -0.23456 times 10, or -2.3456.
    line1 = Altered(line1, 34, "-.00012345 -12345-5 -23456+1");
    const ElementSetsRead read = ReadElementSets(line1 + "\n" + test::kXw3Line2);
    ASSERT_EQ(read.sets.size(), 1u) << read.refusals.at(0).text();
    EXPECT_EQ(read.sets[0].epochYear, 1998);
    EXPECT_NEAR(read.sets[0].epochUtcMs, 883656000000.0, 0.01); // 1998-01-01 12:00
    EXPECT_DOUBLE_EQ(read.sets[0].meanMotionDot, -0.00012345);
    EXPECT_DOUBLE_EQ(read.sets[0].meanMotionDdot, -0.12345e-5);
    EXPECT_DOUBLE_EQ(read.sets[0].bstar, -0.23456e1);
}

TEST(ElementSets, RefusalsNameTheLineTheColumnAndTheReason) {
    struct Case {
        const char* what;
        std::string line1;
        std::string line2;
        int line;
        int column;
        const char* reason;
    };
    const std::string& l1 = test::kXw3Line1;
    const std::string& l2 = test::kXw3Line2;
    // Outside the checksum cases an altered field comes with a mended checksum, or column 69 would
    // be refused in its place. A wrong character is reported at its own column: "4A" from column 5
    // puts the A in column 6, and "0000x612" from column 36 puts the x in column 40. A value out
    // of range is reported where its field starts, such as 9 for the inclination.
    const Case cases[] = {
        {"line 1's checksum", Altered(l1, 69, "3", false), l2, 1, 69,
         "checksum 3 does not match the line's 9"},
        {"line 2's checksum", l1, Altered(l2, 69, "0", false), 2, 69,
         "checksum 0 does not match the line's 7"},
        {"a digit changed keeps the old checksum", l1, Altered(l2, 14, "7", false), 2, 69,
         "does not match"},
        {"a short line", l1.substr(0, 60), l2, 1, 61, "line 1 ends before column 69"},
        {"text after the checksum", l1 + "  x", l2, 1, 72, "text after the checksum"},
        {"a letter in the catalog number", Altered(l1, 5, "4A"), l2, 1, 6,
         "the catalog number is not a whole number"},
        {"the catalog numbers differ", l1, Altered(l2, 3, "50467"), 2, 3,
         "differs from line 1's 50466"},
        {"an unknown classification", Altered(l1, 8, "X"), l2, 1, 8, "classification"},
        {"no blank between fields", Altered(l1, 18, "7"), l2, 1, 18, "a blank is expected"},
        {"a designator without a piece", Altered(l1, 15, "   "), l2, 1, 15, "no piece letters"},
        {"the epoch day 0", Altered(l1, 21, "000.51234567"), l2, 1, 21,
         "the epoch day is not a day of 2026"},
        {"day 366 of a common year", Altered(l1, 21, "366.01234567"), l2, 1, 21,
         "not a day of 2026"},
        {"the epoch's point misplaced", Altered(l1, 21, "3005.1234567"), l2, 1, 24,
         "the epoch day has no decimal point here"},
        {"the derivative's digits", Altered(l1, 36, "0000x612"), l2, 1, 40,
         "the mean motion's first derivative is not a decimal number"},
        {"an exponent without a sign", Altered(l1, 60, "3"), l2, 1, 60,
         "the drag term (B*) has no sign before its exponent"},
        {"a mantissa letter", Altered(l1, 47, "O"), l2, 1, 47,
         "the mean motion's second derivative is not five digits"},
        {"an ephemeris type letter", Altered(l1, 63, "A"), l2, 1, 63,
         "the ephemeris type is not a whole number"},
        {"an inclination over 180", l1, Altered(l2, 9, "198.6123"), 2, 9,
         "the inclination is beyond 180 degrees"},
        {"a node over 360", l1, Altered(l2, 18, "360.4567"), 2, 18, "beyond 360 degrees"},
        {"an eccentricity with a point", l1, Altered(l2, 27, ".009123"), 2, 27,
         "the eccentricity is not seven digits"},
        {"a negative mean anomaly", l1, Altered(l2, 44, "-58.9876"), 2, 44,
         "the mean anomaly is not a decimal number"},
        {"a mean motion of 0", l1, Altered(l2, 53, " 0.00000000"), 2, 53,
         "the mean motion is not above 0"},
        {"line 1 without line 2", l1, "", 1, 1, "not followed by its line 2"},
    };
    for (const Case& c : cases) {
        const ElementSetsRead read = ReadElementSets(c.line1 + "\n" + c.line2 + "\n");
        EXPECT_TRUE(read.sets.empty()) << c.what;
        ASSERT_EQ(read.refusals.size(), 1u) << c.what;
        EXPECT_EQ(read.refusals[0].line, c.line) << c.what;
        EXPECT_EQ(read.refusals[0].column, c.column) << c.what << ": " << read.refusals[0].text();
        EXPECT_NE(read.refusals[0].reason.find(c.reason), std::string::npos)
            << c.what << ": " << read.refusals[0].text();
    }
}

// Every single character changed, in either line, to every character a set may hold: the set
// is refused, unless the change leaves every number as it was (a '+' for a blank sign, a '0'
// for a leading blank).
TEST(ElementSets, NoSingleChangedCharacterAltersANumberUnnoticed) {
    const ElementSet original =
        ReadElementSets(test::kXw3Line1 + "\n" + test::kXw3Line2).sets.at(0);
    // Exact comparison of the doubles works because the same digits read by the same code give the
    // same value. epochUtcMs covers the epoch's year and day together.
    const auto sameValues = [&](const ElementSet& s) {
        // The checksum counts digits and '-' only: the classification and the designator's
        // letters may change unseen, the numbers may not.
        return s.catalogNumber == original.catalogNumber && s.epochUtcMs == original.epochUtcMs &&
               s.meanMotionDot == original.meanMotionDot &&
               s.meanMotionDdot == original.meanMotionDdot && s.bstar == original.bstar &&
               s.ephemerisType == original.ephemerisType &&
               s.elementSetNumber == original.elementSetNumber &&
               s.inclinationDeg == original.inclinationDeg && s.raanDeg == original.raanDeg &&
               s.eccentricity == original.eccentricity &&
               s.argPerigeeDeg == original.argPerigeeDeg &&
               s.meanAnomalyDeg == original.meanAnomalyDeg &&
               s.meanMotionRevPerDay == original.meanMotionRevPerDay &&
               s.revolutionNumber == original.revolutionNumber;
    };
    // One digit put for another shifts the sum by 1 to 9, which the checksum shows. A '-' counts
    // as 1 and a blank as 0, so exchanging '-' with '1' or a blank with '0' leaves the sum as it
    // was; such a change has to be refused by the field's layout or leave the value alone.
    const std::string alphabet = "0123456789 +-.ABCSUZ";
    for (int which = 1; which <= 2; ++which) {
        // All 69 columns are tried, the checksum's own included.
        for (std::size_t i = 0; i < 69; ++i) {
            for (const char c : alphabet) {
                std::string line1 = test::kXw3Line1;
                std::string line2 = test::kXw3Line2;
                std::string& line = which == 1 ? line1 : line2;
                if (line[i] == c) {
                    continue;
                }
                line[i] = c;
                const ElementSetsRead read = ReadElementSets(line1 + "\n" + line2);
                if (!read.sets.empty()) {
                    EXPECT_TRUE(sameValues(read.sets[0]))
                        << "line " << which << ", column " << i + 1 << " as '" << c << "'";
                }
            }
        }
    }
}

// A file of many sets: each one read or refused by itself, at its own lines.
TEST(ElementSets, AFileOfSeveralSetsKeepsTheGoodOnes) {
    // The number is changed in both lines, since a pair whose catalog numbers differ is refused.
    // The designator is padded to its eight columns, 10 to 17, so that it covers the old one
    // completely.
    const std::string other1 = Altered(Altered(test::kXw3Line1, 3, "25544"), 10, "98067A  ");
    const std::string other2 = Altered(test::kXw3Line2, 3, "25544");
    const std::string text = "ISS (ZARYA)\n" + other1 + "\n" + other2 + "\n\n" + "XW-3\n" +
                             Altered(test::kXw3Line1, 69, "0", false) + "\n" + test::kXw3Line2 +
                             "\n" + test::kXw3Line2 + "\n" + "CAS-9\n" + test::kXw3Line1 + "\n" +
                             test::kXw3Line2 + "\n";
    const ElementSetsRead read = ReadElementSets(text);
    ASSERT_EQ(read.sets.size(), 2u);
    EXPECT_EQ(read.sets[0].catalogNumber, 25544);
    EXPECT_EQ(read.sets[0].name, "ISS (ZARYA)");
    EXPECT_EQ(read.sets[0].firstLine, 2);
    EXPECT_EQ(read.sets[1].name, "CAS-9");
    EXPECT_EQ(read.sets[1].firstLine, 10);
    ASSERT_EQ(read.refusals.size(), 2u);
    EXPECT_EQ(read.refusals[0].text(), "line 6, column 69: checksum 0 does not match the line's 9");
    EXPECT_EQ(read.refusals[0].catalogNumber, 50466);
    EXPECT_EQ(read.refusals[1].text(), "line 8, column 1: line 2 of a set without its line 1");
}

// Each time takes the set whose epoch is nearest, other satellites' sets being skipped.
TEST(ElementHistory, TheNearestEpochWins) {
    // The day starts at column 21 and leaves the year in columns 19 and 20 alone. Each Altered
    // mends the checksum again, so the outer call leaves it right for both changes.
    const auto setAt = [](std::string_view day, std::string_view number) {
        return Altered(Altered(test::kXw3Line1, 21, day), 3, number) + "\n" +
               Altered(test::kXw3Line2, 3, number) + "\n";
    };
    // Out of order on purpose, one of another satellite between.
    const std::string text = setAt("310.00000000", "50466") + setAt("300.00000000", "50466") +
                             setAt("304.00000000", "25544") + setAt("305.00000000", "50466");
    std::vector<std::string> problems;
    const ElementHistory history =
        ElementHistory::FromSets(ReadElementSets(text).sets, kXw3CatalogNumber, problems);
    EXPECT_TRUE(problems.empty());
    // Four sets went in. The one of 25544 is left out without being noted as a problem.
    ASSERT_EQ(history.tracks().size(), 3u);
    const double day = 86400000.0;
    // Day 310 stands first in the text, yet the first track is day 300: the tracks are in order of
    // their epochs.
    const double day300 = history.tracks()[0].elements().epochUtcMs;
    struct Case {
        double at;
        double epoch;
    };
    // With epochs at days 300, 305 and 310 the choice changes at 2.5 and 7.5 days after the first,
    // and the cases stand 0.1 day to either side. At 2.4 and 2.6 days the other satellite's day
    // 304 would be nearer, 1.6 and 1.4 days away, so it must not be chosen. Before the first epoch
    // and after the last, the set at that end is used.
    const Case cases[] = {
        {day300 - 30 * day, day300},
        {day300 + 2.4 * day, day300},
        {day300 + 2.6 * day, day300 + 5 * day},
        {day300 + 7.4 * day, day300 + 5 * day},
        {day300 + 7.6 * day, day300 + 10 * day},
        {day300 + 40 * day, day300 + 10 * day},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(history.nearest(c.at).elements().epochUtcMs, c.epoch, 1)
            << (c.at - day300) / day << " days after the first epoch";
    }
}

TEST(ElementHistory, ADeepSpaceSetIsRefusedWithItsLine) {
    // About 2 revolutions a day is a period near 718 minutes, well over the 225 minutes from which
    // SGP4 treats an orbit as deep space. The line itself is well formed, so the reader accepts it
    // and the refusal comes from FromSets.
    const std::string deep = Altered(test::kXw3Line2, 53, " 2.00562768");
    std::vector<std::string> problems;
    const ElementHistory history = ElementHistory::FromSets(
        ReadElementSets("\n" + test::kXw3Line1 + "\n" + deep).sets, kXw3CatalogNumber, problems);
    EXPECT_TRUE(history.empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].starts_with("line 2: a deep-space element set")) << problems[0];
}

} // namespace
} // namespace orvanta::orbit
