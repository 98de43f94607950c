/*
 * Keeps a cursor file beside each KISS day log that says which frames are done, reads the log on
 * for those that are not, and locks the folder for one session. An offset means the same
 * throughout: the place of the FEND that closes a frame, with 0 for the start of the log.
 * ReadSidsCursor() checks a cursor against the log before it is believed, and WriteSidsCursor()
 * replaces it as a whole. SidsLogScan leaves out the frames its cursor, done_, covers and
 * remembers in scanned_ where to read on.
 */
#include "uplink/sids_day_logs.h"

#include "intake/kiss.h"
#include "intake/kiss_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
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

// write() may take only part of the bytes, so the loop goes on from what was taken and repeats a
// call broken off by a signal. A result of 0 sets no errno, so one is set for the caller's
// message.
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

namespace {

// The whole text has to be a number: "12x", "-3", an empty text and a value too large for 64 bits
// are all refused.
std::optional<qint64> Offset(const QByteArray& text) {
    qint64 offset = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), offset);
    if (text.isEmpty() || ec != std::errc() || end != text.data() + text.size() || offset < 0) {
        return std::nullopt;
    }
    return offset;
}

// Every frame ends at a FEND, and no other byte of a log is one; an empty log has its start.
QString UnfitOffset(QFile& log, qint64 size, qint64 offset) {
    if (offset == 0) {
        return {};
    }
    char byte = 0;
    // The closing FEND is itself a byte of the log, so in a log of 300 bytes the last possible
    // offset is 299.
    if (offset >= size) {
        return QString("byte %1 is past the end of %2 (%3 bytes)")
            .arg(offset)
            .arg(QFileInfo(log.fileName()).fileName())
            .arg(size);
    }
    if (!log.seek(offset) || !log.getChar(&byte) || static_cast<std::uint8_t>(byte) != kFend) {
        return QString("byte %1 of %2 is not the end of a frame")
            .arg(offset)
            .arg(QFileInfo(log.fileName()).fileName());
    }
    return {};
}

} // namespace

SidsCursorRead ReadSidsCursor(const QString& logPath) {
    SidsCursorRead read;
    const QString path = SidsCursorPath(logPath);
    const QFileInfo info(path);
    // exists() follows a link, so one that leads nowhere looks absent; the second test keeps it
    // from passing for a missing cursor, and it is reported as not a file.
    if (!info.exists() && !info.isSymLink()) {
        return read;
    }
    // Empties the cursor as well, so that offsets read before the damage was found do not reach
    // the caller.
    const auto damaged = [&](const QString& why) {
        read.state = SidsCursorRead::State::Damaged;
        read.cursor = {};
        read.problem = path + ": " + why;
        return read;
    };
    if (!info.isFile()) {
        read.state = SidsCursorRead::State::NotAFile;
        read.problem = path + (info.isDir() ? ": a folder, not a cursor file" : ": not a file");
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return damaged(file.errorString());
    }
    // A cursor holds a few lines; more is not one.
    const QByteArray text = file.read(65536);
    // The text has to end in a line end, which leaves an empty last part: "a 5\n" splits into two.
    // A file cut off within a line fails here.
    QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 2 || !lines.back().isEmpty()) {
        return damaged("not a cursor of this log");
    }
    lines.removeLast();
    const QByteArray& first = lines.front();
    // The last blank, since the log's name may hold blanks itself.
    const qsizetype blank = first.lastIndexOf(' ');
    const auto offset = Offset(first.mid(blank + 1));
    if (blank < 0 || first.left(blank) != QFile::encodeName(QFileInfo(logPath).fileName()) ||
        !offset) {
        return damaged("not a cursor of this log");
    }
    read.cursor.offset = *offset;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The ends have to rise strictly from the offset on: after offset 100 and "past 150",
        // another 150 is damage. The binary search in readOn() relies on this order.
        const auto end = lines[i].startsWith("past ") ? Offset(lines[i].mid(5)) : std::nullopt;
        const qint64 last = read.cursor.past.empty() ? read.cursor.offset : read.cursor.past.back();
        if (!end || *end <= last) {
            return damaged("not a cursor of this log");
        }
        read.cursor.past.push_back(*end);
    }
    // A log cut, replaced or deleted while its cursor stayed: what the cursor says is done may
    // never have been sent.
    QFile log(logPath);
    // A missing log counts as empty, so only a cursor at 0 with no past ends fits it. An empty log
    // is not opened, and UnfitOffset() returns before it would read one.
    const qint64 size = log.exists() ? log.size() : 0;
    if (size > 0 && !log.open(QIODevice::ReadOnly)) {
        return damaged(logPath + ": " + log.errorString());
    }
    for (const qint64 at : read.cursor.past) {
        if (const QString unfit = UnfitOffset(log, size, at); !unfit.isEmpty()) {
            return damaged(unfit);
        }
    }
    if (const QString unfit = UnfitOffset(log, size, read.cursor.offset); !unfit.isEmpty()) {
        return damaged(unfit);
    }
    read.state = SidsCursorRead::State::Good;
    return read;
}

