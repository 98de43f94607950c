/*
 * Works out when a recording began and turns its samples into KISS log bytes, one stretch at a
 * time. AudioPieces::next reads until a stretch is full or the input ends, feeds the demodulator
 * and gives each frame to add, which writes a timestamp record and a KISS frame for those of
 * beacon length and only counts the others. A frame's time is the recording's start plus the
 * position of its closing flag, so the start is settled before the first samples are fed.
 */
#include "station/audio_decode.h"

#include "core/beacon_decoder.h"
#include "intake/kiss.h"
#include "intake/kiss_log.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <filesystem>

namespace orvanta {
namespace {

// Samples demodulated for one piece: about 20 s at 48 kHz.
constexpr std::size_t kStretch = 1 << 20;
// A stretch takes 64 full reads of this size; shorter reads only make it take more of them.
constexpr std::size_t kRead = 1 << 14;

} // namespace

std::optional<std::int64_t> SatnogsRecordingStart(const std::string& path) {
    static const QRegularExpression name(
        "^satnogs_\\d+_(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2})-(\\d{2})-(\\d{2})\\.ogg$");
    const QString file = QString::fromStdString(path).section('/', -1);
    const QRegularExpressionMatch m = name.match(file);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const auto n = [&](int i) { return m.captured(i).toInt(); };
    const QDateTime start(QDate(n(1), n(2), n(3)), QTime(n(4), n(5), n(6)), QTimeZone::utc());
    // The pattern checks digits only, so a month 13 or an hour 25 matches and is turned away here.
    if (!start.isValid()) {
        return std::nullopt;
    }
    return start.toMSecsSinceEpoch();
}

std::optional<std::int64_t> RecordingStartOf(const std::string& path, const AudioInput& input,
                                             std::string& note) {
    if (const auto start = SatnogsRecordingStart(path)) {
        return start;
    }
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) {
        return std::nullopt;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::file_clock::to_sys(modified).time_since_epoch())
                        .count();
    // Multiplied before dividing to keep the milliseconds: 72000 samples at 48000 Hz give 1500 ms,
    // where dividing first would give 1000.
    const std::int64_t length = input.length().value_or(0) * 1000 / input.sampleRate();
    const std::int64_t start = ms - length;
    note = path + ": starts at " + UtcText(start) + " UTC, its modification time less its length";
    return start;
}

std::optional<std::int64_t> ParseStartTime(const std::string& text) {
    // A date alone is no moment of a recording.
    if (text.find('T') == std::string::npos && text.find(' ') == std::string::npos) {
        return std::nullopt;
    }
    QDateTime t = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!t.isValid()) {
        return std::nullopt;
    }
    // A text without a zone is parsed as local time. Its date and clock reading are kept and only
    // relabelled as UTC, so the result does not depend on the machine's zone.
    if (t.timeSpec() == Qt::LocalTime) {
        t = QDateTime(t.date(), t.time(), QTimeZone::utc());
    }
    return t.toMSecsSinceEpoch();
}

AudioPieces::AudioPieces(AudioInput& input, std::optional<std::int64_t> startUtcMs,
                         const Clock& clock)
    : input_(input), startMs_(startUtcMs), clock_(clock),
      demodulator_({static_cast<double>(input.sampleRate()), false}), samples_(kRead) {}

bool AudioPieces::next(std::vector<std::uint8_t>& bytes, std::string& reason) {
    bytes.clear();
    if (done_) {
        return false;
    }
    frames_.clear();
    for (std::size_t taken = 0; taken < kStretch;) {
        std::size_t got = 0;
        if (!input_.read(samples_, got, reason)) {
            done_ = true;
            return false;
        }
        if (got == 0) {
            demodulator_.finish(frames_);
            // The last stretch still returns true, so that the frames finish gave reach the
            // caller; the next call returns false.
            done_ = true;
            break;
        }
        // Set once, at the first samples: 16384 of them at 48000 Hz put the start 341 ms before
        // the clock's reading. Later stretches keep it, as endSample counts from the first sample
        // fed.
        if (!startMs_) {
            // The first samples were taken the time they last before this reading.
            startMs_ = clock_.utcMilliseconds() -
                       std::llround(static_cast<double>(got) * 1000 / input_.sampleRate());
        }
        demodulator_.feed(std::span(samples_).first(got), frames_);
        taken += got;
    }
    for (const DemodulatedFrame& frame : frames_) {
        add(frame, bytes);
    }
    // Assigned, not added: the demodulator's totals already cover the earlier stretches.
    counts_.fcsFailures = demodulator_.fcsFailures();
    counts_.seconds = static_cast<double>(demodulator_.samplesFed()) / input_.sampleRate();
    return true;
}

void AudioPieces::add(const DemodulatedFrame& frame, std::vector<std::uint8_t>& bytes) {
    ++counts_.frames;
    if (frame.bytes.size() != kBeaconLength) {
        ++counts_.foreign;
        return;
    }
    const std::int64_t ms =
        *startMs_ + std::llround(static_cast<double>(frame.endSample) * 1000 / input_.sampleRate());
    const auto stamp = TimestampRecord(ms);
    bytes.insert(bytes.end(), stamp.begin(), stamp.end());
    std::vector<std::uint8_t> body;
    body.reserve(frame.bytes.size() + 1);
    // The KISS command byte of a data frame on port 0.
    body.push_back(0x00);
    body.insert(body.end(), frame.bytes.begin(), frame.bytes.end());
    AppendKissFrame(body, bytes);
}

} // namespace orvanta
