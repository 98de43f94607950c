/*
 * Opens input files, refuses what is not a regular file or is over the size limit, and feeds the
 * bytes to the KISS and SatNOGS importers. OpenRegularFile guards both ways in: ReadWholeFile
 * loads a file at once, while InputFile serves ranges of an open file, from which KissPieces cuts
 * pieces that end at frame borders. WalkWorkList goes through a sorted list and calls back for
 * each input it could read; ImportWorkList supplies those callbacks and gathers the results in one
 * summary. Failures come back as an empty result, false or -1, with a text in reason.
 */
#include "intake/file_import.h"

#include "intake/kiss_import.h"
#include "intake/satnogs_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvanta {

// Looks at the last four characters alone, so "PASS.CSV" is Satnogs and everything else, a name
// without extension included, is Kiss. Lowering only A to Z keeps the result independent of the
// locale.
InputKind InputKindForPath(const std::string& path) {
    if (path.size() >= 4) {
        std::string ext = path.substr(path.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        if (ext == ".csv") {
            return InputKind::Satnogs;
        }
    }
    return InputKind::Kiss;
}

void SortWorkList(std::vector<std::string>& paths) {
    // Plain byte order, not numeric: "pass10.kiss" comes before "pass2.kiss".
    std::stable_sort(paths.begin(), paths.end());
}

namespace {

// A view without a copy: the array must outlive it and stay unmodified.
std::span<const std::uint8_t> Bytes(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()),
            static_cast<std::size_t>(a.size())};
}

std::string TooLarge(std::int64_t size, std::int64_t maxBytes, const char* atLeast) {
    return std::string("is ") + atLeast + std::to_string(size) + " bytes, more than the limit of " +
           std::to_string(maxBytes) + " bytes for one input";
}

bool Readable(const struct stat& st, std::int64_t maxBytes, std::string& reason) {
    if (S_ISREG(st.st_mode)) {
        // A limit of 0 or less means no limit, and a file of exactly maxBytes passes.
        if (maxBytes > 0 && st.st_size > maxBytes) {
            reason = TooLarge(st.st_size, maxBytes, "");
            return false;
        }
        return true;
    }
    const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a special file";
    reason = std::string("is ") + kind + ", not a regular file";
    return false;
}

