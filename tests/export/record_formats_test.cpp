/*
 * Checks the JSON lines and the Influx line protocol made from telemetry records, with the CSV as
 * the yardstick: numbers must have the same digits that AppendCsvRecord writes with '.'. Records
 * supplies decoded beacons, CsvFields the expected digits, and the tests cut the produced text
 * apart and compare it channel by channel. Channels 32 to 34 differ, being texts here and 0 in the
 * CSV. A point takes two calls, AppendInfluxPoint and then AppendInfluxTime, which adds the time
 * and the line end; MillisecondIndex supplies the index for records that share a millisecond.
 */
#include "export/record_formats.h"

#include "core/beacon_decoder.h"
#include "core/channel_table.h"
#include "core/channel_value_text.h"
#include "core/value_text.h"
#include "export/csv_export.h"
#include "support/frames.h"
#include "support/locales.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <set>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using test::Beacon;

// Beacons whose bytes reach the channels' extremes and fractions, and the hexadecimal and
// text channels.
std::vector<TelemetryRecord> Records() {
    std::vector<TelemetryRecord> records;
    for (int n = 0; n < 4; ++n) {
        test::Bytes frame = Beacon();
        for (std::size_t i = 16; i < frame.size(); ++i) {
            // Record 0 gets zeros, record 1 gets 0xFF, and records 2 and 3 a pattern that changes
            // from byte to byte: for n = 2 and i = 16 it is 16 * 37 + 2 = 594, of which the mask
            // keeps 82. Bytes 0 to 15 stay as Beacon made them.
            frame[i] = static_cast<std::uint8_t>(n == 0 ? 0 : n == 1 ? 0xFF : (i * 37 + n) & 0xFF);
        }
        ReceptionTime rx;
        rx.text = "2022-01-20 10:00:10.250 UTC";
        // The same instant as the text, in milliseconds since 1970; the JSON test expects both
        // forms.
        rx.utcMs = 1642672810250;
        records.push_back(DecodeBeacon(frame, rx));
    }
    return records;
}

// The CSV's fields of a record with '.', time first.
std::vector<std::string> CsvFields(const TelemetryRecord& record) {
    std::string line;
    AppendCsvRecord(line, record, '.');
    std::vector<std::string> fields;
    // A field counts only once its ';' is found, so whatever follows the last one is left out.
    // Channel ch is at index ch + 1.
    for (std::size_t start = 0, end; (end = line.find(';', start)) != std::string::npos;
         start = end + 1) {
        fields.push_back(line.substr(start, end - start));
    }
    return fields;
}

// For channels 32 to 34 only; any other number would get Ch34Text.
std::string_view TextOf(const TelemetryRecord& r, int ch) {
    return ch == 32 ? r.Ch32Text : ch == 33 ? r.Ch33Text : r.Ch34Text;
}

TEST(ChannelKeys, SnakeCaseOnePerChannelAndListedInTheReadme) {
    const QRegularExpression snake("^[a-z0-9]+(_[a-z0-9]+)*$");
    // Starting with the three keys a JSON record has besides its channels makes a channel key
    // equal to one of them fail as a duplicate.
    std::set<std::string_view> keys = {"time", "time_text", "source"};
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const std::string_view key = ChannelKey(ch);
        EXPECT_TRUE(snake.match(QString::fromUtf8(key.data(), key.size())).hasMatch()) << key;
        EXPECT_TRUE(keys.insert(key).second) << "two fields named " << key;
    }
    EXPECT_EQ(ChannelKey(13), "12v_voltage");
    EXPECT_EQ(ChannelKey(50), "5_3v_voltage");

    // The README's table: | channel | caption | `key` | kind |
    QFile readme(ORVANTA_SAMPLES_DIR "/../README.md");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    // MultilineOption lets ^ and $ match at each line, so rows are found anywhere in the file. A
    // row laid out differently is skipped, and the next row's number then no longer equals
    // expected.
    const QRegularExpression row("^\\| (\\d+) \\| (.+) \\| `([^`]+)` \\| (number|string) \\|$",
                                 QRegularExpression::MultilineOption);
    int expected = 0;
    for (auto it = row.globalMatch(QString::fromUtf8(readme.readAll())); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int ch = m.captured(1).toInt();
        ASSERT_EQ(ch, expected++) << "the rows go by channel";
        ASSERT_LT(ch, kChannelCount);
        EXPECT_EQ(m.captured(2).toStdString(), ChannelCaption(ch));
        EXPECT_EQ(m.captured(3).toStdString(), ChannelKey(ch));
        EXPECT_EQ(m.captured(4), ch >= 32 && ch <= 34 ? "string" : "number") << ch;
    }
    // Catches rows missing at the end of the table, and a pattern that matched nothing, when the
    // loop did not run at all.
    EXPECT_EQ(expected, kChannelCount);
}

