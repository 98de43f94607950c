/*
 * Opens a recording by its name and hands it out as mono float samples behind one interface. Open
 * picks between two readers: one decodes through libsndfile and keeps the first channel, the other
 * assembles 16-bit samples from raw bytes. Each read continues where the last one stopped, and a
 * reader closes its file when destroyed, except for standard input.
 */
#include "radio/audio_input.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

namespace orvanta {
namespace {

bool EndsWith(const std::string& s, std::string_view end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class SoundFileInput final : public AudioInput {
public:
    // Takes over the handle, which the destructor closes; info must be what sf_open filled in,
    // since its channel count sizes the buffer.
    SoundFileInput(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
    ~SoundFileInput() override { sf_close(file_); }

    int sampleRate() const override { return info_.samplerate; }
    std::optional<std::int64_t> length() const override {
        // libsndfile says this for files it cannot measure without reading them whole.
        if (info_.frames <= 0 || info_.frames == SF_COUNT_MAX) {
            return std::nullopt;
        }
        return info_.frames;
    }
    bool read(std::span<float> out, std::size_t& got, std::string& reason) override {
        const auto channels = static_cast<std::size_t>(info_.channels);
        buffer_.resize(out.size() * channels);
        // Counts are in frames, one sample per channel, so the interleaved buffer holds out.size()
        // times the channels.
        const sf_count_t n =
            sf_readf_float(file_, buffer_.data(), static_cast<sf_count_t>(out.size()));
        if (n < 0 || sf_error(file_) != SF_ERR_NO_ERROR) {
            reason = sf_strerror(file_);
            return false;
        }
        got = static_cast<std::size_t>(n);
        for (std::size_t i = 0; i < got; ++i) {
            out[i] = buffer_[i * channels];
        }
        return true;
    }

private:
    SNDFILE* file_;
    SF_INFO info_;
    std::vector<float> buffer_;
};

class RawInput final : public AudioInput {
public:
    // With own false the stream stays open after this reader is gone, as standard input must.
    RawInput(std::FILE* file, bool own, int rate) : file_(file), own_(own), rate_(rate) {}
    ~RawInput() override {
        if (own_) {
            std::fclose(file_);
        }
    }

    int sampleRate() const override { return rate_; }
    std::optional<std::int64_t> length() const override { return length_; }
    bool read(std::span<float> out, std::size_t& got, std::string& reason) override {
        bytes_.resize(out.size() * 2);
        // A sample split between two reads waits for its second byte.
        std::size_t have = odd_ ? 1 : 0;
        if (odd_) {
            bytes_[0] = oddByte_;
        }
        const std::size_t n = std::fread(bytes_.data() + have, 1, bytes_.size() - have, file_);
        // An error counts only when no byte came, so bytes read ahead of it are still delivered.
        if (n == 0 && std::ferror(file_)) {
            reason = std::strerror(errno);
            return false;
        }
        have += n;
        got = have / 2;
        // Five bytes give two samples and keep the fifth, which the next read puts first. A lone
        // byte at the end of the input never becomes a sample.
        odd_ = have % 2 != 0;
        if (odd_) {
            oddByte_ = bytes_[have - 1];
        }
        for (std::size_t i = 0; i < got; ++i) {
            // The low byte comes first, on any host: bytes 00 80 make -32768, hence -1.0, while
            // the largest value stays just under 1.
            const auto v = static_cast<std::int16_t>(bytes_[2 * i] | (bytes_[2 * i + 1] << 8));
            out[i] = static_cast<float>(v) / 32768.0F;
        }
        return true;
    }

    // Set by Open once the size is known; it stays empty for standard input and for files that
    // cannot seek.
    std::optional<std::int64_t> length_;

private:
    std::FILE* file_;
    bool own_;
    int rate_;
    std::vector<unsigned char> bytes_;
    bool odd_ = false;
    unsigned char oddByte_ = 0;
};

} // namespace

bool AudioInput::IsRaw(const std::string& path) {
    return path == "-" || EndsWith(path, ".raw") || EndsWith(path, ".s16");
}

std::unique_ptr<AudioInput> AudioInput::Open(const std::string& path, int rawRate,
                                             std::string& reason) {
    if (IsRaw(path)) {
        if (path == "-") {
            return std::make_unique<RawInput>(stdin, false, rawRate);
        }
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            reason = std::strerror(errno);
            return nullptr;
        }
        auto input = std::make_unique<RawInput>(file, true, rawRate);
        // Measuring moves the position to the end, so the rewind is needed before the first read.
        // Halving rounds down: 5 bytes count as 2 samples.
        if (std::fseek(file, 0, SEEK_END) == 0) {
            const long bytes = std::ftell(file);
            if (bytes >= 0) {
                input->length_ = bytes / 2;
            }
            std::rewind(file);
        }
        return input;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // With no handle to ask, libsndfile reports the last failed open through a null one.
        reason = sf_strerror(nullptr);
        return nullptr;
    }
    if (info.channels < 1) {
        // No reader owns the handle yet, so it is closed here.
        sf_close(file);
        reason = "has no channel";
        return nullptr;
    }
    return std::make_unique<SoundFileInput>(file, info);
}

} // namespace orvanta
