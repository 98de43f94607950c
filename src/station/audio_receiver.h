// Live reception from a sound card or raw samples: the capture's samples through the
// demodulator, each frame handed to the live session as a read of its own, received when its
// closing flag ended by the clock.
#pragma once

#include "intake/live_session.h"
#include "intake/sound_capture.h"
#include "radio/gmsk_demodulator.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace orvanta {

class AudioReceiver : public QObject {
    Q_OBJECT

public:
    // capture and session must outlive the receiver.
    AudioReceiver(SoundCapture& capture, LiveSession& session, QObject* parent = nullptr);
    // Each frame to receive instead, as a read of its own: the window demodulates on a thread
    // of its own and hands the reads to its session on the GUI thread.
    AudioReceiver(SoundCapture& capture, std::function<void(const KissRead&)> receive,
                  QObject* parent = nullptr);

    // With a good FCS, the satellite's or not.
    long long frames() const { return frames_; }
    long long fcsFailures() const { return demodulator_.fcsFailures(); }
    double seconds() const {
        return static_cast<double>(demodulator_.samplesFed()) / capture_.sampleRate();
    }
    // The filtered signal's mean magnitude, full scale 1.
    double level() const { return demodulator_.level(); }

    // Reception ends before the capture did (a signal): the frame whose closing flag the last
    // samples held is handed on too.
    void stop();

signals:
    // The capture ended (reason empty at the end of the input) and its last frames are in.
    void finished(const QString& reason);

private:
    void onSamples(std::span<const float> samples, std::int64_t utcMs);
    void onEnded(const QString& reason);
    void handOn();

    SoundCapture& capture_;
    std::function<void(const KissRead&)> receive_;
    GmskDemodulator demodulator_;
    std::vector<DemodulatedFrame> found_;
    KissRead read_;
    std::vector<std::uint8_t> frame_;
    std::vector<std::uint8_t> raw_;
    // The clock just after the last sample fed.
    std::int64_t lastUtcMs_ = 0;
    long long frames_ = 0;
    bool ended_ = false;
};

} // namespace orvanta