TEST(JsonRecord, ValidJsonWithTheKeysInOrderTheCsvDigitsAndTheWindowsTexts) {
    for (const TelemetryRecord& record : Records()) {
        std::string line;
        AppendJsonRecord(line, record, "logs/2022-01-20_xw3.kss");
        ASSERT_EQ(line.back(), '\n');
        // A record is one line, so the only line feed is the last byte; one inside a string would
        // split the record for a reader that goes by lines.
        ASSERT_EQ(line.find('\n'), line.size() - 1);
        QJsonParseError error;
        const QJsonObject json =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        // QJsonObject holds one value per key, so a repeated key would make the count fall short.
        EXPECT_EQ(json.size(), 3 + kChannelCount);
        EXPECT_EQ(json.value("time").toString(), "2022-01-20T10:00:10.250Z");
        EXPECT_EQ(json.value("time_text").toString(), "2022-01-20 10:00:10.250 UTC");
        EXPECT_EQ(json.value("source").toString(), "logs/2022-01-20_xw3.kss");

        const std::vector<std::string> csv = CsvFields(record);
        // Each search begins where the key before ended, so a key out of channel order is not
        // found. The parsed object cannot show this, as QJsonObject sorts its keys.
        std::size_t at = line.find("\"source\":");
        for (int ch = 0; ch < kChannelCount; ++ch) {
            SCOPED_TRACE(ch);
            const std::string key = "\"" + std::string(ChannelKey(ch)) + "\":";
            const std::size_t found = line.find(key, at);
            ASSERT_NE(found, std::string::npos) << "the keys go by channel";
            at = found + key.size();
            const QJsonValue value =
                json.value(QString::fromStdString(std::string(ChannelKey(ch))));
            if (ch >= 32 && ch <= 34) {
                EXPECT_EQ(csv[static_cast<std::size_t>(ch) + 1], "0");
                EXPECT_EQ(value.toString().toStdString(), TextOf(record, ch));
            } else {
                // The digits are compared as text, cut off at the next ',' or '}', because a
                // parsed double would hide a difference such as 12.5 against 12.50.
                const std::string digits = line.substr(at, line.find_first_of(",}", at) - at);
                EXPECT_EQ(digits, csv[static_cast<std::size_t>(ch) + 1]);
                EXPECT_TRUE(value.isDouble());
            }
        }
    }
}

// JSON's number: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool IsJsonNumber(std::string_view t) {
    std::size_t i = 0;
    // Moves i over a run of digits and returns its length, 0 if there is none. It shares i with
    // the code below, so each call goes on where the part before ended.
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            ++i;
        }
        return i - start;
    };
    if (i < t.size() && t[i] == '-') {
        ++i;
    }
    const std::size_t start = i;
    const std::size_t whole = digits();
    // A lone 0 is allowed but no leading zero: "01" has whole = 2 and starts with '0', while "0.5"
    // has whole = 1.
    if (whole == 0 || (whole > 1 && t[start] == '0')) {
        return false;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (digits() == 0) {
            return false;
        }
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    // Leftover characters make it no number: for "1,5" i stops at 1 and the size is 3.
    return i == t.size();
}

TEST(JsonRecord, EveryValueABeaconCanGiveIsAJsonNumber) {
    // The checker is tested first, since one that accepted everything would make the loop below
    // prove nothing.
    for (const char* bad : {".5", "1.", "01", "-", "+1", "1e", "1,5", "&HFF", ""}) {
        EXPECT_FALSE(IsJsonNumber(bad)) << bad;
    }
    test::ForEachAlternatingBeacon([](const test::Bytes& frame) {
        const TelemetryRecord r = DecodeBeacon(frame, {});
        for (int ch = 0; ch < kChannelCount; ++ch) {
            if (ch >= 32 && ch <= 34) {
                continue;
            }
            char text[kMaxValueTextLength];
            const std::size_t n =
                WriteChannelValueText(ch, r.Value[static_cast<std::size_t>(ch)], '.', text);
            const bool number = IsJsonNumber({text, n});
            EXPECT_TRUE(number) << ch << ": " << std::string(text, n);
            // One bad value ends the work on this frame, so it reports a single failure rather
            // than one per channel.
            if (!number) {
                return false;
            }
        }
        return true;
    });
}

