// Importing a list of files, KISS logs or SatNOGS exports, into a fresh record store.
#pragma once

#include "core/shared_state.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

namespace orvanta {

enum class InputKind { Kiss, Satnogs };

// Files ending ".csv" (any case) are SatNOGS exports, all others KISS logs.
InputKind InputKindForPath(const std::string& path);

// Ascending code-unit order, so day files "yyyy-MM-dd_xw3.kss" follow their dates.
void SortWorkList(std::vector<std::string>& paths);

struct FileProblem {
    std::string path;
    std::string reason;
};

struct ImportSummary {
    int files = 0;
    int beacons = 0;
    int photoPackets = 0;
    // Beacons dropped because the store held its capacity.
    int dropped = 0;
    std::vector<FileProblem> problems;
};

class ImportObserver {
public:
    virtual ~ImportObserver() = default;
    virtual void beforeFile(int /*index*/, int /*count*/, const std::string& /*path*/) {}
    virtual void afterFile(int /*index*/, int /*count*/, const std::string& /*path*/) {}
    virtual void linesDone(int /*done*/, int /*total*/) {}
    // False stops the import before the next file.
    virtual bool keepGoing() { return true; }
};

// The whole file, or the reason it could not be read.
std::optional<QByteArray> ReadWholeFile(const std::string& path, std::string& reason);

// One KISS log file; false, with the reason, when it cannot be read.
bool ImportKissFile(SharedState& state, const std::string& path, std::string& reason);

// Resets the record count and the SatNOGS counts, sorts state.workList and imports every entry
// in that order, each as forcedKind or by its name. A file that cannot be read is listed in the
// summary and the rest are still imported. RxTimestamp carries over from file to file.
ImportSummary ImportWorkList(SharedState& state, std::optional<InputKind> forcedKind,
                             ImportObserver* observer = nullptr);

} // namespace orvanta
