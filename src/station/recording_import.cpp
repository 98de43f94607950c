/*
 * Demodulates recordings piece by piece and imports the decoded bytes into one record store. Each
 * recording adds to the same summary, and its problems are listed there without ending the import.
 * The progress callback is asked before each recording and after each piece, and its refusal is
 * passed up as false.
 */
#include "station/recording_import.h"

#include "intake/kiss_import.h"
#include "radio/audio_input.h"
#include "radio/gmsk_demodulator.h"

#include <memory>

namespace orvanta {
namespace {

// One recording into the store; false when progress stopped it.
bool ImportRecording(RecordStore& store, const std::string& path, int rawRate,
                     const std::function<bool(double, double)>& progress, const Clock& clock,
                     RecordingSummary& result) {
    ImportSummary& summary = result.import;
    // Set before the open, so it also names a recording that fails.
    summary.lastPath = path;
    std::string reason;
    const std::unique_ptr<AudioInput> input = AudioInput::Open(path, rawRate, reason);
    if (!input) {
        summary.problems.push_back({path, reason});
        // True means "go on with the next one"; false is kept for a stop by progress.
        return true;
    }
    if (input->sampleRate() < GmskDemodulator::kMinSampleRate) {
        summary.problems.push_back({path, "is sampled at " + std::to_string(input->sampleRate()) +
                                              " Hz, below the demodulator's 19200 Hz"});
        return true;
    }
    ++summary.files;
    std::string note;
    const auto start = RecordingStartOf(path, *input, note);
    if (!note.empty()) {
        result.notes.push_back(std::move(note));
    }
    // The sample count over the rate: 1440000 samples at 48000 Hz are 30 seconds.
    const double length = static_cast<double>(input->length().value_or(0)) / input->sampleRate();
    AudioPieces pieces(*input, start, clock);
    ReceptionTime rx;
    std::vector<std::uint8_t> bytes;
    bool going = true;
    // A reason left by the last piece is listed after the loop, while the beacons and counts
    // gained before it are kept.
    while (going && pieces.next(bytes, reason)) {
        AddKissCounts(summary, ImportKissBytes(store, rx, bytes));
        going = progress(pieces.counts().seconds, length);
    }
    const AudioCounts& counts = pieces.counts();
    result.audio.frames += counts.frames;
    result.audio.fcsFailures += counts.fcsFailures;
    result.audio.foreign += counts.foreign;
    result.audio.seconds += counts.seconds;
    if (!reason.empty()) {
        summary.problems.push_back({path, reason});
    }
    return going;
}

} // namespace

RecordingSummary ImportRecordings(RecordStore& store, const std::vector<std::string>& paths,
                                  int rawRate, const RecordingProgress& progress,
                                  const Clock& clock) {
    RecordingSummary result;
    store.reset();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto going = [&](double seconds, double length) {
            // Calling an empty std::function throws, so a missing callback counts as consent.
            return !progress || progress(i, seconds, length);
        };
        if (!going(0, 0) || !ImportRecording(store, paths[i], rawRate, going, clock, result)) {
            result.cancelled = true;
            break;
        }
    }
    return result;
}

} // namespace orvanta
