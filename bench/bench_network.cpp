// The network's archive at a mission's scale: 100,000 frames from a stand-in of the SatNOGS DB on
// loopback, which serves prepared cursor pages of 25 from a thread of its own without
// throttling, fetched, stored and decoded by orvanta-decode --fetch-network's own code. The
// figure is the client's time; it must be at most 10 s, and every frame must come out as a
// record and be stored once.
#include "station/fetch_mode.h"

#include "support/http_stand_in.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>

#include <cstdio>
#include <future>
#include <sstream>

namespace {

constexpr int kFrames = 100000;
constexpr int kPageSize = 25;
constexpr double kLimitSeconds = 10;

// Newest first, one frame every 30 s from the satellite's launch, four observers.
std::vector<QByteArray> PreparedPages(quint16 port, std::int64_t& firstUs, std::int64_t& lastUs) {
    const std::int64_t launch = *orvanta::ParseNetworkTime("2021-12-26T00:00:00Z");
    const char* const observers[] = {"KB9JHU-EM69uf", "DL0ABC-JO62qm", "VK2XYZ-QF56od",
                                     "PY2ABC-GG66rn"};
    firstUs = launch;
    // The cast is needed: 99999 steps of 30000000 us are about 3.0e12, far beyond a 32-bit int.
    // The frames span about 34.7 days.
    lastUs = launch + static_cast<std::int64_t>(kFrames - 1) * 30000000;
    const QByteArray query =
        "end=" + QByteArray::fromStdString(orvanta::NetworkTimeText(lastUs)) +
        "&satellite=50466&start=" + QByteArray::fromStdString(orvanta::NetworkTimeText(firstUs));
    std::vector<QByteArray> pages;
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Runs for pages 0 to 3999. Each page links to the next by its cursor, and the last, where
    // 4000 * 25 is no longer below kFrames, says null so that the client stops.
    for (int page = 0; page * kPageSize < kFrames; ++page) {
        QByteArray body = "{\"next\":";
        if ((page + 1) * kPageSize < kFrames) {
            body += "\"http://127.0.0.1:" + QByteArray::number(port) +
                    "/api/telemetry/?cursor=" + QByteArray::number(page + 1) + "&" + query + "\"";
        } else {
            body += "null";
        }
        body += ",\"previous\":null,\"results\":[";
        // Page 1 holds frames 25 to 49; the min keeps a last page from running past kFrames if the
        // count is no multiple of the page size.
        for (int i = page * kPageSize; i < std::min(kFrames, (page + 1) * kPageSize); ++i) {
            const std::int64_t us = lastUs - static_cast<std::int64_t>(i) * 30000000;
            QByteArray frame;
            for (int b = 0; b < 142; ++b) {
                // Frame 1, byte 2 gives 7 + 26 = 33, written as "21". The bytes repeat every 256
                // frames, and with them the observer, so frames 0 and 256 differ in their
                // timestamp and observation but not in their content.
                const int value = (i * 7 + b * 13) & 0xFF;
                frame += kHex[value >> 4];
                frame += kHex[value & 15];
            }
            // The comma goes before every entry but the page's first, as JSON allows none after
            // the last.
            body +=
                (i % kPageSize == 0 ? "" : ",") +
                QByteArray("{\"norad_cat_id\":50466,\"transmitter\":\"KaDx7Y2gdMrGZ9ZS3H3ueK\","
                           "\"app_source\":\"network\",\"decoded\":\"\",\"frame\":\"") +
                frame + "\",\"observer\":\"" + observers[i % 4] + "\",\"timestamp\":\"" +
                QByteArray::fromStdString(orvanta::NetworkTimeText(us)) +
                "\",\"version\":\"\",\"observation_id\":" + QByteArray::number(5000000 + i / 40) +
                ",\"station_id\":" + QByteArray::number(1000 + i % 4) +
                ",\"sat_id\":\"XWHQ-4588-1302-9765-1403\",\"associated_satellites\":[]}";
        }
        pages.push_back(body + "]}");
    }
    return pages;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_network: no temporary folder\n");
        return 1;
    }
    // The two threads wait for each other through these promises: the server reports its port, and
    // only then can the pages be prepared, because their links contain it. The shared future lets
    // each request read the one list without copying it.
    std::promise<quint16> port;
    std::promise<std::vector<QByteArray>> prepared;
    std::shared_future<std::vector<QByteArray>> pages = prepared.get_future().share();
    QEventLoop* serverLoop = nullptr;
    std::promise<void> stopped;
    QThread* server = QThread::create([&] {
        // Created inside the thread's function, so that it is also destroyed there, once the loop
        // has ended.
        orvanta::test::HttpStandIn http;
        http.answer = [&](const orvanta::test::HttpRequest& r, int) {
            const QUrlQuery q(QUrl::fromEncoded(r.path).query());
            const std::vector<QByteArray>& all = pages.get();
            // A first request without a cursor converts to 0, which is the first page.
            const std::size_t page = q.queryItemValue("cursor").toULongLong();
            return orvanta::test::HttpAnswer{200, "Content-Type: application/json\r\n",
                                             page < all.size() ? all[page] : QByteArray("{}"),
                                             orvanta::test::HttpAnswer::Kind::Whole};
        };
        QEventLoop loop;
        // Set before the port is announced: the main thread's get() on the port then guarantees
        // that it sees a valid pointer when it later stops the loop.
        serverLoop = &loop;
        port.set_value(http.listen() ? http.port() : 0);
        loop.exec();
    });
    server->start();
    const quint16 listening = port.get_future().get();
    if (listening == 0) {
        std::fprintf(stderr, "bench_network: the stand-in cannot listen\n");
        return 1;
    }
    std::int64_t firstUs = 0;
    std::int64_t lastUs = 0;
    // This call also fills firstUs and lastUs, so it must come before the setup below reads them.
    prepared.set_value(PreparedPages(listening, firstUs, lastUs));

