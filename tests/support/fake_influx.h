// An HTTP server on a loopback port that answers as InfluxDB's /write would, from a script of
// answers, and keeps every request it was sent.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <deque>
#include <vector>

namespace orvanta::test {

class FakeInflux : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };
    struct Answer {
        int status = 204;
        QByteArray body;
        // Never answered: the request hangs until the client gives up or goes.
        bool silent = false;
    };

    FakeInflux() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* peer = server_.nextPendingConnection()) {
                peers_.push_back(peer);
                connect(peer, &QTcpSocket::readyRead, this, [this, peer] { read(peer); });
                connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
                connect(peer, &QObject::destroyed, this,
                        [this, peer] {
                            peers_.removeAll(peer);
                            buffers_.remove(peer);
                        });
            }
        });
    }

    ~FakeInflux() override {
        // The sockets must not call back into members that are gone.
        for (QTcpSocket* peer : QList<QTcpSocket*>(peers_)) {
            peer->disconnect(this);
            delete peer;
        }
    }
    FakeInflux(const FakeInflux&) = delete;
    FakeInflux& operator=(const FakeInflux&) = delete;

    // On the port it had before, once it was started.
    bool start() {
        if (!server_.listen(QHostAddress::LocalHost, port_)) {
            return false;
        }
        port_ = server_.serverPort();
        return true;
    }
    // Closes the port and every connection: a server that went away.
    void stop() {
        server_.close();
        for (QTcpSocket* peer : QList<QTcpSocket*>(peers_)) {
            peer->abort();
        }
    }
    quint16 port() const { return port_; }
    QString url() const { return QString("http://127.0.0.1:%1").arg(port_); }

    // Answers for the next requests, in order; after them every request gets `otherwise`.
    void script(std::vector<Answer> answers) {
        for (Answer& a : answers) {
            answers_.push_back(std::move(a));
        }
    }
    Answer otherwise;

    const std::vector<Request>& requests() const { return requests_; }
    void clear() {
        requests_.clear();
        accepted_.clear();
    }
    // The bodies of the requests answered with a 2xx, one after another.
    QByteArray accepted() const { return accepted_; }

private:
    void read(QTcpSocket* peer) {
        QByteArray& buffer = buffers_[peer];
        buffer += peer->readAll();
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                return;
            }
            Request request;
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            const QList<QByteArray> first = lines.front().trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0) {
                    request.headers[lines[i].left(colon).trimmed().toLower()] =
                        lines[i].mid(colon + 1).trimmed();
                }
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (buffer.size() < headEnd + 4 + length) {
                return;
            }
            request.body = buffer.mid(headEnd + 4, length);
            buffer.remove(0, headEnd + 4 + length);
            answer(peer, request);
        }
    }

    void answer(QTcpSocket* peer, const Request& request) {
        requests_.push_back(request);
        Answer a = otherwise;
        if (!answers_.empty()) {
            a = answers_.front();
            answers_.pop_front();
        }
        if (a.silent) {
            return;
        }
        if (a.status >= 200 && a.status < 300) {
            accepted_ += request.body;
        }
        const QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) +
                                 " Answer\r\nContent-Type: application/json\r\nContent-Length: " +
                                 QByteArray::number(a.body.size()) + "\r\n\r\n" + a.body;
        peer->write(reply);
        // Out now: the test may next wait for a process without running the event loop.
        peer->flush();
    }

    QTcpServer server_;
    quint16 port_ = 0;
    QList<QTcpSocket*> peers_;
    QMap<QTcpSocket*, QByteArray> buffers_;
    std::deque<Answer> answers_;
    std::vector<Request> requests_;
    QByteArray accepted_;
};

} // namespace orvanta::test
