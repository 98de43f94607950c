// A local stand-in for the SatNOGS DB: a QTcpServer that speaks just enough HTTP/1.1, answers
// as the test scripts it and records every request.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <vector>

namespace orvanta::test {

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QByteArray contentType;
    QByteArray body;
};

struct HttpAnswer {
    enum class Kind {
        Whole,
        // Accepts the request and never answers.
        Silent,
        // Stores the frame and never answers: the one in flight when a sender dies.
        StoresSilently,
        // Closes after the status line and half the body.
        CutShort,
    };
    int status = 201;
    QByteArray extraHeaders;
    QByteArray body = "{}";
    Kind kind = Kind::Whole;
};

class HttpStandIn : public QObject {
public:
    HttpStandIn() {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    bool listen(quint16 port = 0) {
        return server_.listen(QHostAddress::LocalHost, port) && (port_ = server_.serverPort());
    }
    void close() { server_.close(); }
    quint16 port() const { return port_; }
    QUrl url() const { return QUrl(QString("http://127.0.0.1:%1/api/telemetry/").arg(port_)); }

    // The answer to the n-th request (from 0); a whole 201 unless set.
    std::function<HttpAnswer(const HttpRequest&, int n)> answer;
    std::vector<HttpRequest> requests;
    // The bodies of requests answered with a whole 2xx: what the DB stored.
    std::vector<QByteArray> stored;

private:
    void accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, this,
                             [this, socket] { read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void read(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return;
        }
        HttpRequest request;
        qsizetype length = 0;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name == "content-length") {
                length = value.toLongLong();
            } else if (name == "content-type") {
                request.contentType = value;
            }
        }
        if (buffer.size() < headEnd + 4 + length) {
            return;
        }
        request.body = buffer.mid(headEnd + 4, length);
        buffers_.remove(socket);
        const int n = static_cast<int>(requests.size());
        requests.push_back(request);
        const HttpAnswer a = answer ? answer(request, n) : HttpAnswer{};
        if (a.kind == HttpAnswer::Kind::StoresSilently) {
            stored.push_back(request.body);
        }
        if (a.kind == HttpAnswer::Kind::Silent || a.kind == HttpAnswer::Kind::StoresSilently) {
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " Answer\r\n" +
                         a.extraHeaders + "Content-Length: " + QByteArray::number(a.body.size()) +
                         "\r\nConnection: close\r\n\r\n";
        if (a.kind == HttpAnswer::Kind::CutShort) {
            socket->write(out + a.body.left(a.body.size() / 2));
            socket->flush();
            socket->abort();
            return;
        }
        socket->write(out + a.body);
        socket->disconnectFromHost();
        if (a.status >= 200 && a.status <= 299) {
            stored.push_back(request.body);
        }
    }

    QTcpServer server_;
    quint16 port_ = 0;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

} // namespace orvanta::test