// Reads to the end, not to the size the stat gave: a log may grow while it is read, and files
// under /proc claim a size of 0. The limit holds for what is read, too.
std::optional<QByteArray> ReadAll(int fd, std::int64_t expected, std::int64_t maxBytes,
                                  std::string& reason) {
    // One byte more than expected, so the end shows without growing the buffer.
    QByteArray bytes(static_cast<qsizetype>(expected) + 1, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        // A full buffer has to grow before the next read: a read with no room returns 0, which
        // would pass for the end of the file. With an expected size of 0 the buffer goes 1, 2, 4,
        // 8 and so on.
        if (size == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t n =
            ::read(fd, bytes.data() + size, static_cast<std::size_t>(bytes.size() - size));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            reason = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        size += n;
        // Reading stops at the first excess, so size is only a lower bound of the file's length;
        // hence "at least" in the message.
        if (maxBytes > 0 && size > maxBytes) {
            reason = TooLarge(size, maxBytes, "at least ");
            return std::nullopt;
        }
    }
    bytes.truncate(size);
    return bytes;
}

// A regular file of at most maxBytes, open for reading; -1 with the reason otherwise. Checked
// before and after the open: a FIFO that takes the name between the two is still refused.
int OpenRegularFile(const std::string& path, std::int64_t maxBytes, struct stat& st,
                    std::string& reason) {
    if (::stat(path.c_str(), &st) != 0) {
        reason = std::strerror(errno);
        return -1;
    }
    if (!Readable(st, maxBytes, reason)) {
        return -1;
    }
    // O_NONBLOCK: should a FIFO take the name after the stat, the open still does not wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    // Replaces the values found by name with those of the file really opened. The callers take the
    // size, and InputFile also the device and inode, from st, so these belong to fd even if the
    // name was given to another file in between.
    if (::fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!Readable(st, maxBytes, reason)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::optional<QByteArray> ReadWholeFile(const std::string& path, std::string& reason,
                                        std::int64_t maxBytes) {
    struct stat st {};
    const int fd = OpenRegularFile(path, maxBytes, st, reason);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = ReadAll(fd, st.st_size, maxBytes, reason);
    ::close(fd);
    return bytes;
}

std::optional<InputFile> InputFile::open(const std::string& path, std::string& reason,
                                         std::int64_t maxBytes) {
    struct stat st {};
    const int fd = OpenRegularFile(path, maxBytes, st, reason);
    if (fd < 0) {
        return std::nullopt;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // From here the InputFile owns fd, and its destructor closes it.
    return InputFile(fd, st);
}

InputFile::InputFile(int fd, const struct stat& st)
    : fd_(fd), size_(st.st_size), device_(st.st_dev), inode_(st.st_ino) {}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), size_(other.size_), device_(other.device_), inode_(other.inode_) {
    // Leaves the descriptor with one owner. Without this, the temporary that open moves into its
    // result would close the file on its way out.
    other.fd_ = -1;
}

// Empty when path still names the opened file and that has at least its starting size. Growth is
// no change, because readAt stops at the size taken at the open. A replaced file is reported even
// if its size is equal.
std::string InputFile::change(const std::string& path) const {
    struct stat now {};
    std::int64_t size = -1;
    if (::stat(path.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) {
        if (now.st_size >= size_) {
            return {};
        }
        // The name now leads to another file, or to none; in the second case size stays -1 and the
        // text says "no file".
        size = now.st_size;
    } else if (::stat(path.c_str(), &now) == 0) {
        size = now.st_size;
    }
    return "changed while it was read: " + std::to_string(size_) + " bytes at the start, " +
           (size < 0 ? std::string("no file") : std::to_string(size)) + " now";
}

InputFile::~InputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool InputFile::readAt(std::int64_t offset, std::size_t size, std::vector<std::uint8_t>& out,
                       std::string& reason) const {
    // Clamps the request to the size at the open: with size_ 100, offset 90 and a request of 64,
    // 10 bytes are read. At or past the end, out comes back empty with true, which KissPieces
    // takes as the end.
    const std::int64_t left = std::max<std::int64_t>(size_ - offset, 0);
    size = std::min(size, static_cast<std::size_t>(left));
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd_, out.data() + got, size - got,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            reason = std::strerror(errno);
            return false;
        }
        // The file has shrunk since the open. The bytes so far are returned as a success with a
        // shorter out; change is what reports the shrinking.
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

// Returns the bytes up to and including the last FEND read, and keeps that FEND and what follows
// for the next call. With reads of 6 bytes, C0 00 41 C0 00 42 43 C0 gives C0 00 41 C0, then C0 00
// 42 43 C0, then a lone C0. False means the end or a read error; only the error sets reason, so
// pass it in empty.
bool KissPieces::next(std::vector<std::uint8_t>& bytes, std::string& reason) {
    if (done_) {
        return false;
    }
    // The kept tail becomes the start of this piece, and the caller's old buffer is reused for the
    // next tail.
    bytes.swap(rest_);
    rest_.clear();
    // The piece's own FEND at its start does not end it.
    const std::size_t from = offset_ == 0 ? 0 : 1;
    for (;;) {
        const std::size_t searched = bytes.size();
        if (!file_.readAt(offset_, size_, read_, reason)) {
            done_ = true;
            return false;
        }
        offset_ += static_cast<std::int64_t>(read_.size());
        bytes.insert(bytes.end(), read_.begin(), read_.end());
        if (read_.empty()) {
            // Nothing more to read: what is left goes out as the last piece, even if no FEND
            // closes it.
            done_ = true;
            return !bytes.empty();
        }
        // Bytes searched in an earlier round held no FEND that could end the piece, so a frame
        // longer than one read is not scanned again from its start.
        const std::size_t start = std::max(from, searched);
        if (bytes.size() > start) {
            const auto* fend = static_cast<const std::uint8_t*>(
                ::memrchr(bytes.data() + start, 0xC0, bytes.size() - start));
            if (fend != nullptr) {
                const auto cut = static_cast<std::size_t>(fend - bytes.data());
                // The FEND goes into both pieces, so it closes the frame before it and opens the
                // one after it.
                rest_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end());
                bytes.resize(cut + 1);
                return true;
            }
        }
    }
}

std::optional<KissImportCounts> ImportKissFile(RecordStore& store, const std::string& path,
                                               std::string& reason, std::int64_t maxBytes) {
    const auto content = ReadWholeFile(path, reason, maxBytes);
    if (!content) {
        return std::nullopt;
    }
    // A fresh reception time for this one file; unlike ImportWorkList, the store is not reset
    // first.
    ReceptionTime rx;
    return ImportKissBytes(store, rx, Bytes(*content));
}

std::string WalkWorkList(std::vector<std::string> inputs, std::optional<InputKind> forcedKind,
                         std::int64_t maxInputBytes, ImportObserver* observer,
                         std::vector<FileProblem>& problems,
                         const std::function<void(const WorkListInput&)>& take,
                         const std::function<void(int index, int count)>& done) {
    SortWorkList(inputs);
    std::string last;
    const int count = static_cast<int>(inputs.size());
    for (int i = 0; i < count; ++i) {
        // Asked only between files, so a stop lets the current input finish.
        if (observer != nullptr && !observer->keepGoing()) {
            break;
        }
        const std::string& path = inputs[static_cast<std::size_t>(i)];
        // Set before the read, so the returned path may be one that could not be read. It is empty
        // when the list is empty or the walk stops before its first file.
        last = path;
        if (observer != nullptr) {
            observer->beforeFile(i, count, path);
        }
        std::string reason;
        if (const auto content = ReadWholeFile(path, reason, maxInputBytes)) {
            // The bytes live only for the duration of this call; take must copy what it wants to
            // keep. A forced kind overrides the extension.
            take({i, count, path, forcedKind.value_or(InputKindForPath(path)),
                  std::span(reinterpret_cast<const std::uint8_t*>(content->constData()),
                            static_cast<std::size_t>(content->size()))});
        } else {
            problems.push_back({path, reason});
        }
        if (done) {
            done(i, count);
        }
    }
    return last;
}

void AddKissCounts(ImportSummary& summary, const KissImportCounts& counts) {
    summary.beacons += counts.beacons;
    summary.dropped += counts.dropped;
    summary.photoPackets += counts.photoPackets;
    summary.photoLines += counts.photoLines;
    // Counts add up, but addresses are replaced: the last input that has any decides, and one
    // without leaves the earlier ones in place.
    if (!counts.addresses.empty()) {
        summary.addresses = counts.addresses;
    }
}

ImportSummary ImportWorkList(RecordStore& store, std::vector<std::string> inputs,
                             std::optional<InputKind> forcedKind, ImportObserver* observer,
                             std::int64_t maxInputBytes) {
    ImportSummary summary;
    store.reset();
    // One reception time serves all inputs, so what it holds carries over from file to file, which
    // makes the sorted order matter.
    ReceptionTime rx;
    const auto take = [&](const WorkListInput& input) {
        // Counts only inputs that could be read; the others end up in problems.
        ++summary.files;
        if (input.kind == InputKind::Satnogs) {
            const std::string_view text(reinterpret_cast<const char*>(input.bytes.data()),
                                        input.bytes.size());
            LineProgress progress;
            if (observer != nullptr) {
                progress = [observer](int done, int total) { observer->linesDone(done, total); };
            }
            SatnogsCounts counts = ImportSatnogsCsv(store, rx, text, progress);
            summary.beacons += counts.beacons;
            summary.dropped += counts.dropped;
            if (!counts.addresses.empty()) {
                summary.addresses = counts.addresses;
            }
            // The move comes last, since counts is still read above it.
            summary.satnogs.push_back(std::move(counts));
            return;
        }
        AddKissCounts(summary, ImportKissBytes(store, rx, input.bytes));
    };
    const auto done = [&](int index, int count) {
        if (observer != nullptr) {
            observer->afterFile(index, count, summary);
        }
    };
    // The observer's afterFile sees the summary as it grows, with the problems so far, but
    // lastPath is filled only once the walk has returned.
    summary.lastPath = WalkWorkList(std::move(inputs), forcedKind, maxInputBytes, observer,
                                    summary.problems, take, done);
    return summary;
}

} // namespace orvanta
