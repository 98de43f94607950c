#include "uplink/sids_sender.h"

#include "support/event_wait.h"
#include "support/self_signed_server.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

// Certificates are verified: a server whose certificate nothing vouches for gets no request.
TEST(SidsHttps, ASelfSignedServerGetsNoRequestAndTheErrorNamesTheCertificate) {
    if (!QSslSocket::supportsSsl()) {
        GTEST_SKIP() << "no TLS backend";
    }
    test::SelfSignedServer server;
    ASSERT_TRUE(server.listen());

    SidsSender sender(QUrl(QString("https://127.0.0.1:%1/api/telemetry/").arg(server.port())));
    std::vector<SidsReply> replies;
    QObject::connect(&sender, &SidsSender::answered,
                     [&](const SidsReply& reply) { replies.push_back(reply); });
    sender.post("noradID=50466");
    ASSERT_TRUE(test::WaitFor([&] { return !replies.empty(); }));
    EXPECT_GE(server.handshakes, 1);
    // Only a finished handshake hands on a connection that could carry a request.
    EXPECT_EQ(server.connections, 0);
    EXPECT_TRUE(replies.front().what.contains("certificate", Qt::CaseInsensitive))
        << replies.front().what.toStdString();
    // Tried again later: the certificate may be renewed.
    EXPECT_EQ(replies.front().answer, SidsAnswer::Failed);
    EXPECT_EQ(replies.front().status, 0);
}

} // namespace
} // namespace orvanta