    orvanta::FetchNetworkSetup setup;
    setup.fromUs = firstUs;
    setup.toUs = lastUs;
    setup.dbUrl = QString("http://127.0.0.1:%1/api/").arg(listening).toStdString();
    setup.folder = dir.filePath("network").toStdString();
    setup.format = orvanta::RecordFormat::Jsonl;
    long long lines = 0;
    std::size_t bytes = 0;
    std::ostringstream err;
    QElapsedTimer timer;
    // Started once the pages are ready, so preparing them is not counted.
    timer.start();
    const int status = orvanta::RunFetchNetwork(
        setup, orvanta::DbToken{"bench-token", "the benchmark"},
        [&](std::string_view text) {
            // Each record is one JSON line, so newlines count records however the text is split
            // between calls.
            lines += std::count(text.begin(), text.end(), '\n');
            bytes += text.size();
            return true;
        },
        err);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    // Queued, so quit runs in the server's own thread. The wait must follow before the delete, as
    // a QThread may not be destroyed while it runs.
    QMetaObject::invokeMethod(serverLoop, "quit", Qt::QueuedConnection);
    server->wait();
    delete server;

    long long stored = 0;
    for (const QString& name : QDir(dir.filePath("network")).entryList(QDir::Files)) {
        QFile file(QDir(dir.filePath("network")).filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            // One line per file is not counted as a frame: 101 lines add 100.
            stored += file.readAll().count('\n') - 1;
        }
    }
    std::printf("%d frames in %d pages fetched, stored and decoded in %.2f s (limit %.0f s): "
                "%lld records, %.1f MB of JSON lines, %lld frames stored\n",
                kFrames, (kFrames + kPageSize - 1) / kPageSize, seconds, kLimitSeconds, lines,
                static_cast<double>(bytes) / 1e6, stored);
    // Completeness is judged before speed; a run that lost frames fails however fast it was.
    if (status != 0 || lines != kFrames || stored != kFrames) {
        std::fprintf(stderr, "bench_network: status %d\n%s", status, err.str().c_str());
        return 1;
    }
    return seconds <= kLimitSeconds ? 0 : 1;
}
