// Recordings as mono samples: WAV, FLAC and OGG Vorbis through libsndfile (the first channel of
// more), and raw signed 16-bit little-endian samples from a file or standard input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvanta {

class AudioInput {
public:
    // "-" is standard input; it and names ending ".raw" or ".s16" are raw samples at rawRate.
    static bool IsRaw(const std::string& path);
    // Null with the reason when the file cannot be read as audio.
    static std::unique_ptr<AudioInput> Open(const std::string& path, int rawRate,
                                            std::string& reason);

    virtual ~AudioInput() = default;
    virtual int sampleRate() const = 0;
    // In samples, when the file says.
    virtual std::optional<std::int64_t> length() const = 0;
    // Fills the front of out; 0 at the end. False with the reason when the reading fails.
    virtual bool read(std::span<float> out, std::size_t& got, std::string& reason) = 0;
};

} // namespace orvanta
