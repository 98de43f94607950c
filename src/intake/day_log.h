// The day's KISS log of live reception: one file per UTC day, only ever appended to.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <utility>

namespace orvanta {

// The bytes of one received frame between its FENDs, escapes intact.
using RawFrame = std::span<const std::uint8_t>;

struct DayLogResult {
    bool ok = false;
    // What the file grew by for this read: a FEND that closed a cut frame, the timestamp
    // record and the frames with their FENDs.
    qint64 bytesWritten = 0;
    // The frames' share of bytesWritten, the count that the status line reports.
    qint64 frameBytes = 0;
    // The day's file, also when it could not be written; when an earlier read's file failed,
    // that file.
    QString path;
    // Why the file could not be written; empty when ok.
    QString error;
    // Frames of earlier reads that had waited for the log and were written by this call.
    qint64 resumedFrames = 0;
    // Frames still waiting for the log after this call.
    qint64 waitingFrames = 0;
    // Frames lost since the log last took every waiting frame, because the queue was full.
    qint64 droppedFrames = 0;
};

// "N bytes has been added to PATH"; which file could not be written, why, and how many frames
// wait; that logging resumed and how many waiting frames were written; how many were dropped.
QString DayLogStatusText(const DayLogResult& result);

class DayLog {
public:
    // Enough for more than a day of beacons every ten seconds, and for hours of a busy server.
    static constexpr std::size_t kDefaultQueueFrames = 100000;

    // Frames that cannot be written wait in memory, at most queueFrames of them.
    explicit DayLog(QString folder, std::size_t queueFrames = kDefaultQueueFrames);

    // First writes, in order, the reads that wait for the log, each to the file of its own day
    // with its own timestamp record. Then appends to the file of utcMs's UTC day one text
    // timestamp record of utcMs and every frame as FEND, raw bytes, FEND, in one write, and
    // closes the file again. A frame whose command byte would read as a timestamp record is
    // written with command byte 0x00. While the file is open, other DayLogs (in this process or
    // another) wait for it. A file that ends inside a frame, cut by a kill, is closed off with a
    // FEND first. A failed write takes back only the bytes it wrote, and the read waits for the
    // next call. An empty list only writes what waits.
    DayLogResult append(std::int64_t utcMs, std::span<const RawFrame> frames);

    const QString& folder() const { return folder_; }
    void setFolder(QString folder) { folder_ = std::move(folder); }
    std::size_t waitingFrames() const { return waitingFrames_; }

private:
    struct WaitingRead {
        std::int64_t utcMs;
        // The timestamp record and the frames, as they will be written.
        QByteArray block;
        std::size_t frames;
    };

    QString folder_;
    std::size_t queueFrames_;
    std::deque<WaitingRead> waiting_;
    std::size_t waitingFrames_ = 0;
    qint64 dropped_ = 0;
};

} // namespace orvanta
