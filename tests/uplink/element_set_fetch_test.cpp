#include "uplink/element_set_fetch.h"

#include "support/event_wait.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>

#include <gtest/gtest.h>

#include <optional>

namespace orvanta {
namespace {

QByteArray Fixture(const char* name) {
    QFile file(QString(ORVANTA_UPLINK_DATA_DIR) + "/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Certificates are verified: an element set from a server that nothing vouches for is never
// asked for, and the answer says why.
TEST(ElementSetFetch, ASelfSignedServerIsRefused) {
    if (!QSslSocket::supportsSsl()) {
        GTEST_SKIP() << "no TLS backend";
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(Fixture("self_signed.crt")));
    tls.setPrivateKey(QSslKey(Fixture("self_signed.key"), QSsl::Rsa));
    ASSERT_FALSE(tls.localCertificate().isNull());
    QSslServer server;
    server.setSslConfiguration(tls);
    int handshakes = 0;
    int connections = 0;
    QObject::connect(&server, &QSslServer::startedEncryptionHandshake, [&] { ++handshakes; });
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&] { ++connections; });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    ElementSetFetch fetch;
    std::optional<FetchedElements> answer;
    QObject::connect(&fetch, &ElementSetFetch::finished,
                     [&](const FetchedElements& a) { answer = a; });
    fetch.start(QUrl(QString("https://127.0.0.1:%1/NORAD/elements/gp.php?CATNR=50466&FORMAT=TLE")
                         .arg(server.serverPort())));
    ASSERT_TRUE(test::WaitFor([&] { return answer.has_value(); }));
    EXPECT_GE(handshakes, 1);
    EXPECT_EQ(connections, 0);
    EXPECT_EQ(answer->httpStatus, 0);
    EXPECT_TRUE(answer->body.isEmpty());
    EXPECT_TRUE(answer->networkError.contains("certificate", Qt::CaseInsensitive))
        << answer->networkError.toStdString();
}

} // namespace
} // namespace orvanta
