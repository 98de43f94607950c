// orvanta-decode on files: every beacon decoded and written as it comes, the files read in
// pieces, the pieces decoded on several threads and written in file order.
#pragma once

#include "core/telemetry_record.h"
#include "export/record_formats.h"
#include "intake/file_import.h"
#include "station/audio_decode.h"
#include "station/record_orbit.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

struct FileDecodeOptions {
    // In the order they are decoded.
    std::vector<std::string> files;
    std::optional<InputKind> kind;
    // 0 for no limit.
    int maxRecords = 0;
    std::int64_t maxInputBytes = kDefaultMaxInputBytes;
    // 1 decodes on the calling thread alone. Threads are started only as pieces wait for them,
    // at most four per core the process may use.
    int jobs = 1;
    RecordFormat format = RecordFormat::Csv;
    char decimalSeparator = '.';
    // Escaped for the line protocol; empty for no tag.
    std::string station;
    // Recordings instead of logs, demodulated; raw samples come at rawRate.
    bool audio = false;
    int rawRate = 48000;
    // The start of the one recording; else its name's, its modification time less its length,
    // or for standard input the clock at the first sample.
    std::optional<std::int64_t> audioStartMs;
    const Clock* clock = &DefaultClock();
    // The orbit's fields for each timed record of JSON lines and the line protocol; null for
    // none.
    const RecordOrbit* orbit = nullptr;
    // 0: as fits the jobs. The tests cut their small files into many pieces.
    std::size_t pieceBytes = 0;
    // Instead of any text: each record kept, numbered from 1, on the calling thread (jobs 1).
    std::function<void(int number, const TelemetryRecord&)> onRecord;
    // Called on the calling thread before each piece of a file is read, counted from 0 within
    // the file: the tests change the file there.
    std::function<void(const std::string& path, int read)> beforeRead;
};

struct FileDecodeSummary {
    std::vector<FileProblem> problems;
    // Files that shrank or were replaced while read; what was read of them is kept.
    std::vector<FileProblem> changed;
    std::vector<SatnogsCounts> satnogs;
    long long records = 0;
    // Beyond maxRecords.
    long long dropped = 0;
    long long photoPackets = 0;
    // Records that the line protocol cannot carry: without a reception time.
    long long untimed = 0;
    AudioCounts audio;
    // What the user is told of a recording: where its start came from.
    std::vector<std::string> notes;
    // The reason the output failed; empty when it did not.
    std::string writeProblem;
    // The threads started besides the calling one.
    int threads = 0;
};

// The text goes to write in order, the header first; a false from it ends the decoding.
FileDecodeSummary DecodeFiles(const FileDecodeOptions& options,
                              const std::function<bool(std::string_view)>& write);

// The processors this process may run on.
int AvailableCores();

// The most threads --jobs may ask for.
inline constexpr int kMaxJobs = 1024;

} // namespace orvanta
