// Files read into a beacon history for the analysis: KISS logs and SatNOGS exports, any number,
// with no cap on the records.
#pragma once

#include "core/beacon_history.h"
#include "intake/file_import.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanta {

struct HistoryImportSummary {
    int files = 0;
    int beacons = 0;
    // Beacons without a reception time, which have no place on the time axis.
    int untimed = 0;
    std::vector<FileProblem> problems;
};

// A KISS log is read in pieces of about this many bytes on several threads.
inline constexpr std::size_t kHistoryPieceBytes = 8 << 20;

// Appends the beacons of every file, in sorted order, each as its name says, and sorts the
// history by time. As in the main window's import, the reception time carries over from
// file to file. The tests cut their small logs into many pieces.
HistoryImportSummary ImportHistoryFiles(BeaconHistory& history, std::vector<std::string> paths,
                                        std::int64_t maxInputBytes = kDefaultMaxInputBytes,
                                        std::size_t pieceBytes = kHistoryPieceBytes);

} // namespace orvanta
