// orvanta-decode on recordings: each file's samples through the demodulator, its frames as the
// pieces of a KISS log with a timestamp record before each, so they are decoded and written as
// any log's are.
#pragma once

#include "core/time_bases.h"
#include "radio/audio_input.h"
#include "radio/gmsk_demodulator.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

struct AudioCounts {
    // With a good FCS, the satellite's or not.
    long long frames = 0;
    long long fcsFailures = 0;
    // Frames that are not the satellite's beacons.
    long long foreign = 0;
    // Of all recordings.
    double seconds = 0;
};

// "satnogs_<observation>_<YYYY-MM-DDTHH-MM-SS>.ogg": the observation's start in UTC.
std::optional<std::int64_t> SatnogsRecordingStart(const std::string& path);

// When the recording at path began without a start given: its SatNOGS name's, else its
// modification time less its length, which note then says; empty when neither is known.
std::optional<std::int64_t> RecordingStartOf(const std::string& path, const AudioInput& input,
                                             std::string& note);

// ISO 8601 such as 2024-05-01T10:20:30.250Z or 2024-05-01T12:20:30+02:00; without a zone, UTC.
std::optional<std::int64_t> ParseStartTime(const std::string& text);

// One recording's frames, stretch by stretch.
class AudioPieces {
public:
    // Without a start the clock's reading at the first sample is taken.
    AudioPieces(AudioInput& input, std::optional<std::int64_t> startUtcMs,
                const Clock& clock = DefaultClock());

    // The KISS log bytes of the frames that the next stretch of samples gave, possibly none.
    // False at the end, with a reason when the reading failed.
    bool next(std::vector<std::uint8_t>& bytes, std::string& reason);

    const AudioCounts& counts() const { return counts_; }

private:
    void add(const DemodulatedFrame& frame, std::vector<std::uint8_t>& bytes);

    AudioInput& input_;
    std::optional<std::int64_t> startMs_;
    const Clock& clock_;
    GmskDemodulator demodulator_;
    std::vector<float> samples_;
    std::vector<DemodulatedFrame> frames_;
    bool done_ = false;
    AudioCounts counts_;
};

} // namespace orvanta
