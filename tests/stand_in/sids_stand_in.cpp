// The SatNOGS DB's stand-in for scripts/sids-check: the uplink tests' HTTP stand-in as a program
// of its own. It listens on 127.0.0.1, writes its port to PORT_FILE once it does, and appends one
// line per request to RECORD_FILE: "N STATUS METHOD PATH CONTENT-TYPE BODY", N counting from 0.
// A form body that the DB would refuse is answered 400 with an empty body; every other request
// 201 but those named N=STATUS; a 429 or 503 comes with "Retry-After: 1". It runs until it is
// killed; each line is flushed as it is written.
#include "support/http_stand_in.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <map>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    std::map<int, int> answers;
    bool usage = args.size() < 3;
    for (qsizetype i = 3; i < args.size() && !usage; ++i) {
        const QStringList pair = args[i].split('=');
        bool n = false;
        bool status = false;
        if (pair.size() == 2) {
            answers[pair[0].toInt(&n)] = pair[1].toInt(&status);
        }
        usage = !n || !status;
    }
    if (usage) {
        std::fprintf(stderr, "usage: orvanta-sids-stand-in PORT_FILE RECORD_FILE [N=STATUS]...\n");
        return 2;
    }
    QFile record(args[2]);
    if (!record.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "orvanta-sids-stand-in: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    const auto write = [&](const orvanta::test::HttpRequest& r, int n, int status) {
        record.write(QByteArray::number(n) + ' ' + QByteArray::number(status) + ' ' + r.method +
                     ' ' + r.path + ' ' + r.contentType + ' ' + r.body + '\n');
        record.flush();
    };
    orvanta::test::HttpStandIn http;
    http.answer = [&](const orvanta::test::HttpRequest& r, int n) {
        orvanta::test::HttpAnswer a;
        if (const auto it = answers.find(n); it != answers.end()) {
            a.status = it->second;
            if (a.status == 429 || a.status == 503) {
                a.extraHeaders = "Retry-After: 1\r\n";
            }
        }
        write(r, n, a.status);
        return a;
    };
    http.refused = [&](const orvanta::test::HttpRequest& r, int n) { write(r, n, 400); };
    if (!http.listen()) {
        std::fprintf(stderr, "orvanta-sids-stand-in: cannot listen on 127.0.0.1\n");
        return 1;
    }
    // Whole or not at all: the script reads the port as soon as the file is there.
    QSaveFile port(args[1]);
    if (!port.open(QIODevice::WriteOnly) ||
        port.write(QByteArray::number(http.port()) + '\n') < 0 || !port.commit()) {
        std::fprintf(stderr, "orvanta-sids-stand-in: cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    return QCoreApplication::exec();
}
