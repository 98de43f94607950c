// The day logs as the queue of what goes to the SatNOGS DB: a cursor file beside each log says
// how far sending has come, so the logs themselves are the queue that survives a crash.
#pragma once

#include "core/telemetry_record.h"
#include "uplink/sids_selection.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvanta {

// "yyyy-MM-dd_xw3.kss.sids" beside the log.
QString SidsCursorPath(const QString& logPath);

// The offset that the log's cursor file holds: every frame before it is sent or skipped.
// Empty when there is no cursor file; error tells what else went wrong.
std::optional<qint64> ReadSidsCursor(const QString& logPath, QString* error = nullptr);

// "NAME OFFSET\n", written to a temporary file, synced and renamed over the old one, so that a
// cut write leaves the old cursor.
bool WriteSidsCursor(const QString& logPath, qint64 offset, QString* error = nullptr);

// A frame of the satellite read back from a day log.
struct SidsLogFrame {
    // The time of the timestamp record before it.
    std::int64_t utcMs = 0;
    // After the command byte, unescaped.
    std::vector<std::uint8_t> body;
    // Where its closing FEND stands: the cursor once it is sent.
    qint64 end = 0;
};

// Reads a day log in steps as it grows, passing each frame through one selection so that the
// last beacon's source carries from frame to frame.
class SidsLogScan {
public:
    // Frames that end at or before deliverAfter only set the time and the selection.
    SidsLogScan(QString path, qint64 deliverAfter) : path_(std::move(path)), after_(deliverAfter) {}

    // The frames of the satellite completed since the last call, appended to out; a frame still
    // being written waits for the next call. False, with error, when the file cannot be read.
    bool readOn(SidsSelection& selection, std::vector<SidsLogFrame>& out, QString& error);

    const QString& path() const { return path_; }
    // How far the file has been read: at the closing FEND of its last complete frame.
    qint64 scanned() const { return scanned_; }

private:
    QString path_;
    qint64 after_;
    qint64 scanned_ = 0;
    ReceptionTime rx_;
};

// One uploader per log folder: an exclusive lock on the folder's ".sids.lock", held while the
// object lives and released by the system when the process dies.
class SidsFolderLock {
public:
    explicit SidsFolderLock(const QString& folder);
    ~SidsFolderLock();
    SidsFolderLock(const SidsFolderLock&) = delete;
    SidsFolderLock& operator=(const SidsFolderLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Not held because another session holds it.
    bool busy() const { return busy_; }
    // Why it is not held: another session holds it, or the file could not be opened.
    const QString& error() const { return error_; }

private:
    int fd_ = -1;
    bool busy_ = false;
    QString error_;
};

} // namespace orvanta
