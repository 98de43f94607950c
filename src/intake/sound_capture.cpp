#include "intake/sound_capture.h"

#include <QSocketNotifier>

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace orvanta {
namespace {

// Samples taken at most per wake-up: about 85 ms at 48 kHz, so the event loop stays responsive.
constexpr std::size_t kChunk = 4096;

// Raw samples from standard input, read without blocking when the loop says there are some.
class RawSampleCapture final : public SoundCapture {
public:
    RawSampleCapture(int rate, const Clock& clock, QObject* parent)
        : SoundCapture(parent), rate_(rate), clock_(clock) {}
    ~RawSampleCapture() override {
        notifier_.reset();
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    int sampleRate() const override { return rate_; }
    bool start(std::string& reason) override {
        // A description of our own, so that the shell's terminal or pipe keeps its flags.
        fd_ = ::open("/proc/self/fd/0", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            fd_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        }
        if (fd_ < 0) {
            reason = std::strerror(errno);
            return false;
        }
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { take(); });
        return true;
    }

private:
    void take() {
        bytes_.resize(kChunk * 2);
        std::size_t have = odd_ ? 1 : 0;
        bytes_[0] = oddByte_;
        const ssize_t n = ::read(fd_, bytes_.data() + have, bytes_.size() - have);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (n <= 0) {
            notifier_->setEnabled(false);
            emit ended(n < 0 ? QString::fromUtf8(std::strerror(errno)) : QString());
            return;
        }
        have += static_cast<std::size_t>(n);
        const std::size_t got = have / 2;
        // A sample split between two reads waits for its second byte.
        odd_ = have % 2 != 0;
        oddByte_ = odd_ ? bytes_[have - 1] : 0;
        samples_.resize(got);
        for (std::size_t i = 0; i < got; ++i) {
            const auto v = static_cast<std::int16_t>(bytes_[2 * i] | (bytes_[2 * i + 1] << 8));
            samples_[i] = static_cast<float>(v) / 32768.0F;
        }
        if (got > 0) {
            emit samplesRead(samples_, clock_.utcMilliseconds());
        }
    }

    int rate_;
    const Clock& clock_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<unsigned char> bytes_;
    std::vector<float> samples_;
    bool odd_ = false;
    unsigned char oddByte_ = 0;
};

// A sound card through ALSA in non-blocking mode, its poll descriptors watched by the loop.
class AlsaCapture final : public SoundCapture {
public:
    AlsaCapture(std::string device, int rate, const Clock& clock, QObject* parent)
        : SoundCapture(parent), device_(std::move(device)), rate_(rate), clock_(clock) {}
    ~AlsaCapture() override {
        notifiers_.clear();
        if (pcm_ != nullptr) {
            snd_pcm_close(pcm_);
        }
    }

    int sampleRate() const override { return rate_; }
    bool start(std::string& reason) override {
        int rc = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        if (rc < 0) {
            pcm_ = nullptr;
            reason = snd_strerror(rc);
            return false;
        }
        // A card without mono gives two channels, of which the first is taken.
        for (const unsigned channels : {1U, 2U}) {
            rc = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                    channels, static_cast<unsigned>(rate_), 1, 200000);
            if (rc == 0) {
                channels_ = channels;
                break;
            }
        }
        if (rc < 0 || (rc = snd_pcm_start(pcm_)) < 0) {
            reason = std::string("cannot capture 16-bit samples at ") + std::to_string(rate_) +
                     " Hz: " + snd_strerror(rc);
            return false;
        }
        std::vector<pollfd> fds(static_cast<std::size_t>(snd_pcm_poll_descriptors_count(pcm_)));
        snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned>(fds.size()));
        for (const pollfd& fd : fds) {
            auto notifier = std::make_unique<QSocketNotifier>(
                fd.fd, (fd.events & POLLOUT) != 0 ? QSocketNotifier::Write : QSocketNotifier::Read);
            connect(notifier.get(), &QSocketNotifier::activated, this, [this] { take(); });
            notifiers_.push_back(std::move(notifier));
        }
        return true;
    }

private:
    void take() {
        frames_.resize(kChunk * channels_);
        // A few chunks a wake-up, then back to the loop: a source that always has samples (the
        // null device, a file) must not keep signals and timers waiting.
        for (int chunk = 0; chunk < 4; ++chunk) {
            const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, frames_.data(), kChunk);
            if (n == -EAGAIN) {
                return;
            }
            if (n < 0) {
                // An overrun loses samples but not the capture: the demodulator finds the next
                // flag.
                const int rc = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
                if (rc < 0) {
                    for (auto& notifier : notifiers_) {
                        notifier->setEnabled(false);
                    }
                    emit ended(QString::fromUtf8(snd_strerror(rc)));
                    return;
                }
                emit problem(QString("%1: samples lost (%2)")
                                 .arg(QString::fromStdString(device_),
                                      QString::fromUtf8(snd_strerror(static_cast<int>(n)))));
                snd_pcm_start(pcm_);
                continue;
            }
            if (n == 0) {
                return;
            }
            samples_.resize(static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < samples_.size(); ++i) {
                samples_[i] = static_cast<float>(frames_[i * channels_]) / 32768.0F;
            }
            emit samplesRead(samples_, clock_.utcMilliseconds());
        }
    }

    std::string device_;
    int rate_;
    const Clock& clock_;
    snd_pcm_t* pcm_ = nullptr;
    unsigned channels_ = 1;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
    std::vector<std::int16_t> frames_;
    std::vector<float> samples_;
};

} // namespace

std::unique_ptr<SoundCapture> OpenSoundCapture(const std::string& device, int rate,
                                               const Clock& clock, QObject* parent) {
    if (device == "-") {
        return std::make_unique<RawSampleCapture>(rate, clock, parent);
    }
    return std::make_unique<AlsaCapture>(device, rate, clock, parent);
}

} // namespace orvanta
