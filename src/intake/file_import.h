// Importing a list of files, KISS logs or SatNOGS exports, into a fresh record store.
#pragma once

#include "core/record_store.h"
#include "intake/kiss_import.h"
#include "intake/satnogs_import.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct stat;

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

// Adds what a log's frames gave to what the import found so far.
void AddKissCounts(ImportSummary& summary, const KissImportCounts& counts);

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

// An input opened to be read in pieces, under the same rules as ReadWholeFile: a regular file
// of at most maxBytes (0 for no limit). It is read as it was at the open: a log that grows is
// read up to its size then, so what is read does not depend on when it is read.
class InputFile {
public:
    static std::optional<InputFile> open(const std::string& path, std::string& reason,
                                         std::int64_t maxBytes = kDefaultMaxInputBytes);
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    ~InputFile();

    // Up to size bytes from offset into out, resized to what was read: fewer only at the end.
    // False, with the reason, when reading fails.
    bool readAt(std::int64_t offset, std::size_t size, std::vector<std::uint8_t>& out,
                std::string& reason) const;

    // The size at the open, where reading ends.
    std::int64_t size() const { return size_; }
    // Why the file at path is no longer what was opened: it is shorter than at the open, or path
    // names another file now; empty when neither. Growth is no change: a day log grows.
    std::string change(const std::string& path) const;

private:
    InputFile(int fd, const struct stat& st);
    int fd_;
    std::int64_t size_;
    std::uint64_t device_;
    std::uint64_t inode_;
};

// Cuts a KISS log into pieces of about pieceBytes that decode on their own: each but the first
// starts at a FEND and each but the last ends at one, the FEND between two pieces in both.
class KissPieces {
public:
    KissPieces(const InputFile& file, std::size_t pieceBytes) : file_(file), size_(pieceBytes) {}
    // The next piece into bytes; false at the end, or with reason set when reading failed.
    bool next(std::vector<std::uint8_t>& bytes, std::string& reason);

private:
    const InputFile& file_;
    std::size_t size_;
    std::int64_t offset_ = 0;
    bool done_ = false;
    // What was read beyond the last piece's closing FEND.
    std::vector<std::uint8_t> rest_;
    std::vector<std::uint8_t> read_;
};

// One KISS log file on its own, its first beacons without a reception time; empty, with the
// reason, when it cannot be read.
std::optional<KissImportCounts> ImportKissFile(RecordStore& store, const std::string& path,
                                               std::string& reason,
                                               std::int64_t maxBytes = kDefaultMaxInputBytes);

// One input of a work list, whole in memory.
struct WorkListInput {
    int index;
    int count;
    const std::string& path;
    InputKind kind;
    std::span<const std::uint8_t> bytes;
};

// The one walk over a work list of the imports that hold each input whole (the window's and the
// analysis window's): sorted, each read by ReadWholeFile under maxInputBytes and handed to take
// as forcedKind or its name says; an input that cannot be read goes to problems and the walk
// goes on. observer (or null) hears before each file and may stop the walk; done follows every
// file, read or not. Returns the path tried last.
std::string WalkWorkList(std::vector<std::string> inputs, std::optional<InputKind> forcedKind,
                         std::int64_t maxInputBytes, ImportObserver* observer,
                         std::vector<FileProblem>& problems,
                         const std::function<void(const WorkListInput&)>& take,
                         const std::function<void(int index, int count)>& done = {});

// Empties the store and imports every input in sorted order, each as forcedKind or by its name.
// A file that cannot be read (ReadWholeFile with maxInputBytes) is listed in the summary and
// the rest are still imported. The import starts with no reception time, which then carries
// over from file to file.
ImportSummary ImportWorkList(RecordStore& store, std::vector<std::string> inputs,
                             std::optional<InputKind> forcedKind,
                             ImportObserver* observer = nullptr,
                             std::int64_t maxInputBytes = kDefaultMaxInputBytes);

} // namespace orvanta
