#include "intake/day_log.h"

#include "intake/kiss.h"
#include "intake/kiss_log.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

namespace orvanta {
namespace {

// One reading of the clock for the file name and the timestamp record alike, so that a record
// stamped just before midnight does not land in the next day's file.
class ClockReading final : public Clock {
public:
    explicit ClockReading(const Clock& clock)
        : ms_(clock.utcMilliseconds()), offset_(clock.utcOffsetMinutes()) {}
    std::int64_t utcMilliseconds() const override { return ms_; }
    int utcOffsetMinutes() const override { return offset_; }

private:
    std::int64_t ms_;
    int offset_;
};

QString PathIn(const QString& folder, const Clock& clock) {
    return QDir(folder).filePath(QString::fromStdString(DayLogFileName(clock)));
}

} // namespace

QString DayLogStatusText(const DayLogResult& result) {
    const QString path = QDir::toNativeSeparators(result.path);
    if (result.ok) {
        return QString("%1 bytes has been added to %2").arg(result.frameBytes).arg(path);
    }
    return QString("cannot write %1: %2").arg(path, result.error);
}

DayLog::DayLog(QString folder, const Clock& clock) : folder_(std::move(folder)), clock_(clock) {}

QString DayLog::currentPath() const {
    return PathIn(folder_, clock_);
}

DayLogResult DayLog::append(SharedState& state, std::span<const RawFrame> frames) {
    DayLogResult result;
    const ClockReading now(clock_);
    result.path = PathIn(folder_, now);
    if (frames.empty()) {
        result.ok = true;
        return result;
    }

    qsizetype size = static_cast<qsizetype>(kTimestampRecordLength);
    for (const RawFrame& f : frames) {
        size += static_cast<qsizetype>(f.size()) + 2;
    }
    QByteArray block;
    block.reserve(size);
    {
        QBuffer buffer(&block);
        buffer.open(QIODevice::WriteOnly);
        WriteKissTimestamp(state, buffer, now);
    }
    for (const RawFrame& f : frames) {
        block.append(static_cast<char>(kFend));
        block.append(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size()));
        block.append(static_cast<char>(kFend));
    }

    // Unbuffered: the block goes to the system in one write, and a failure shows here rather
    // than at close.
    QFile file(result.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        result.error = file.errorString();
        return result;
    }
    const qint64 before = file.size();
    errno = 0;
    const qint64 written = file.write(block);
    if (written != block.size()) {
        // A short write sets no error on the QFile; the system's reason is still in errno.
        const int reason = errno;
        result.error = file.error() != QFileDevice::NoError || reason == 0
                           ? file.errorString()
                           : QString::fromLocal8Bit(std::strerror(reason));
        if (file.size() != before && !file.resize(before)) {
            result.error += QString("; could not take the file back to %1 bytes: %2")
                                .arg(before)
                                .arg(file.errorString());
        }
        return result;
    }
    file.close();
    result.ok = true;
    result.bytesWritten = written;
    result.frameBytes = written - static_cast<qint64>(kTimestampRecordLength);
    return result;
}

} // namespace orvanta