TEST(JsonRecord, StringsAreEscapedAndAnUnknownTimeIsNull) {
    struct Case {
        const char* what;
        std::string text;
        // The string as JSON writes it.
        const char* json;
    };
    const Case cases[] = {
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"control characters", std::string("t\tn\nz") + '\0', R"("t\u0009n\u000az\u0000")"},
        {"UTF-8 kept", "Zürich 東", "\"Zürich 東\""},
        {"bytes that are no UTF-8", "\xE9t\xC3\xA9\xED\xA0\x80\xC0\xAF",
         R"("\ufffdté\ufffd\ufffd\ufffd\ufffd\ufffd")"},
    };
    for (const Case& c : cases) {
        // RxUtcMs stays unset, so "time" is null although the record has a time text.
        TelemetryRecord record;
        record.RxTime = c.text;
        std::string line;
        AppendJsonRecord(line, record, c.text);
        EXPECT_TRUE(line.starts_with("{\"time\":null,\"time_text\":" + std::string(c.json) +
                                     ",\"source\":" + c.json + ","))
            << c.what << ": " << line.substr(0, 80);
        QJsonParseError error;
        QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << c.what;
    }
    // Times before 1970 must round down when split: -1 ms is second -1 plus 999 ms, hence
    // 23:59:59.999.
    const std::pair<std::int64_t, const char*> times[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {1642672810250, "2022-01-20T10:00:10.250Z"},
    };
    for (const auto& [ms, iso] : times) {
        TelemetryRecord record;
        record.RxUtcMs = ms;
        std::string line;
        AppendJsonRecord(line, record, "");
        EXPECT_TRUE(line.starts_with("{\"time\":\"" + std::string(iso) + "\","))
            << line.substr(0, 40);
    }
}

