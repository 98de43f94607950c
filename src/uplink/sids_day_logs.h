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

// How far sending has come in one log.
struct SidsCursor {
    // Every frame that ends at or before it is sent, refused, set aside or not the satellite's.
    qint64 offset = 0;
    // The ends of frames beyond offset that are done too: stored while an earlier one kept
    // failing, or set aside. Ascending.
    std::vector<qint64> past;
    bool operator==(const SidsCursor&) const = default;
};

struct SidsCursorRead {
    enum class State {
        // No cursor file: sending has not begun.
        None,
        Good,
        // Unreadable, not a cursor of this log, or not fitting it (past its end, not at the end
        // of a frame): read as none, so the log is sent from its start.
        Damaged,
        // A folder or another non-file where the cursor belongs: damage that no write mends.
        NotAFile,
    };
    State state = State::None;
    SidsCursor cursor;
    // What is wrong, naming the cursor file; empty when None or Good.
    QString problem;
    // The offset when Good, for a glance.
    std::optional<qint64> offset() const {
        return state == State::Good ? std::optional(cursor.offset) : std::nullopt;
    }
};

// The log's cursor file read and checked against the log as it is now. The old form
// "NAME OFFSET" is read too.
SidsCursorRead ReadSidsCursor(const QString& logPath);

// "NAME OFFSET\n" and a "past END\n" for each of cursor.past, written to a temporary file,
// synced and renamed over the old one, so that a cut write leaves the old cursor.
bool WriteSidsCursor(const QString& logPath, const SidsCursor& cursor, QString* error = nullptr);

// Renames what stands where the log's cursor belongs to "NAME.sids.damaged" (or
// "NAME.sids.damaged-2", ...), so that a cursor can be written. The new name, or empty with
// error.
QString MoveSidsCursorAside(const QString& logPath, QString& error);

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
    // Frames that the cursor has done only set the time and the selection.
    SidsLogScan(QString path, SidsCursor done) : path_(std::move(path)), done_(std::move(done)) {}

    // The frames of the satellite completed since the last call, appended to out; a frame still
    // being written waits for the next call. False, with error, when the file cannot be read.
    bool readOn(SidsSelection& selection, std::vector<SidsLogFrame>& out, QString& error);

    const QString& path() const { return path_; }
    // How far the file has been read: at the closing FEND of its last complete frame.
    qint64 scanned() const { return scanned_; }

private:
    QString path_;
    SidsCursor done_;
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
