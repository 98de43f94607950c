#include "uplink/sids_day_logs.h"

#include "intake/kiss.h"
#include "intake/kiss_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvanta {
namespace {

QString SystemError(int reason) {
    return QString::fromLocal8Bit(std::strerror(reason));
}

void SetError(QString* error, const QString& text) {
    if (error != nullptr) {
        *error = text;
    }
}

bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (!(n < 0 && errno == EINTR)) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
    }
    return true;
}

} // namespace

QString SidsCursorPath(const QString& logPath) {
    return logPath + ".sids";
}

std::optional<qint64> ReadSidsCursor(const QString& logPath, QString* error) {
    QFile file(SidsCursorPath(logPath));
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(error, file.fileName() + ": " + file.errorString());
        return std::nullopt;
    }
    const QByteArray text = file.read(4096).trimmed();
    const qsizetype blank = text.lastIndexOf(' ');
    const QByteArray name = text.left(blank);
    const QByteArray number = text.mid(blank + 1);
    qint64 offset = -1;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), offset);
    if (blank < 0 || name != QFile::encodeName(QFileInfo(logPath).fileName()) ||
        ec != std::errc() || end != number.data() + number.size() || offset < 0) {
        SetError(error, file.fileName() + ": not a cursor of this log");
        return std::nullopt;
    }
    return offset;
}

bool WriteSidsCursor(const QString& logPath, qint64 offset, QString* error) {
    const QString path = SidsCursorPath(logPath);
    const QString temporary = path + ".new";
    const QByteArray text =
        QFile::encodeName(QFileInfo(logPath).fileName()) + ' ' + QByteArray::number(offset) + '\n';
    const QByteArray tempName = QFile::encodeName(temporary);
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetError(error, temporary + ": " + SystemError(errno));
        return false;
    }
    // Synced before the rename: after a power cut the name holds the old cursor or the new one.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    const int reason = errno;
    ::close(fd);
    if (!written) {
        ::unlink(tempName.constData());
        SetError(error, temporary + ": " + SystemError(reason));
        return false;
    }
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        SetError(error, path + ": " + SystemError(errno));
        ::unlink(tempName.constData());
        return false;
    }
    return true;
}

bool SidsLogScan::readOn(SidsSelection& selection, std::vector<SidsLogFrame>& out, QString& error) {
    QFile file(path_);
    if (!file.exists()) {
        // Not written yet: the day has had no frame.
        return true;
    }
    if (!file.open(QIODevice::ReadOnly) || !file.seek(scanned_)) {
        error = path_ + ": " + file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    const auto* const base = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // Fed whole, the deframer hands on views into bytes, so each frame's place is known. It
    // starts at a FEND: the closing one of the frame read last.
    KissDeframer deframer;
    qint64 last = -1;
    deframer.feed(std::span(base, static_cast<std::size_t>(bytes.size())),
                  [&](std::span<const std::uint8_t> frame, std::span<const std::uint8_t> raw) {
                      const qint64 end = scanned_ + (raw.data() + raw.size() - base);
                      last = end;
                      if (frame[0] == kTimestampCommand) {
                          ReadKissTimestamp(frame, rx_);
                          return;
                      }
                      const auto body = frame.subspan(1);
                      // A frame with no time before it cannot say when it was received.
                      const std::optional<std::int64_t> when = rx_.utcMs;
                      if (selection.take(body, when.value_or(0)) && when && end > after_) {
                          out.push_back({*when, {body.begin(), body.end()}, end});
                      }
                  });
    if (last >= 0) {
        scanned_ = last;
    }
    return true;
}

SidsFolderLock::SidsFolderLock(const QString& folder) {
    const QByteArray name = QFile::encodeName(QDir(folder).filePath(".sids.lock"));
    fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = QString("cannot open %1: %2").arg(QFile::decodeName(name), SystemError(errno));
        return;
    }
    // Per open file, so two sessions of one process exclude each other too.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(fd_);
        fd_ = -1;
        busy_ = reason == EWOULDBLOCK;
        error_ =
            busy_ ? QString("another session sends the frames of %1").arg(folder)
                  : QString("cannot lock %1: %2").arg(QFile::decodeName(name), SystemError(reason));
    }
}

SidsFolderLock::~SidsFolderLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace orvanta
