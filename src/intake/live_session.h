// Live reception as one path: the client's frames decoded, written to the day's log and handed
// on, each read as one batch, to whoever subscribes.
#pragma once

#include "core/record_store.h"
#include "core/telemetry_record.h"
#include "core/time_bases.h"
#include "intake/day_log.h"
#include "intake/kiss_client.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QTimer;

namespace orvanta {

// A frame of a read that was logged: one whose body, after the command byte, is longer than
// 9 bytes.
struct LiveFrame {
    // After the command byte, unescaped.
    std::span<const std::uint8_t> body;
    // As received, escapes intact, without the FENDs.
    std::span<const std::uint8_t> raw;
    // Its place among the read's beacons; empty when it is no beacon. The first `stored` of
    // them went into the session's record store, the others are records[place - stored].
    std::optional<std::size_t> record;
};

// What one read from the socket brought. Valid only during the signal that hands it on.
struct LiveBatch {
    qint64 bytesRead = 0;
    // The moment of the read: the log's timestamp record and every record's time.
    std::int64_t utcMs = 0;
    int overLong = 0;
    std::vector<LiveFrame> frames;
    // How many of the read's beacons were decoded straight into the session's record store,
    // as its newest records.
    int stored = 0;
    // The beacons among the frames that did not go into a store, decoded, in arrival order.
    std::vector<TelemetryRecord> records;
    // The addresses of the last beacon; empty when the read held none.
    std::string addresses;
    // The log write of this read; empty when no frame was to be logged.
    std::optional<DayLogResult> log;
};

class LiveSession : public QObject {
    Q_OBJECT

public:
    // How long frames that wait for an unwritable log wait when no read comes to try again.
    static constexpr std::chrono::milliseconds kLogRetry{10000};

    // The day's log goes to logFolder. clock must outlive the session.
    explicit LiveSession(QString logFolder, const Clock& clock = DefaultClock(),
                         QObject* parent = nullptr);

    KissClient& client() { return client_; }
    const KissClient& client() const { return client_; }
    const DayLog& dayLog() const { return log_; }

    // Where the next reads are logged; frames that wait for the log go there too.
    void setLogFolder(QString folder) { log_.setFolder(std::move(folder)); }
    // While set, beacons are decoded straight into the store's next slots: a read of thousands
    // of frames is then written once rather than decoded and copied. Those that no longer fit
    // come in the batch's records. Null hands every beacon on in the records.
    void setRecordStore(RecordStore* store) { store_ = store; }
    void setLogRetryInterval(std::chrono::milliseconds interval);
    // True while frames wait for the log and the retry timer runs.
    bool logRetryPending() const;
    // Writes the frames that wait for the log, as the retry timer does; reports through
    // logRetried.
    void retryLog();
    // For the end of the program: closes the connection, gives the frames that wait for the log
    // a last try and leaves no timer running. How many frames could still not be written.
    std::size_t close();
    // The frames of one read from any source, as the client's come: the sound card's
    // demodulator hands its frames in here.
    void receive(const KissRead& read);

signals:
    // Once per read, after its frames were logged.
    void batchReceived(const orvanta::LiveBatch& batch);
    // After a retry of the frames that waited for the log, written or not.
    void logRetried(const orvanta::DayLogResult& result);

private:
    void armLogRetry();

    const Clock& clock_;
    KissClient client_;
    DayLog log_;
    QTimer* logRetry_;
    RecordStore* store_ = nullptr;
    LiveBatch batch_;
    std::vector<RawFrame> rawFrames_;
};

} // namespace orvanta
