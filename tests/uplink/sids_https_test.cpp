#include "uplink/sids_sender.h"

#include "support/event_wait.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

QByteArray Fixture(const char* name) {
    QFile file(QString(ORVANTA_UPLINK_DATA_DIR) + "/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Certificates are verified: a server whose certificate nothing vouches for gets no request.
TEST(SidsHttps, ASelfSignedServerGetsNoRequestAndTheErrorNamesTheCertificate) {
    if (!QSslSocket::supportsSsl()) {
        GTEST_SKIP() << "no TLS backend";
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(Fixture("self_signed.crt")));
    tls.setPrivateKey(QSslKey(Fixture("self_signed.key"), QSsl::Rsa));
    ASSERT_FALSE(tls.localCertificate().isNull());
    ASSERT_FALSE(tls.privateKey().isNull());
    QSslServer server;
    server.setSslConfiguration(tls);
    int handshakes = 0;
    int requests = 0;
    QObject::connect(&server, &QSslServer::startedEncryptionHandshake, [&] { ++handshakes; });
    // Only a finished handshake hands on a connection that could carry a request.
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&] { ++requests; });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    SidsSender sender(
        QUrl(QString("https://127.0.0.1:%1/api/telemetry/").arg(server.serverPort())));
    std::vector<SidsReply> replies;
    QObject::connect(&sender, &SidsSender::answered,
                     [&](const SidsReply& reply) { replies.push_back(reply); });
    sender.post("noradID=50466");
    ASSERT_TRUE(test::WaitFor([&] { return !replies.empty(); }));
    EXPECT_GE(handshakes, 1);
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(replies.front().what.contains("certificate", Qt::CaseInsensitive))
        << replies.front().what.toStdString();
    // Tried again later: the certificate may be renewed.
    EXPECT_EQ(replies.front().answer, SidsAnswer::Failed);
    EXPECT_EQ(replies.front().status, 0);
}

} // namespace
} // namespace orvanta
