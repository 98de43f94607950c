/*
 * Turns each read of KISS frames into one batch: receive drops the command bytes, decodes the
 * beacons into the record store or the batch, logs the raw frames and then emits the batch. Frames
 * that the log could not take wait in it, and a single-shot timer tries them again until none is
 * left. The batch and its buffers are members that the next read fills again.
 */
#include "intake/live_session.h"

#include "core/beacon_decoder.h"

#include <QTimer>

#include <utility>

namespace orvanta {
namespace {

// Frames with a body of up to this many bytes are neither stamped nor logged.
constexpr std::size_t kShortBody = 9;

} // namespace

LiveSession::LiveSession(QString logFolder, const Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), client_(clock, this), log_(std::move(logFolder)),
      logRetry_(new QTimer(this)) {
    connect(&client_, &KissClient::framesRead, this, &LiveSession::receive);
    logRetry_->setSingleShot(true);
    logRetry_->setInterval(kLogRetry);
    connect(logRetry_, &QTimer::timeout, this, &LiveSession::retryLog);
}

void LiveSession::setLogRetryInterval(std::chrono::milliseconds interval) {
    logRetry_->setInterval(interval);
}

bool LiveSession::logRetryPending() const {
    return logRetry_->isActive();
}

void LiveSession::retryLog() {
    // Stopped first, so that armLogRetry begins a full interval if frames still wait. With nothing
    // waiting, no signal is sent.
    logRetry_->stop();
    if (log_.waitingFrames() == 0) {
        return;
    }
    const DayLogResult result = log_.append(clock_.utcMilliseconds(), {});
    armLogRetry();
    emit logRetried(result);
}

std::size_t LiveSession::close() {
    client_.close();
    if (log_.waitingFrames() > 0) {
        log_.append(clock_.utcMilliseconds(), {});
    }
    logRetry_->stop();
    return log_.waitingFrames();
}

// A running timer is left alone: restarting it after each failed write would keep pushing the
// retry back.
void LiveSession::armLogRetry() {
    if (log_.waitingFrames() == 0) {
        logRetry_->stop();
    } else if (!logRetry_->isActive()) {
        logRetry_->start();
    }
}

void LiveSession::receive(const KissRead& read) {
    LiveBatch& b = batch_;
    b.bytesRead = read.bytesRead;
    b.utcMs = read.utcMs;
    b.overLong = read.overLong;
    b.stored = 0;
    b.frames.clear();
    b.addresses.clear();
    b.log.reset();
    rawFrames_.clear();

    const ReceptionTime rx{UtcText(read.utcMs), read.utcMs};
    std::size_t beacons = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        // The command byte goes whatever its value: servers differ in port and command.
        const auto body = read.frame(i).subspan(1);
        if (body.size() <= kShortBody) {
            continue;
        }
        LiveFrame frame{body, read.raw(i), std::nullopt};
        if (body.size() == kBeaconLength) {
            if (TelemetryRecord* slot = store_ != nullptr ? store_->append() : nullptr) {
                DecodeBeacon(body, rx, *slot);
                ++b.stored;
            } else {
                // Decoded into the slots of earlier reads to reuse their texts' storage.
                if (beacons == b.records.size()) {
                    b.records.emplace_back();
                }
                DecodeBeacon(body, rx, b.records[beacons]);
                ++beacons;
            }
            // Stored beacons are numbered before those in records: with room for 3 of 5, places 0
            // to 2 are in the store, and 3 and 4 are records[0] and records[1].
            frame.record = static_cast<std::size_t>(b.stored) + beacons - 1;
        }
        b.frames.push_back(frame);
        rawFrames_.push_back(frame.raw);
    }
    // Removes what a longer earlier read left: 5 records with 2 used shrink to 2.
    b.records.resize(beacons);
    for (auto it = b.frames.rbegin(); it != b.frames.rend(); ++it) {
        if (it->record) {
            BeaconAddresses(it->body, b.addresses);
            break;
        }
    }
    // A read with nothing to log does not try the waiting frames; that is left to the timer.
    if (!rawFrames_.empty()) {
        b.log = log_.append(read.utcMs, rawFrames_);
        armLogRetry();
    }
    emit batchReceived(b);
}

} // namespace orvanta
