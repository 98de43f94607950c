#include "intake/day_log.h"

#include "intake/kiss.h"
#include "intake/kiss_log.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvanta {
namespace {

QString PathIn(const QString& folder, std::int64_t utcMs) {
    return QDir(folder).filePath(QString::fromStdString(DayLogFileName(utcMs)));
}

QString SystemError(int reason) { return QString::fromLocal8Bit(std::strerror(reason)); }

QByteArray Block(std::int64_t utcMs, std::span<const RawFrame> frames) {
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
        const qsizetype start = block.size();
        block.append(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size()));
        // An escaped first byte unescapes to FEND or FESC, so only a plain 0x09 would read back
        // as a timestamp record and take the place of the log's own time.
        if (!f.empty() && f[0] == kTimestampCommand) {
            block[start] = 0x00;
        }
        block.append(static_cast<char>(kFend));
    }
    return block;
}

// A descriptor closed on every way out.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

struct BlockWrite {
    bool ok = false;
    // With the FEND that closed a cut frame.
    qint64 written = 0;
    bool closedCutFrame = false;
    QString error;
};

BlockWrite WriteBlock(const QString& path, const QByteArray& block) {
    BlockWrite w;
    const QByteArray name = QFile::encodeName(path);
    const OpenFile file(::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (file.fd() < 0) {
        w.error = SystemError(errno);
        return w;
    }
    // The window and orvanta-decode --listen may log to one folder: the lock keeps their
    // appends apart, so the size measured here is the size that a rollback goes back to.
    while (::flock(file.fd(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            w.error = SystemError(errno);
            return w;
        }
    }
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) {
        w.error = SystemError(errno);
        return w;
    }
    const off_t before = info.st_size;
    QByteArray bytes;
    const QByteArray* out = &block;
    if (S_ISREG(info.st_mode) && before > 0) {
        char last = 0;
        if (::pread(file.fd(), &last, 1, before - 1) != 1) {
            w.error = SystemError(errno);
            return w;
        }
        // A kill during a write leaves a cut frame; a FEND ends it, so that only it is lost.
        if (static_cast<std::uint8_t>(last) != kFend) {
            bytes.reserve(block.size() + 1);
            bytes.append(static_cast<char>(kFend));
            bytes.append(block);
            out = &bytes;
            w.closedCutFrame = true;
        }
    }

    qint64 done = 0;
    while (done < out->size()) {
        const ssize_t n = ::write(file.fd(), out->constData() + done,
                                  static_cast<std::size_t>(out->size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // No byte taken and no reason given: take it as a full disk.
        w.error = SystemError(n < 0 ? errno : ENOSPC);
        break;
    }
    if (done == out->size()) {
        w.ok = true;
        w.written = done;
        return w;
    }
    if (done > 0) {
        // Only this write's bytes go: a writer that ignored the lock may have appended too.
        struct stat now {};
        if (::fstat(file.fd(), &now) != 0 || now.st_size != before + done) {
            w.error += QString("; left %1 bytes of the cut write, the file changed meanwhile")
                           .arg(done);
        } else if (::ftruncate(file.fd(), before) != 0) {
            w.error += QString("; could not take the file back to %1 bytes: %2")
                           .arg(static_cast<qint64>(before))
                           .arg(SystemError(errno));
        }
    }
    return w;
}

QString Frames(qint64 n) { return QString(n == 1 ? "%1 frame" : "%1 frames").arg(n); }

} // namespace

QString DayLogStatusText(const DayLogResult& result) {
    const QString path = QDir::toNativeSeparators(result.path);
    QStringList parts;
    if (!result.ok) {
        parts << QString("cannot write %1: %2").arg(path, result.error);
        if (result.waitingFrames > 0) {
            parts << Frames(result.waitingFrames) + " waiting";
        }
    } else if (result.resumedFrames > 0 || result.droppedFrames > 0) {
        parts << QString("resumed, %1 waiting %2 written")
                     .arg(result.resumedFrames)
                     .arg(result.resumedFrames == 1 ? "frame" : "frames");
    }
    if (result.droppedFrames > 0) {
        parts << Frames(result.droppedFrames) + " dropped: the log queue was full";
    }
    if (result.ok && (result.bytesWritten > 0 || parts.isEmpty())) {
        parts << QString("%1 bytes has been added to %2").arg(result.frameBytes).arg(path);
    }
    return parts.join("; ");
}

DayLog::DayLog(QString folder, std::size_t queueFrames)
    : folder_(std::move(folder)), queueFrames_(queueFrames) {}

DayLogResult DayLog::append(std::int64_t utcMs, std::span<const RawFrame> frames) {
    DayLogResult result;
    result.path = PathIn(folder_, utcMs);

    bool blocked = false;
    while (!waiting_.empty()) {
        const WaitingRead& read = waiting_.front();
        const QString path = PathIn(folder_, read.utcMs);
        const BlockWrite w = WriteBlock(path, read.block);
        if (!w.ok) {
            // The order of the log is the order of reception: nothing passes a waiting read.
            blocked = true;
            result.path = path;
            result.error = w.error;
            break;
        }
        result.resumedFrames += static_cast<qint64>(read.frames);
        waitingFrames_ -= read.frames;
        waiting_.pop_front();
    }

    if (!frames.empty() && !blocked) {
        const QByteArray block = Block(utcMs, frames);
        const BlockWrite w = WriteBlock(result.path, block);
        if (w.ok) {
            result.ok = true;
            result.bytesWritten = w.written;
            result.frameBytes = static_cast<qint64>(block.size() - kTimestampRecordLength);
        } else {
            blocked = true;
            result.error = w.error;
        }
    }
    if (blocked && !frames.empty()) {
        const std::size_t room = queueFrames_ - std::min(queueFrames_, waitingFrames_);
        // The oldest frames stay: the log keeps its order and has one gap, at the end.
        const std::size_t kept = std::min(room, frames.size());
        dropped_ += static_cast<qint64>(frames.size() - kept);
        if (kept > 0) {
            waiting_.push_back({utcMs, Block(utcMs, frames.first(kept)), kept});
            waitingFrames_ += kept;
        }
    }
    if (!blocked) {
        result.ok = true;
    }
    result.waitingFrames = static_cast<qint64>(waitingFrames_);
    result.droppedFrames = dropped_;
    if (waiting_.empty()) {
        dropped_ = 0;
    }
    return result;
}

} // namespace orvanta
