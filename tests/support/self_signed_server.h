// A local HTTPS server whose certificate nothing vouches for: a client that verifies
// certificates must never send it a request. Counts the handshakes begun and the connections
// that got through one, the only ones that could carry a request.
#pragma once

#include <QFile>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QString>

namespace orvanta::test {

class SelfSignedServer {
public:
    SelfSignedServer() {
        const auto fixture = [](const char* name) {
            QFile file(QString(ORVANTA_UPLINK_DATA_DIR) + "/" + name);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(fixture("self_signed.crt")));
        tls.setPrivateKey(QSslKey(fixture("self_signed.key"), QSsl::Rsa));
        ready_ = !tls.localCertificate().isNull() && !tls.privateKey().isNull();
        server.setSslConfiguration(tls);
        QObject::connect(&server, &QSslServer::startedEncryptionHandshake,
                         [this] { ++handshakes; });
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable,
                         [this] { ++connections; });
    }

    // False when the certificate could not be read or no port was free.
    bool listen() { return ready_ && server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return server.serverPort(); }

    QSslServer server;
    int handshakes = 0;
    int connections = 0;

private:
    bool ready_ = false;
};

} // namespace orvanta::test
