#include "intake/day_log.h"

#include "intake/kiss.h"
#include "intake/kiss_log.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

namespace orvanta {
namespace {

QString PathIn(const QString& folder, std::int64_t utcMs) {
    return QDir(folder).filePath(QString::fromStdString(DayLogFileName(utcMs)));
}

} // namespace

QString DayLogStatusText(const DayLogResult& result) {
    const QString path = QDir::toNativeSeparators(result.path);
    if (result.ok) {
        return QString("%1 bytes has been added to %2").arg(result.frameBytes).arg(path);
    }
    return QString("cannot write %1: %2").arg(path, result.error);
}

DayLog::DayLog(QString folder) : folder_(std::move(folder)) {}

DayLogResult DayLog::append(std::int64_t utcMs, std::span<const RawFrame> frames) {
    DayLogResult result;
    result.path = PathIn(folder_, utcMs);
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
    const auto stamp = TimestampRecord(utcMs);
    block.append(reinterpret_cast<const char*>(stamp.data()), static_cast<qsizetype>(stamp.size()));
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
