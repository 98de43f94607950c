/*
 * Checks the text that an upload carries, from single fields to the whole form body.
 * AppendFormEncoded is tried on each byte value, LatitudeText and LongitudeText on degrees around
 * their limits, and SidsRequestBody by way of a SidsSender and a local HTTP server, whose record
 * of the request is compared with the expected bytes. The order of the fields is part of that
 * comparison. The last test changes the process's C locale and expects the body to stay as it was.
 */
#include "uplink/sids_request.h"
#include "uplink/sids_sender.h"

#include "core/value_text.h"

#include "support/event_wait.h"
#include "support/http_stand_in.h"
#include "support/locales.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdio>

#include <vector>

namespace orvanta {
namespace {

TEST(SidsRequest, FieldsAreEncodedAsAnHtmlFormEncodesThem) {
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop. Byte 0 goes in too, which std::string holds like any other character.
    for (int c = 0; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    std::string encoded;
    AppendFormEncoded(encoded, all);
    // Checked against a second reading of the rule, byte by byte.
    std::string expected;
    for (int c = 0; c < 256; ++c) {
        // In the C locale isalnum takes only ASCII letters and digits, so bytes from 0x80 up are
        // expected as escapes.
        const bool plain = std::isalnum(c) != 0 || c == '*' || c == '-' || c == '.' || c == '_';
        // Room for the percent sign, two digits and the closing null.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        // A slash, 0x2F, becomes %2F and a blank becomes a plus, while a star stays as it is.
        expected += plain ? std::string(1, static_cast<char>(c)) : c == ' ' ? "+" : hex;
    }
    EXPECT_EQ(encoded, expected);
}

// Each body as the stand-in receives it, byte for byte.
TEST(SidsRequest, TheServerReceivesEachBodyExactly) {
    struct Case {
        const char* what;
        Station station;
        std::int64_t utcMs;
        std::vector<std::uint8_t> frame;
        const char* version;
        const char* body;
    };
    // The locator cases expect the centre of the square: JO21 starts at 4 E, 51 N and is 2 by 1
    // degrees, so its centre is 5.00000E, 51.50000N. Each finer pair of characters narrows the
    // square and moves the centre. The colons of the timestamp arrive as %3A.
    const Case cases[] = {
        {"milliseconds of 0, north and east",
         {"PA3XYZ", {51.1, 4.97}},
         1768464000000,
         {0x01, 0xAB},
         "0.3",
         "noradID=50466&source=PA3XYZ&timestamp=2026-01-15T08%3A00%3A00.000Z&frame=01AB"
         "&locator=longLat&longitude=4.97000E&latitude=51.10000N&version=orvanta-0.3"},
        {"milliseconds of 999, south and west, a callsign with / and a version with +, KISS "
         "special bytes",
         {"VK2/PA3XYZ", {-33.86785, -151.20732}},
         1767225599999,
         {0xC0, 0xDB, 0x00, 0xFF},
         "0.3+git5",
         "noradID=50466&source=VK2%2FPA3XYZ&timestamp=2025-12-31T23%3A59%3A59.999Z"
         "&frame=C0DB00FF&locator=longLat&longitude=151.20732W&latitude=33.86785S"
         "&version=orvanta-0.3%2Bgit5"},
        {"4-character locator",
         {"PA3XYZ", *MaidenheadCentre("JO21")},
         1768464000123,
         {0x7E},
         "0.3",
         "noradID=50466&source=PA3XYZ&timestamp=2026-01-15T08%3A00%3A00.123Z&frame=7E"
         "&locator=longLat&longitude=5.00000E&latitude=51.50000N&version=orvanta-0.3"},
        {"6-character locator",
         {"PA3XYZ", *MaidenheadCentre("jo21qa")},
         1768464000123,
         {0x7E},
         "0.3",
         "noradID=50466&source=PA3XYZ&timestamp=2026-01-15T08%3A00%3A00.123Z&frame=7E"
         "&locator=longLat&longitude=5.37500E&latitude=51.02083N&version=orvanta-0.3"},
        {"8-character locator",
         {"PA3XYZ", *MaidenheadCentre("JO21QA55")},
         1768464000123,
         {0x7E},
         "0.3",
         "noradID=50466&source=PA3XYZ&timestamp=2026-01-15T08%3A00%3A00.123Z&frame=7E"
         "&locator=longLat&longitude=5.37917E&latitude=51.02292N&version=orvanta-0.3"},
    };
    test::HttpStandIn server;
    ASSERT_TRUE(server.listen());
    SidsSender sender(server.url());
    int stored = 0;
    QObject::connect(&sender, &SidsSender::answered, [&](const SidsReply& reply) {
        EXPECT_EQ(reply.answer, SidsAnswer::Stored);
        ++stored;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count before the post tells this case's answer from those of earlier cases.
        const int before = stored;
        sender.post(
            QByteArray::fromStdString(SidsRequestBody(c.station, c.utcMs, c.frame, c.version)));
        // Once the answer is in, the last request recorded is this case's own, so back() below is
        // the right one.
        ASSERT_TRUE(test::WaitFor([&] { return stored > before; }));
        const test::HttpRequest& r = server.requests.back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/api/telemetry/");
        EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
        EXPECT_EQ(r.body.toStdString(), c.body);
    }
    // One request for each case: nothing was repeated or sent besides.
    EXPECT_EQ(server.requests.size(), std::size(cases));
}

// The DB shows a station beyond -90..90 or at 180 degrees of longitude as unknown.
TEST(SidsRequest, CoordinatesRoundToFiveDecimalsWithinTheRangeTheServerTakes) {
    struct Case {
        double degrees;
        const char* latitude;
        const char* longitude;
    };
    // Rounding can reach the limit, so the result matters and not just the input: 179.999999 would
    // round to 180.00000 and is held at 179.99999, while 89.999999 may become 90.00000. Degrees
    // beyond 90 are held at 90 as a latitude. Negative zero counts as north and east.
    const Case cases[] = {
        {51.145834, "51.14583N", "51.14583E"},    {-4.978127, "4.97813S", "4.97813W"},
        {0.000004, "0.00000N", "0.00000E"},       {-0.0, "0.00000N", "0.00000E"},
        {89.999994, "89.99999N", "89.99999E"},    {89.999999, "90.00000N", "90.00000E"},
        {90, "90.00000N", "90.00000E"},           {-90, "90.00000S", "90.00000W"},
        {90.000001, "90.00000N", "90.00000E"},    {179.99998, "90.00000N", "179.99998E"},
        {179.999994, "90.00000N", "179.99999E"},  {179.999999, "90.00000N", "179.99999E"},
        {-179.999999, "90.00000S", "179.99999W"}, {180, "90.00000N", "179.99999E"},
        {-180, "90.00000S", "179.99999W"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LatitudeText(c.degrees), c.latitude) << c.degrees;
        EXPECT_EQ(LongitudeText(c.degrees), c.longitude) << c.degrees;
    }
}

// A German or Dutch station once sent "51,14583N", which the DB refuses.
TEST(SidsRequest, TheBodyIsTheSameInEveryLocale) {
    test::LocaleFolder locales;
    if (!locales.build("de_DE", "de_DE.UTF-8") || !locales.build("nl_NL", "nl_NL.UTF-8")) {
        GTEST_SKIP() << "localedef or the locale sources (Debian's locales) are missing";
    }
    const test::LocaleScope scope(locales);
    const std::vector<std::uint8_t> frame = {0x01, 0xAB};
    const Station station{"PA3XYZ", {51.145834, -4.978127}};
    // Builds the body anew at each call, so the same input is formatted under whichever locale is
    // set at that moment.
    const auto body = [&] { return SidsRequestBody(station, 1768464000123, frame, "0.3"); };
    const std::string plain = body();
    EXPECT_NE(plain.find("&longitude=4.97813W&latitude=51.14583N&"), std::string::npos) << plain;
    for (const char* locale : {"de_DE.UTF-8", "nl_NL.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        // Shows that the comma is really in force; without it the comparison below would pass and
        // prove nothing.
        ASSERT_EQ(LocaleDecimalSeparator(), ',');
        EXPECT_EQ(body(), plain);
    }
}

} // namespace
} // namespace orvanta