bool WriteSidsCursor(const QString& logPath, const SidsCursor& cursor, QString* error) {
    const QString path = SidsCursorPath(logPath);
    const QString temporary = path + ".new";
    // With offset 120 and "past 180", the frames up to 120 and the one ending at 180 are done,
    // while those between are still to be sent.
    QByteArray text = QFile::encodeName(QFileInfo(logPath).fileName()) + ' ' +
                      QByteArray::number(cursor.offset) + '\n';
    for (const qint64 end : cursor.past) {
        text += "past " + QByteArray::number(end) + '\n';
    }
    const QByteArray tempName = QFile::encodeName(temporary);
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetError(error, temporary + ": " + SystemError(errno));
        return false;
    }
    // Synced before the rename: after a power cut the name holds the old cursor or the new one.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    // Kept at once, because close() and unlink() may change errno before the message is made.
    const int reason = errno;
    ::close(fd);
    if (!written) {
        ::unlink(tempName.constData());
        SetError(error, temporary + ": " + SystemError(reason));
        return false;
    }
    // The temporary file lies in the same folder, so the rename replaces the old cursor in one
    // step; until then a failure leaves the old one untouched.
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        SetError(error, path + ": " + SystemError(errno));
        ::unlink(tempName.constData());
        return false;
    }
    return true;
}

QString MoveSidsCursorAside(const QString& logPath, QString& error) {
    const QString path = SidsCursorPath(logPath);
    QString aside = path + ".damaged";
    // rename() would overwrite an existing file, so a free name is looked for: ".damaged", then
    // ".damaged-2", ".damaged-3". The link test also finds links that lead nowhere.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n) {
        aside = path + ".damaged-" + QString::number(n);
    }
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        error = QString("cannot move %1 aside: %2").arg(path, SystemError(errno));
        return {};
    }
    return aside;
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
                      // raw points into bytes, which begin at scanned_: with scanned_ at 200 and
                      // raw ending 50 bytes in, the end is 250.
                      const qint64 end = scanned_ + (raw.data() + raw.size() - base);
                      last = end;
                      // A time holds for the frames after it. rx_ is a member, so a time read in
                      // one call still serves frames read in the next.
                      if (frame[0] == kTimestampCommand) {
                          ReadKissTimestamp(frame, rx_);
                          return;
                      }
                      const auto body = frame.subspan(1);
                      // A frame with no time before it cannot say when it was received.
                      const std::optional<std::int64_t> when = rx_.utcMs;
                      // take() stands first so that the selection meets each data frame, even one
                      // that is done or has no time; placed after the other tests, it would be
                      // skipped for those.
                      if (selection.take(body, when.value_or(0)) && when && end > done_.offset &&
                          !std::binary_search(done_.past.begin(), done_.past.end(), end)) {
                          // The body is copied, since the view ends with bytes when this call
                          // returns.
                          out.push_back({*when, {body.begin(), body.end()}, end});
                      }
                  });
    // Moves only to the end of a frame handed on, times included, so a frame still being written
    // is read again from its start next time. With no frame at all the place stays.
    if (last >= 0) {
        scanned_ = last;
    }
    return true;
}

SidsFolderLock::SidsFolderLock(const QString& folder) {
    const QByteArray name = QFile::encodeName(QDir(folder).filePath(".sids.lock"));
    // O_CLOEXEC matters for the lock too: a program started from here would otherwise inherit the
    // descriptor and hold the lock after this object is gone.
    fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = QString("cannot open %1: %2").arg(QFile::decodeName(name), SystemError(errno));
        return;
    }
    // Per open file, so two sessions of one process exclude each other too.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(fd_);
        // Marks the lock as not held, so that the destructor does not close the descriptor a
        // second time.
        fd_ = -1;
        // With LOCK_NB this reason means that someone else holds the lock; other reasons are
        // failures of the lock itself and leave busy_ false.
        busy_ = reason == EWOULDBLOCK;
        error_ =
            busy_ ? QString("another session sends the frames of %1").arg(folder)
                  : QString("cannot lock %1: %2").arg(QFile::decodeName(name), SystemError(reason));
    }
}

SidsFolderLock::~SidsFolderLock() {
    // Closing the descriptor gives up the lock; the file stays in the folder for the next session
    // to open.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace orvanta
