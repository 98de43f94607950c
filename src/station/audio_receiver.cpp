/*
 * Demodulates live samples and hands on each frame as a KISS read, timed back from the clock
 * reading that came with the samples. The capture's signals drive it: onSamples feeds the
 * demodulator and handOn then empties found_. The end comes through onEnded or a direct stop, and
 * ended_ lets only the first of them flush the demodulator.
 */
#include "station/audio_receiver.h"

#include "intake/kiss.h"

#include <cmath>
#include <utility>

namespace orvanta {

AudioReceiver::AudioReceiver(SoundCapture& capture, LiveSession& session, QObject* parent)
    : AudioReceiver(
          capture, [&session](const KissRead& read) { session.receive(read); }, parent) {}

AudioReceiver::AudioReceiver(SoundCapture& capture, std::function<void(const KissRead&)> receive,
                             QObject* parent)
    : QObject(parent), capture_(capture), receive_(std::move(receive)),
      demodulator_({static_cast<double>(capture.sampleRate()), false}) {
    connect(&capture_, &SoundCapture::samplesRead, this, &AudioReceiver::onSamples);
    connect(&capture_, &SoundCapture::ended, this, &AudioReceiver::onEnded);
}

void AudioReceiver::onSamples(std::span<const float> samples, std::int64_t utcMs) {
    lastUtcMs_ = utcMs;
    demodulator_.feed(samples, found_);
    handOn();
}

void AudioReceiver::onEnded(const QString& reason) {
    // After a direct stop() the capture's end is ignored, so finished is not emitted.
    if (ended_) {
        return;
    }
    stop();
    emit finished(reason);
}

void AudioReceiver::stop() {
    if (ended_) {
        return;
    }
    ended_ = true;
    demodulator_.finish(found_);
    handOn();
}

void AudioReceiver::handOn() {
    const double rate = capture_.sampleRate();
    for (const DemodulatedFrame& f : found_) {
        // With 96000 samples fed and a flag ending at 95520, 480 samples at 48000 Hz put the frame
        // 10 ms before lastUtcMs_.
        ++frames_;
        // The clock was read when the last sample fed had come: the flag ended that much before.
        const double after = static_cast<double>(demodulator_.samplesFed() - f.endSample);
        read_.clear();
        read_.utcMs = lastUtcMs_ - std::llround(after * 1000 / rate);
        // The KISS command byte of a data frame on port 0, as a modem would send it.
        frame_.assign(1, 0x00);
        frame_.insert(frame_.end(), f.bytes.begin(), f.bytes.end());
        raw_.clear();
        AppendKissFrame(frame_, raw_);
        read_.bytesRead = static_cast<qint64>(raw_.size());
        read_.add(frame_, std::span(raw_).subspan(1, raw_.size() - 2));
        // The same read_ is refilled for the next frame, so its contents last only for this call.
        receive_(read_);
    }
    found_.clear();
}

} // namespace orvanta
