/*
 * Runs sound capture and demodulation on a thread of their own and brings the results to the
 * owner's thread. The worker puts frames and counts into news_ under its mutex and posts a single
 * call of takeNews, which empties it and feeds the session. Opening and ending come back as queued
 * calls carrying a generation number, so those of an earlier reception can be told apart. start
 * and stop belong on the owner's thread.
 */
#include "window/sound_card.h"

#include "intake/live_session.h"
#include "station/audio_receiver.h"

#include <QThread>

#include <utility>

namespace orvanta {

// On the reception's thread: the capture and the demodulator, and what they found left in the
// news for the window's thread.
class SoundCardReception::Worker final : public QObject {
public:
    Worker(SoundCardReception& owner, int generation) : owner_(owner), generation_(generation) {}

    // Called through the worker's event loop, so that the capture and the receiver are created on
    // the thread that uses them.
    void begin(const std::string& device) {
        capture_ = owner_.open_(device, kSampleRate, owner_.clock_);
        // Stands as the reason when the opener returns no capture at all and start is never
        // reached.
        std::string reason = "cannot be opened";
        if (!capture_ || !capture_->start(reason)) {
            capture_.reset();
            postEnded(QString::fromStdString(reason));
            return;
        }
        receiver_ = std::make_unique<AudioReceiver>(*capture_,
                                                    [this](const KissRead& read) { keep(read); });
        // After the receiver's own connection: the samples are demodulated by then.
        connect(capture_.get(), &SoundCapture::samplesRead, this, [this] { report(); });
        connect(capture_.get(), &SoundCapture::problem, this, [this](const QString& text) {
            QMetaObject::invokeMethod(
                &owner_, [o = &owner_, text] { emit o->problem(text); }, Qt::QueuedConnection);
        });
        connect(receiver_.get(), &AudioReceiver::finished, this, [this](const QString& why) {
            report();
            postEnded(why);
        });
        QMetaObject::invokeMethod(
            &owner_, [o = &owner_, g = generation_] { o->onOpened(g); }, Qt::QueuedConnection);
    }

    // The last frame in, the capture closed on the thread it lived on, and this back on the
    // window's thread to be deleted there.
    void finish(QThread* home) {
        if (receiver_) {
            receiver_->stop();
            report();
        }
        // The receiver was built on a reference to the capture, so it goes first.
        receiver_.reset();
        capture_.reset();
        // Qt lets an object be moved only from the thread it lives on, so the worker has to send
        // itself home.
        moveToThread(home);
    }

private:
    void keep(const KissRead& read) {
        const std::lock_guard lock(owner_.news_.mutex);
        owner_.news_.reads.push_back(read);
    }
    void report() {
        News& news = owner_.news_;
        const std::lock_guard lock(news.mutex);
        news.counts = {receiver_->frames(), receiver_->fcsFailures(), receiver_->level()};
        // One call is pending at most: three reports before the owner's thread gets round to it
        // cost one event, and the last counts win.
        if (!news.posted) {
            news.posted = true;
            QMetaObject::invokeMethod(
                &owner_, [o = &owner_] { o->takeNews(); }, Qt::QueuedConnection);
        }
    }
    void postEnded(const QString& reason) {
        QMetaObject::invokeMethod(
            &owner_, [o = &owner_, g = generation_, reason] { o->onEnded(g, reason); },
            Qt::QueuedConnection);
    }

    SoundCardReception& owner_;
    int generation_;
    std::unique_ptr<SoundCapture> capture_;
    std::unique_ptr<AudioReceiver> receiver_;
};

SoundCardReception::SoundCardReception(LiveSession& session, const Clock& clock, CaptureOpener open,
                                       QObject* parent)
    : QObject(parent), session_(session), clock_(clock), open_(std::move(open)) {
    if (!open_) {
        open_ = [](const std::string& device, int rate, const Clock& c) {
            return OpenSoundCapture(device, rate, c);
        };
    }
}

SoundCardReception::~SoundCardReception() {
    stop();
}

void SoundCardReception::start(const std::string& device) {
    // The former worker is gone after this, so generation_ and news_ can be reset below without
    // the lock.
    stop();
    device_ = device;
    ++generation_;
    shown_ = {};
    news_.counts = {};
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName("SoundCardThread");
    worker_ = new Worker(*this, generation_);
    worker_->moveToThread(thread_.get());
    thread_->start();
    QMetaObject::invokeMethod(
        worker_, [w = worker_, device] { w->begin(device); }, Qt::QueuedConnection);
}

void SoundCardReception::stop() {
    if (!thread_) {
        return;
    }
    // Waits until finish is done, which needs the thread's event loop still running; hence before
    // quit. Called from the worker's own thread it would deadlock.
    QMetaObject::invokeMethod(
        worker_, [w = worker_, home = thread()] { w->finish(home); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete worker_;
    worker_ = nullptr;
    thread_.reset();
    // Frames from finish may still lie in the news; fetching them here delivers them before stop
    // returns.
    takeNews();
}

void SoundCardReception::takeNews() {
    std::vector<KissRead> reads;
    {
        // The lock covers only the swap, so the session can take its time over the frames without
        // holding up the demodulator. posted is cleared under the same lock, so a later report
        // posts anew.
        const std::lock_guard lock(news_.mutex);
        news_.posted = false;
        reads.swap(news_.reads);
        shown_ = news_.counts;
    }
    for (const KissRead& read : reads) {
        session_.receive(read);
    }
    emit countsChanged();
}

void SoundCardReception::onOpened(int generation) {
    if (generation == generation_ && running()) {
        emit opened();
    }
}

void SoundCardReception::onEnded(int generation, const QString& reason) {
    // A reception stopped meanwhile ended as asked.
    if (generation != generation_ || !running()) {
        return;
    }
    // Stopping first delivers the last frames before ended is heard, and a listener may start
    // again from there.
    stop();
    emit ended(reason);
}

} // namespace orvanta
