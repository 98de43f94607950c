#include "uplink/sids_request.h"
#include "uplink/sids_sender.h"

#include "support/event_wait.h"
#include "support/http_stand_in.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

// A body the DB takes, with the field name given value, or left out without one.
QByteArray BodyWith(const std::string& name, const std::optional<std::string>& value) {
    // Plain values, in the order in which they are sent; they are encoded below.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"noradID", "50466"},
        {"source", "PA3XYZ"},
        {"timestamp", "2026-01-15T08:00:00.123Z"},
        {"frame", "01AB"},
        {"locator", "longLat"},
        {"longitude", "4.97000E"},
        {"latitude", "51.10000N"},
        {"version", "orvanta-0.3"},
    };
    std::string body;
    for (const auto& [field, text] : fields) {
        // A name that matches no field, such as the empty one, leaves the whole body as it is.
        if (field == name && !value) {
            continue;
        }
        body += (body.empty() ? "" : "&") + field + "=";
        // Encoding keeps a test value intact on its way: the plus in an offset of +01:00 goes out
        // as %2B, where a bare plus would be read as a blank.
        AppendFormEncoded(body, field == name ? *value : text);
    }
    return QByteArray::fromStdString(body);
}

// Repeats the text n times; for a two-byte character that makes n characters but 2n bytes.
std::string Times(int n, const std::string& text) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += text;
    }
    return out;
}

TEST(SatnogsDbStandIn, RefusesTheFieldsThatTheDbRefuses) {
    struct Case {
        const char* what;
        std::string field;
        std::optional<std::string> value;
        // The field refused; empty when the body is taken.
        const char* refused;
    };
    // The pairs show where each limit lies. 45 two-byte characters are 90 bytes and pass, so the
    // limit of 45 counts characters, not bytes. 45 letters with three blanks around them pass as
    // well, so blanks are trimmed before counting. A source of blanks alone is refused like a
    // missing one.
    const Case cases[] = {
        {"every field as we send it", "", "", ""},
        {"a decimal comma", "latitude", "51,10000N", "latitude"},
        {"a decimal comma in the longitude", "longitude", "4,97000E", "longitude"},
        {"no latitude", "latitude", std::nullopt, "latitude"},
        {"an empty latitude", "latitude", "", "latitude"},
        {"a hemisphere alone", "latitude", "N", "latitude"},
        {"two hemisphere letters", "latitude", "51.1NN", "latitude"},
        {"a latitude's letter on the longitude", "longitude", "4.97N", "longitude"},
        {"no hemisphere", "latitude", "51.1", ""},
        {"a sign, an exponent and blanks, as Python reads a float", "longitude", " -4.97e0 W", ""},
        {"no source", "source", std::nullopt, "source"},
        {"a blank source", "source", "   ", "source"},
        {"46 characters", "source", Times(46, "A"), "source"},
        {"46 two-byte characters", "source", Times(46, "\xC3\x84"), "source"},
        {"45 two-byte characters", "source", Times(45, "\xC3\x84"), ""},
        {"45 characters and blanks around", "source", "  " + Times(45, "A") + " ", ""},
        {"a NORAD ID with a letter", "noradID", "50466a", "noradID"},
        {"a fractional NORAD ID", "noradID", "50466.5", "noradID"},
        {"no NORAD ID", "noradID", std::nullopt, "noradID"},
        {"no frame", "frame", std::nullopt, "frame"},
        {"an empty frame", "frame", "", "frame"},
        {"an odd number of digits", "frame", "01A", "frame"},
        {"no hexadecimal digit", "frame", "0G", "frame"},
        {"lower-case digits", "frame", "01ab", ""},
        {"a blank for the T", "timestamp", "2026-01-15 08:00:00.123Z", "timestamp"},
        {"a day that does not exist", "timestamp", "2026-02-30T08:00:00Z", "timestamp"},
        {"no seconds", "timestamp", "2026-01-15T08:00Z", "timestamp"},
        {"milliseconds since 1970", "timestamp", "1768464000123", "timestamp"},
        {"an offset and no fraction", "timestamp", "2026-01-15T09:00:00+01:00", ""},
    };
    for (const Case& c : cases) {
        // The name of the case is printed on failure, since many cases share the same field.
        EXPECT_EQ(test::SatnogsDbRefusal(BodyWith(c.field, c.value)), c.refused) << c.what;
    }
}

// As the DB answered a German station: 400 and nothing to say why. The refused request still
// counts for the numbers that the scripted answers go by.
TEST(SatnogsDbStandIn, ARefusedBodyGets400AndNothingElseAndIsNotStored) {
    test::HttpStandIn server;
    ASSERT_TRUE(server.listen());
    std::vector<int> answered;
    // Notes the number of each request that reaches the callback. The default HttpAnswer lets the
    // body be stored.
    server.answer = [&](const test::HttpRequest&, int n) {
        answered.push_back(n);
        return test::HttpAnswer{};
    };
    SidsSender sender(server.url());
    std::vector<SidsReply> replies;
    QObject::connect(&sender, &SidsSender::answered,
                     [&](const SidsReply& reply) { replies.push_back(reply); });

    // The second post waits until the first is answered, so the replies and request numbers come
    // in a known order.
    sender.post(BodyWith("latitude", "51,10000N"));
    ASSERT_TRUE(test::WaitFor([&] { return replies.size() == 1; }));
    EXPECT_EQ(replies[0].answer, SidsAnswer::Refused);
    EXPECT_EQ(replies[0].status, 400);
    // The reply carries no reason, so the sender has nothing but the status to go by.
    EXPECT_EQ(replies[0].body, QByteArray());
    sender.post(BodyWith("", ""));
    ASSERT_TRUE(test::WaitFor([&] { return replies.size() == 2; }));
    EXPECT_EQ(replies[1].answer, SidsAnswer::Stored);
    // Both requests are recorded, while the stored list below holds just the good one.
    EXPECT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.stored, std::vector<QByteArray>{BodyWith("", "")});
    // The refused request was number 0 and did not reach the callback; the good one arrives as
    // number 1.
    EXPECT_EQ(answered, std::vector<int>{1});
}

} // namespace
} // namespace orvanta
