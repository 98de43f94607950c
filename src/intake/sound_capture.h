// Live samples for the demodulator, handed on in the event loop as they arrive: from a sound
// card through ALSA, or raw signed 16-bit little-endian mono samples on standard input (from
// rtl_fm, say). Tests replace the whole source.
#pragma once

#include "core/time_bases.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace orvanta {

class SoundCapture : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual int sampleRate() const = 0;
    // Begins handing samples on; false with the reason when the source cannot be opened.
    virtual bool start(std::string& reason) = 0;

signals:
    // The samples in arrival order, at least one; utcMs is the clock just after the last came.
    void samplesRead(std::span<const float> samples, std::int64_t utcMs);
    // No more samples come: the input ended (reason empty) or failed.
    void ended(const QString& reason);
    // Something worth saying that does not end the capture, such as samples lost to an overrun.
    void problem(const QString& text);
};

// "-": raw samples on standard input at rate. Anything else names an ALSA PCM ("default",
// "hw:1,0", "plughw:1,0"), captured in mono (the first channel of more) at rate.
std::unique_ptr<SoundCapture> OpenSoundCapture(const std::string& device, int rate,
                                               const Clock& clock, QObject* parent = nullptr);

} // namespace orvanta
