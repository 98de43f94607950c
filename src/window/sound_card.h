// The window's "Sound card": a capture demodulated on a thread of its own, its frames handed to
// the live session on the window's thread as the KISS client's are.
#pragma once

#include "core/time_bases.h"
#include "intake/kiss_client.h"
#include "intake/sound_capture.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QThread;

namespace orvanta {

class LiveSession;

// Opens a capture; called on the reception's thread, which the capture then lives on.
using CaptureOpener = std::function<std::unique_ptr<SoundCapture>(const std::string& device,
                                                                  int rate, const Clock& clock)>;

class SoundCardReception : public QObject {
    Q_OBJECT

public:
    static constexpr int kSampleRate = 48000;

    // session and clock must outlive the reception; a null opener opens ALSA.
    SoundCardReception(LiveSession& session, const Clock& clock, CaptureOpener open = {},
                       QObject* parent = nullptr);
    ~SoundCardReception() override;

    // Opens device and receives from it; opened or ended follows.
    void start(const std::string& device);
    // Ends reception, no signal following: the frames found so far, the one whose closing flag
    // the last samples held too, have reached the session when it returns.
    void stop();
    bool running() const { return thread_ != nullptr; }
    const std::string& device() const { return device_; }

    // Of the reception running or run last, as far as its frames have reached the session.
    long long frames() const { return shown_.frames; }
    long long fcsFailures() const { return shown_.fcsFailures; }
    // The filtered signal's mean magnitude, full scale 1.
    double level() const { return shown_.level; }

signals:
    void opened();
    // After samples were demodulated: the level and the counts, and any frames in the session.
    void countsChanged();
    // Reception ended by itself: the device could not be opened or failed (reason), or its
    // input ended (reason empty).
    void ended(const QString& reason);
    // Something that does not end reception, such as samples lost to an overrun.
    void problem(const QString& text);

private:
    class Worker;
    struct Counts {
        long long frames = 0;
        long long fcsFailures = 0;
        double level = 0;
    };
    // What the reception's thread leaves for the window's: the counts go with the reads that
    // made them, so that the window never shows a frame that is not in its session yet.
    struct News {
        std::mutex mutex;
        std::vector<KissRead> reads;
        Counts counts;
        // A call to takeNews is on its way: reads coalesce until it comes.
        bool posted = false;
    };

    void takeNews();
    void onOpened(int generation);
    void onEnded(int generation, const QString& reason);

    LiveSession& session_;
    const Clock& clock_;
    CaptureOpener open_;
    std::string device_;
    News news_;
    Counts shown_;
    std::unique_ptr<QThread> thread_;
    Worker* worker_ = nullptr;
    // Counts the starts, so that news of a reception stopped meanwhile is known for it.
    int generation_ = 0;
};

} // namespace orvanta
