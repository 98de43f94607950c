// Names of the export files, derived from the input file read last, and the one rule that keeps
// every export (CSV, TLM report, snapshot, orvanta-decode -o) off its inputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// True when path and one of paths name the same file: equal device and inode once links are
// followed, however the names are spelled. A path that names no file matches nothing.
bool IsSameFileAsAny(const std::string& path, const std::vector<std::string>& paths);

// The input's file-name extension replaced by ext (".csv", ".tlm"), or ext appended to a name
// without one; dots in folder names are left alone. When that names one of the imported files,
// "_export" goes before ext, so an export never replaces its own input.
std::string ExportPath(std::string_view inputPath, std::string_view ext,
                       const std::vector<std::string>& importedPaths = {});

// Why path may not take an export, empty when it may: it is a symbolic link (dangling or not)
// other than one to a FIFO or character device, which an export never writes through; a folder,
// socket, block device or other node that is not a regular file, a FIFO or a character device;
// or the same file as one of inputs.
std::string OutputRefusal(const std::string& path, const std::vector<std::string>& inputs);

// A file written anew in parts through a temporary beside it, which takes the name only at
// commit, so a failed or abandoned write leaves any old file whole; a FIFO or character device
// (/dev/stdout) is written in place and never replaced or removed. The same refusals as
// WriteFileAnew.
class FileWrittenAnew {
public:
    FileWrittenAnew() = default;
    FileWrittenAnew(const FileWrittenAnew&) = delete;
    FileWrittenAnew& operator=(const FileWrittenAnew&) = delete;
    // Removes the temporary unless committed.
    ~FileWrittenAnew();

    bool open(const std::string& path, std::string& reason,
              const std::vector<std::string>& inputs = {});
    bool write(std::string_view content, std::string& reason);
    bool commit(std::string& reason);

private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
};

// Writes the file anew through a temporary beside it, so a failed write leaves any old file
// whole. path is taken as bytes, as the system names files. Refuses what OutputRefusal refuses.
bool WriteFileAnew(const std::string& path, std::string_view content, std::string& reason,
                   const std::vector<std::string>& inputs = {});

} // namespace orvanta
