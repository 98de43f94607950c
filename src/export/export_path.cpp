#include "export/export_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvanta {
namespace {

std::string SystemReason(int error) {
    return std::strerror(error);
}

bool SameFile(const struct stat& a, const std::string& path) {
    struct stat b {};
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A fresh file beside path. O_EXCL: never one that exists, and never through a link.
int CreateTemporary(const std::string& path, std::string& temp) {
    for (int attempt = 0;; ++attempt) {
        temp = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || attempt >= 100) {
            return fd;
        }
    }
}

// Written where it is: there is no file to keep whole, and a temporary renamed over it would
// put a regular file in its place.
bool IsStream(const struct stat& st) {
    return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
}

} // namespace

bool IsSameFileAsAny(const std::string& path, const std::vector<std::string>& paths) {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        return false;
    }
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::string& other) { return SameFile(target, other); });
}

std::string ExportPath(std::string_view inputPath, std::string_view ext,
                       const std::vector<std::string>& importedPaths) {
    const std::size_t slash = inputPath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = inputPath.rfind('.');
    // A dot that starts the name (".hidden") makes no extension.
    const bool hasExtension = dot != std::string_view::npos && dot > nameStart;
    std::string stem(inputPath.substr(0, hasExtension ? dot : inputPath.size()));

    std::string path = stem + std::string(ext);
    // The name alone also counts: an input that could not be read is still not overwritten.
    while (std::find(importedPaths.begin(), importedPaths.end(), path) != importedPaths.end() ||
           IsSameFileAsAny(path, importedPaths)) {
        stem += "_export";
        path = stem + std::string(ext);
    }
    return path;
}

std::string OutputRefusal(const std::string& path, const std::vector<std::string>& inputs) {
    struct stat st {};
    const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (link && !(::stat(path.c_str(), &st) == 0 && IsStream(st))) {
        return "is a symbolic link; an export is never written through one";
    }
    if (::lstat(path.c_str(), &st) == 0 && !link && !S_ISREG(st.st_mode) && !IsStream(st)) {
        const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                           : S_ISBLK(st.st_mode)  ? "a block device"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "a special file";
        return std::string("is ") + kind +
               "; an export goes only to a regular file, a FIFO or a "
               "character device";
    }
    if (::stat(path.c_str(), &st) == 0) {
        for (const std::string& input : inputs) {
            if (SameFile(st, input)) {
                return "is the same file as the input " + input;
            }
        }
    }
    return {};
}

FileWrittenAnew::~FileWrittenAnew() {
    if (fd_ >= 0) {
        ::close(fd_);
        if (!temp_.empty()) {
            ::unlink(temp_.c_str());
        }
    }
}

bool FileWrittenAnew::open(const std::string& path, std::string& reason,
                           const std::vector<std::string>& inputs) {
    if (path.empty()) {
        reason = "no file name";
        return false;
    }
    if (std::string refusal = OutputRefusal(path, inputs); !refusal.empty()) {
        reason = std::move(refusal);
        return false;
    }
    path_ = path;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && IsStream(old)) {
        // No O_CREAT: should the node go before the open, nothing takes its name.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0 || ::fstat(fd_, &old) != 0 || !IsStream(old)) {
            reason = fd_ < 0 ? SystemReason(errno) : "changed while it was opened";
            return false;
        }
        return true;
    }
    const bool exists = ::lstat(path.c_str(), &old) == 0;
    fd_ = CreateTemporary(path, temp_);
    if (fd_ < 0) {
        reason = SystemReason(errno);
        return false;
    }
    // A file written anew keeps the permissions the old one had.
    if (exists && S_ISREG(old.st_mode) && ::fchmod(fd_, old.st_mode & 07777) != 0) {
        reason = SystemReason(errno);
        return false;
    }
    return true;
}

bool FileWrittenAnew::write(std::string_view content, std::string& reason) {
    if (fd_ < 0 || !WriteAll(fd_, content)) {
        reason = SystemReason(fd_ < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

bool FileWrittenAnew::commit(std::string& reason) {
    const int fd = fd_;
    fd_ = -1;
    bool ok = ::close(fd) == 0;
    if (temp_.empty()) {
        if (!ok) {
            reason = SystemReason(errno);
        }
        return ok;
    }
    // A node that took the name since the open is not replaced.
    struct stat now {};
    if (ok && ::lstat(path_.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
        ::unlink(temp_.c_str());
        reason = "is no longer a regular file";
        return false;
    }
    // rename replaces the name itself: what the old name pointed to is never written.
    ok = ok && ::rename(temp_.c_str(), path_.c_str()) == 0;
    if (!ok) {
        reason = SystemReason(errno);
        ::unlink(temp_.c_str());
    }
    return ok;
}

bool WriteFileAnew(const std::string& path, std::string_view content, std::string& reason,
                   const std::vector<std::string>& inputs) {
    FileWrittenAnew file;
    return file.open(path, reason, inputs) && file.write(content, reason) && file.commit(reason);
}

} // namespace orvanta
