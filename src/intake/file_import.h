// Importing a list of files, KISS logs or SatNOGS exports, into a fresh record store.
#pragma once

#include "core/record_store.h"
#include "intake/kiss_import.h"
#include "intake/satnogs_import.h"

#include <QByteArray>

#include <cstdint>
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

// What an import found, file by file as it goes.
struct ImportSummary {
    int files = 0;
    int beacons = 0;
    int photoPackets = 0;
    // One line of hexadecimal text per photo packet, CR LF ended.
    std::string photoLines;
    // Beacons dropped because the store held its capacity.
    int dropped = 0;
    // The counts of every SatNOGS export, in import order.
    std::vector<SatnogsCounts> satnogs;
    // The addresses of the beacon stored last; empty when none was.
    std::string addresses;
    // The file imported last, also when it could not be read; the exports are named after it.
    std::string lastPath;
    std::vector<FileProblem> problems;
};

class ImportObserver {
public:
    virtual ~ImportObserver() = default;
    virtual void beforeFile(int /*index*/, int /*count*/, const std::string& /*path*/) {}
    virtual void afterFile(int /*index*/, int /*count*/, const ImportSummary& /*soFar*/) {}
    virtual void linesDone(int /*done*/, int /*total*/) {}
    // False stops the import before the next file.
    virtual bool keepGoing() { return true; }
};

// An input is held whole in memory; a larger one is refused rather than exhaust it.
inline constexpr std::int64_t kDefaultMaxInputBytes = std::int64_t{2} << 30;

// The whole file, or the reason it could not be read. path is taken as bytes, as the system
// names files. Only a regular file is read: a folder, FIFO, device or socket is refused
// unopened ("... not a regular file"), so neither a FIFO without a writer nor /dev/zero can
// hold the import. A file of more than maxBytes is refused; 0 means no limit.
std::optional<QByteArray> ReadWholeFile(const std::string& path, std::string& reason,
                                        std::int64_t maxBytes = kDefaultMaxInputBytes);

// One KISS log file on its own, its first beacons without a reception time; empty, with the
// reason, when it cannot be read.
std::optional<KissImportCounts> ImportKissFile(RecordStore& store, const std::string& path,
                                               std::string& reason,
                                               std::int64_t maxBytes = kDefaultMaxInputBytes);

// Empties the store and imports every input in sorted order, each as forcedKind or by its name.
// A file that cannot be read (ReadWholeFile with maxInputBytes) is listed in the summary and
// the rest are still imported. The import starts with no reception time, which then carries
// over from file to file.
ImportSummary ImportWorkList(RecordStore& store, std::vector<std::string> inputs,
                             std::optional<InputKind> forcedKind,
                             ImportObserver* observer = nullptr,
                             std::int64_t maxInputBytes = kDefaultMaxInputBytes);

} // namespace orvanta
