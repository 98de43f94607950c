// Recordings demodulated into a fresh record store: the window's File > Open recording.
#pragma once

#include "core/record_store.h"
#include "core/time_bases.h"
#include "intake/file_import.h"
#include "station/audio_decode.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace orvanta {

struct RecordingSummary {
    // As an import of files says it: the recordings read, their beacons, the store's overflow,
    // the recording tried last and those that could not be read.
    ImportSummary import;
    // Of all recordings.
    AudioCounts audio;
    // How a start was found when the name did not give it.
    std::vector<std::string> notes;
    // Stopped by progress before the end; the store then holds what came before.
    bool cancelled = false;
};

// Before each recording (seconds 0) and after each stretch of its samples: which recording, the
// seconds of it demodulated and its length (0 when unknown). False stops the import.
using RecordingProgress = std::function<bool(std::size_t index, double seconds, double length)>;

// Empties the store and fills it with the recordings' beacons in the order given: WAV, FLAC or
// OGG Vorbis, or raw signed 16-bit samples at rawRate when a name ends ".raw" or ".s16". A
// beacon is received at its recording's start (RecordingStartOf; else the clock at the first
// sample) plus the end of its closing flag. A recording that cannot be read, or is sampled
// below the demodulator's least rate, is listed in the problems and the others are read.
RecordingSummary ImportRecordings(RecordStore& store, const std::vector<std::string>& paths,
                                  int rawRate, const RecordingProgress& progress = {},
                                  const Clock& clock = DefaultClock());

} // namespace orvanta
