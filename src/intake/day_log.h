// The day's KISS log of live reception: one file per UTC day, only ever appended to.
#pragma once

#include <QString>

#include <cstdint>
#include <span>

namespace orvanta {

// The bytes of one received frame between its FENDs, escapes intact.
using RawFrame = std::span<const std::uint8_t>;

struct DayLogResult {
    bool ok = false;
    // What the file grew by: the timestamp record and the frames with their FENDs.
    qint64 bytesWritten = 0;
    // The frames' share of bytesWritten, the count that the status line reports.
    qint64 frameBytes = 0;
    // The day's file, also when it could not be written.
    QString path;
    // Why the file could not be written; empty when ok.
    QString error;
};

// "N bytes has been added to PATH", or which file could not be written and why.
QString DayLogStatusText(const DayLogResult& result);

class DayLog {
public:
    explicit DayLog(QString folder);

    // Appends to the file of utcMs's UTC day one text timestamp record of utcMs and then every
    // frame as FEND, raw bytes, FEND, in one write, and closes the file again. A failed write
    // takes the file back to its former size, so a log is never truncated or left with a torn
    // record. An empty list writes nothing.
    DayLogResult append(std::int64_t utcMs, std::span<const RawFrame> frames);

    const QString& folder() const { return folder_; }

private:
    QString folder_;
};

} // namespace orvanta
