#include "uplink/element_set_fetch.h"

#include "support/event_wait.h"
#include "support/self_signed_server.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvanta {
namespace {

// Certificates are verified: an element set from a server that nothing vouches for is never
// asked for, and the answer says why.
TEST(ElementSetFetch, ASelfSignedServerIsRefused) {
    if (!QSslSocket::supportsSsl()) {
        GTEST_SKIP() << "no TLS backend";
    }
    test::SelfSignedServer server;
    ASSERT_TRUE(server.listen());

    ElementSetFetch fetch;
    std::optional<FetchedElements> answer;
    QObject::connect(&fetch, &ElementSetFetch::finished,
                     [&](const FetchedElements& a) { answer = a; });
    fetch.start(QUrl(QString("https://127.0.0.1:%1/NORAD/elements/gp.php?CATNR=50466&FORMAT=TLE")
                         .arg(server.port())));
    ASSERT_TRUE(test::WaitFor([&] { return answer.has_value(); }));
    EXPECT_GE(server.handshakes, 1);
    EXPECT_EQ(server.connections, 0);
    EXPECT_EQ(answer->httpStatus, 0);
    EXPECT_TRUE(answer->body.isEmpty());
    EXPECT_TRUE(answer->networkError.contains("certificate", Qt::CaseInsensitive))
        << answer->networkError.toStdString();
}

} // namespace
} // namespace orvanta
