/*
 * Gathers line protocol text into requests for an InfluxWriter, waits for the server's answers and
 * prints the outcome. Text passed to add() collects in a batch that send() hands over once it is
 * large enough; finish() sends the remainder and waits without a time limit. The waits run nested
 * event loops, so other Qt events are handled meanwhile.
 */
#include "station/influx_upload.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace orvanta {
namespace {

std::string Points(long long n) {
    return std::to_string(n) + (n == 1 ? " point" : " points");
}

} // namespace

void ReportInfluxTo(InfluxWriter& writer, std::ostream& err) {
    // The lambda holds err by reference and the connection lasts as long as the writer, so err
    // must outlive its last report.
    QObject::connect(&writer, &InfluxWriter::report, [&err](const QString& text) {
        err << "orvanta-decode: " << text.toStdString() << "\n";
    });
}

bool WaitForInflux(InfluxWriter& writer, int timeoutMs) {
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    while (!writer.idle() && !writer.gaveUp() && !deadline.hasExpired()) {
        QEventLoop loop;
        QObject::connect(&writer, &InfluxWriter::progressed, &loop, &QEventLoop::quit);
        // Armed again on every pass with the time left, so repeated progress cannot stretch the
        // total wait beyond timeoutMs.
        if (timeoutMs >= 0) {
            QTimer::singleShot(std::max<qint64>(deadline.remainingTime(), 0), &loop,
                               &QEventLoop::quit);
        }
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return writer.idle();
}

bool PrintInfluxSummary(const InfluxWriter& writer, std::ostream& err) {
    const std::string server = writer.target().url.toString().toStdString();
    err << Points(writer.writtenPoints()) << " written to InfluxDB at " << server << "\n";
    if (writer.refusedPoints() > 0) {
        err << "orvanta-decode: " << Points(writer.refusedPoints()) << " refused by " << server
            << "\n";
    }
    // Points still waiting count as lost: 2 dropped and 3 waiting print "5 points".
    const long long lost = writer.droppedPoints() + writer.waitingPoints();
    if (lost > 0) {
        err << "orvanta-decode: " << Points(lost) << " not written to " << server
            << "; loading the day logs with --influx-url writes them\n";
    }
    return writer.refusedPoints() == 0 && lost == 0;
}

bool InfluxFileUpload::add(std::string_view lines) {
    batch_.append(lines);
    points_ += std::count(lines.begin(), lines.end(), '\n');
    // Below the threshold the writer is not asked, so a give-up shows only when a batch fills.
    return batch_.size() < InfluxWriter::kRequestBytes || send();
}

bool InfluxFileUpload::send() {
    writer_.write(std::move(batch_), points_);
    // A moved-from string has unspecified content, so it is emptied before reuse.
    batch_.clear();
    points_ = 0;
    // A few requests ahead: the next is ready when one comes back, and no more waits.
    while (writer_.waitingBytes() > 3 * InfluxWriter::kRequestBytes && !writer_.gaveUp()) {
        QEventLoop loop;
        QObject::connect(&writer_, &InfluxWriter::progressed, &loop, &QEventLoop::quit);
        loop.exec();
        // Outside any event loop of the application's, the answered requests would wait for
        // one to be deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return !writer_.gaveUp();
}

bool InfluxFileUpload::finish() {
    if (!batch_.empty()) {
        // The result can be ignored: the wait below checks gaveUp() itself.
        send();
    }
    return WaitForInflux(writer_, -1);
}

} // namespace orvanta