// The fields of a point, split at the commas outside quotes.
std::vector<std::string> Fields(std::string_view fields) {
    // Commas separate the fields and do not end them, so the list starts with one empty field and
    // each comma opens another.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const char c = fields[i];
        // Inside quotes a backslash takes the next character along, so an escaped quote does not
        // end the string and a comma after it does not split the field.
        if (quoted && c == '\\') {
            out.back() += fields.substr(i, 2);
            ++i;
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        }
        if (c == ',' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

TEST(InfluxPoint, FloatFieldsWithTheCsvDigitsAndQuotedTexts) {
    for (TelemetryRecord record : Records()) {
        record.Ch32Text = "say \"1\\2\"";
        std::string point;
        AppendInfluxPoint(point, record, "N0CALL\\ 2");
        // The station is passed in already escaped and appears in the point unchanged; the
        // escaping itself is InfluxTagValue's work.
        const std::string_view head = "xw3,station=N0CALL\\ 2 ";
        ASSERT_TRUE(point.starts_with(head)) << point.substr(0, 40);
        const std::string fieldText = point.substr(head.size());
        const std::vector<std::string> fields = Fields(fieldText);
        ASSERT_EQ(fields.size(), static_cast<std::size_t>(kChannelCount));
        const std::vector<std::string> csv = CsvFields(record);
        for (int ch = 0; ch < kChannelCount; ++ch) {
            SCOPED_TRACE(ch);
            const std::string& f = fields[static_cast<std::size_t>(ch)];
            const std::string key = std::string(ChannelKey(ch)) + "=";
            ASSERT_TRUE(f.starts_with(key)) << f;
            const std::string value = f.substr(key.size());
            if (ch == 32) {
                EXPECT_EQ(value, R"("say \"1\\2\"")");
            } else if (ch == 33 || ch == 34) {
                EXPECT_EQ(value, "\"" + std::string(TextOf(record, ch)) + "\"");
            } else {
                // No 'i': an integer field would refuse the first fraction sent to it.
                EXPECT_EQ(value, csv[static_cast<std::size_t>(ch) + 1]);
            }
        }
    }
    std::string bare;
    AppendInfluxPoint(bare, TelemetryRecord(), "");
    EXPECT_TRUE(bare.starts_with("xw3 total_resets=0,")) << "no station, no tag";
}

TEST(InfluxPoint, TagValuesCarryWhatTheProtocolCan) {
    // A line end or tab becomes an escaped space, so \r\t gives two of them. A backslash becomes
    // '/', which keeps one at the end of the value from escaping the separator that follows.
    const std::pair<const char*, const char*> cases[] = {
        {"N0CALL", "N0CALL"},
        {"my station, 2=b", "my\\ station\\,\\ 2\\=b"},
        {"two\nlines\r\tand a tab", "two\\ lines\\ \\ and\\ a\\ tab"},
        {"back\\slash\\", "back/slash/"},
        {"Zürich", "Zürich"},
    };
    for (const auto& [text, tag] : cases) {
        EXPECT_EQ(InfluxTagValue(text), tag) << text;
    }
}

TEST(InfluxPoint, TheTimeIsTheMillisecondAndTheIndexWithinIt) {
    // The number is ms * 1000000 + index, in nanoseconds: -1 and 3 give -1000000 + 3 = -999997, so
    // a higher index is later before 1970 too.
    const std::tuple<std::int64_t, int, const char*> cases[] = {
        {1642672810250, 0, " 1642672810250000000\n"},
        {1642672810250, 2, " 1642672810250000002\n"},
        {0, 1, " 1\n"},
        {-1, 0, " -1000000\n"},
        {-1, 3, " -999997\n"},
    };
    for (const auto& [ms, index, text] : cases) {
        std::string out;
        AppendInfluxTime(out, ms, index);
        EXPECT_EQ(out, text);
    }

    TelemetryRecord record;
    EXPECT_EQ(InfluxMilliseconds(record), std::nullopt) << "no reception time";
    // INT64_MAX / 1000000 is 9223372036854; taking one less leaves room for an index up to 999999
    // on top. The accepted range is symmetric, and one millisecond beyond either end gives no
    // value.
    constexpr std::int64_t kLast = INT64_MAX / 1000000 - 1;
    for (const std::int64_t ms : {std::int64_t{0}, kLast, -kLast, std::int64_t{1642672810250}}) {
        record.RxUtcMs = ms;
        EXPECT_EQ(InfluxMilliseconds(record), ms);
        std::string out;
        AppendInfluxTime(out, ms, 999);
        std::int64_t ns = 0;
        // The text is a blank, the number and a line feed, so the first and last characters are
        // left out. A number too large for 64 bits would show in ec.
        const auto [end, ec] = std::from_chars(out.data() + 1, out.data() + out.size() - 1, ns);
        ASSERT_EQ(ec, std::errc()) << out;
        EXPECT_EQ((ns - 999) % 1000000, 0) << out;
        EXPECT_EQ((ns - 999) / 1000000, ms) << "no overflow: " << out;
    }
    for (const std::int64_t ms : {kLast + 1, -kLast - 1, INT64_MAX, INT64_MIN}) {
        record.RxUtcMs = ms;
        EXPECT_EQ(InfluxMilliseconds(record), std::nullopt) << ms;
    }
}

// Dashboards read '.', whatever separator the user's CSV takes.
TEST(RecordFormats, JsonLinesAndLineProtocolAreTheSameInEveryLocale) {
    test::LocaleFolder locales;
    if (!locales.build("de_DE", "de_DE.UTF-8") || !locales.build("nl_NL", "nl_NL.UTF-8")) {
        GTEST_SKIP() << "localedef or the locale sources (Debian's locales) are missing";
    }
    const test::LocaleScope scope(locales);
    const auto lines = [] {
        std::string out;
        for (const TelemetryRecord& record : Records()) {
            AppendJsonRecord(out, record, "2022-01-20_xw3.kss");
            AppendInfluxPoint(out, record, "PA3XYZ");
            AppendInfluxTime(out, *record.RxUtcMs, 0);
        }
        return out;
    };
    // Made before the loop below changes the locale, as the text both locales must reproduce.
    const std::string plain = lines();
    ASSERT_TRUE(
        QRegularExpression("[:=]-?[0-9]+\\.[0-9]").match(QString::fromStdString(plain)).hasMatch())
        << "fractions to show the separator";
    for (const char* locale : {"de_DE.UTF-8", "nl_NL.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        // Makes sure the comma is really in force; otherwise equal texts would prove nothing.
        ASSERT_EQ(LocaleDecimalSeparator(), ',');
        EXPECT_EQ(lines(), plain);
    }
}

TEST(MillisecondIndex, CountsWithinAMillisecondAndStartsAgainAtTheNext) {
    MillisecondIndex index;
    // The index restarts whenever the millisecond differs from the one just before, even if it
    // came up earlier: the second run of 100 begins at 0 again. Records of one millisecond must
    // therefore come in a single run to get different indexes.
    const std::pair<std::int64_t, int> sequence[] = {
        {100, 0}, {100, 1}, {100, 2}, {101, 0}, {100, 0}, {100, 1}, {-5, 0},
    };
    for (const auto& [ms, expected] : sequence) {
        EXPECT_EQ(index.next(ms), expected) << ms;
    }
    // After resume(7, 3) the next index for millisecond 7 is 3, as if 0 to 2 had been given out
    // already.
    index.resume(7, 3);
    EXPECT_EQ(index.next(7), 3) << "a run that other records began goes on";
    EXPECT_EQ(index.next(8), 0);
}

} // namespace
} // namespace orvanta
