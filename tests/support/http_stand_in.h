// A local stand-in for the SatNOGS DB: a QTcpServer that speaks just enough HTTP/1.1, refuses
// the form bodies that the DB refuses, answers the others as the test scripts it and records
// every request.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTime>
#include <QUrl>

#include <functional>
#include <vector>

namespace orvanta::test {

// The fields of a form body as the DB's web framework reads them: '+' is a blank, %XX a byte,
// and a name given twice keeps its last value.
inline QMap<QByteArray, QByteArray> FormFields(const QByteArray& body) {
    const auto decoded = [](QByteArray text) {
        return QByteArray::fromPercentEncoding(text.replace('+', ' '));
    };
    QMap<QByteArray, QByteArray> fields;
    for (const QByteArray& pair : body.split('&')) {
        if (!pair.isEmpty()) {
            const qsizetype eq = pair.indexOf('=');
            fields[decoded(pair.left(eq))] = eq < 0 ? QByteArray() : decoded(pair.mid(eq + 1));
        }
    }
    return fields;
}

// The name of the first field for which the DB answers a form body with 400 and an empty body;
// empty when it takes the body.
inline QByteArray SatnogsDbRefusal(const QByteArray& body) {
    const QMap<QByteArray, QByteArray> fields = FormFields(body);
    const auto matches = [](const char* pattern, const QByteArray& text) {
        return QRegularExpression(QString("\\A(?:%1)\\z").arg(pattern),
                                  QRegularExpression::CaseInsensitiveOption)
            .match(QString::fromUtf8(text))
            .hasMatch();
    };
    // Python's float(): blanks around, a sign, digits with '_' between them, a '.', an
    // exponent, or inf and nan. One hemisphere letter at the end is cut off first.
    const auto degrees = [&](QByteArray text, const char* letters) {
        if (!text.isEmpty() && QByteArray(letters).contains(text.back())) {
            text.chop(1);
        }
        return matches("\\s*[+-]?(?:(?:(?:\\d(?:_?\\d)*)?\\.\\d(?:_?\\d)*|\\d(?:_?\\d)*\\.?)"
                       "(?:e[+-]?\\d(?:_?\\d)*)?|inf|infinity|nan)\\s*",
                       text);
    };
    const QString source = QString::fromUtf8(fields.value("source")).trimmed();
    // The time as ISO 8601 reads it, with a date and time that exist.
    const QRegularExpressionMatch time =
        QRegularExpression("\\A(\\d{4})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)(?:\\.\\d+)?"
                           "(?:Z|[+-]\\d\\d:?\\d\\d)?\\z")
            .match(QString::fromUtf8(fields.value("timestamp")));
    const auto part = [&](int i) { return time.captured(i).toInt(); };
    const QByteArray frame = fields.value("frame");
    if (!matches("\\s*[+-]?\\d+\\s*", fields.value("noradID"))) {
        return "noradID";
    }
    // 45 characters: the DB's limit, counted after the blanks around are cut off.
    if (source.isEmpty() || source.toUcs4().size() > 45) {
        return "source";
    }
    if (!time.hasMatch() || !QDate(part(1), part(2), part(3)).isValid() ||
        !QTime(part(4), part(5), part(6)).isValid()) {
        return "timestamp";
    }
    if (frame.isEmpty() || frame.size() % 2 != 0 || !matches("[0-9a-f]*", frame)) {
        return "frame";
    }
    if (!degrees(fields.value("longitude"), "EW")) {
        return "longitude";
    }
    if (!degrees(fields.value("latitude"), "NS")) {
        return "latitude";
    }
    return {};
}

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QByteArray contentType;
    QByteArray body;
    // Every header, its name in lower case; a name given twice keeps its last value.
    QMap<QByteArray, QByteArray> headers;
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

    // The answer to the n-th request (from 0) of those the DB would take; a whole 201 unless
    // set. n counts the refused ones too.
    std::function<HttpAnswer(const HttpRequest&, int n)> answer;
    // Told of each form POST refused as the DB refuses it: 400 with an empty body.
    std::function<void(const HttpRequest&, int n)> refused;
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
            request.headers[name] = value;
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
        const bool form = request.method == "POST" &&
                          request.contentType.startsWith("application/x-www-form-urlencoded");
        HttpAnswer a;
        if (form && !SatnogsDbRefusal(request.body).isEmpty()) {
            a = {400, {}, {}, HttpAnswer::Kind::Whole};
            if (refused) {
                refused(request, n);
            }
        } else if (answer) {
            a = answer(request, n);
        }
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
