/*
 * Writes program output only into a regular file found under the given name. Open opens without
 * following links or blocking, checks the type on the descriptor, then clears non-blocking. For
 * AtEnd it may swap to a read-write descriptor so AppendLine can read the last byte. AppendLine
 * holds a flock across its check, write and sync; Write and Sync keep failures in lastError_.
 */
#include "platform/OutputFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ostrel {

namespace {

// Called only for what is not a regular file; anything not a folder, pipe or socket is named a
// device.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a named pipe";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "a device";
}

}  // namespace

OutputFile::~OutputFile() {
    Close();
}

bool OutputFile::Open(const std::string& path, Start start, unsigned permissions,
                      std::string& error) {
    Close();
    // O_NONBLOCK: opening a named pipe with no reader neither waits nor
    // succeeds; O_NOFOLLOW: a link under the name fails with ELOOP.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                      (start == Start::AtEnd ? O_APPEND : 0);
    int descriptor = ::open(path.c_str(), flags, static_cast<mode_t>(permissions & 07777));
    if (descriptor < 0) {
        const int cause = errno;
        struct stat info {};
        // O_NOFOLLOW reports a link as ELOOP; lstat on the name tells that case apart from other
        // failures.
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            error = "it is a symbolic link, which is not written through";
        } else if (cause == ENXIO || cause == EISDIR) {
            error = "it is not a regular file";
        } else {
            error = std::strerror(cause);
        }
        return false;
    }
    struct stat info {};
    // A pipe that has a reader, or a device, opens fine, so the type is checked on the descriptor
    // itself.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = std::string("it is not a regular file but ") + KindOf(info.st_mode);
        ::close(descriptor);
        return false;
    }
    // A regular file: writes block as usual again.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    if (start == Start::AtEnd) {
        // Appending also reads the last byte (AppendLine): the same file is
        // opened again for reading and writing, where its permissions allow.
        const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
        // Reopening through /proc/self/fd reaches the file already open, not whatever is under the
        // name now. When that fails the write-only descriptor stays, and AppendLine meets EBADF.
        const int both = ::open(self.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        if (both >= 0) {
            ::close(descriptor);
            descriptor = both;
        }
    }
    // Cutting only after the type check means nothing but a confirmed regular file is ever
    // emptied.
    if (start == Start::Empty && ::ftruncate(descriptor, 0) != 0) {
        error = std::strerror(errno);
        ::close(descriptor);
        return false;
    }
    descriptor_ = descriptor;
    return true;
}

bool OutputFile::Write(std::string_view bytes) {
    if (descriptor_ < 0) {
        lastError_ = "not open";
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        // write may take only part of the bytes; the loop sends the rest and restarts after a
        // signal.
        const ssize_t n = ::write(descriptor_, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            lastError_ = std::strerror(errno);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::Sync() {
    if (descriptor_ < 0 || ::fsync(descriptor_) != 0) {
        lastError_ = descriptor_ < 0 ? "not open" : std::strerror(errno);
        return false;
    }
    return true;
}

namespace {

// Holds an exclusive lock on the file until it goes.
class FileLock {
  public:
    explicit FileLock(int descriptor) : descriptor_(descriptor) {
        // flock is retried when a signal breaks the wait; any other failure leaves locked_ false,
        // with errno set for the caller.
        while ((locked_ = ::flock(descriptor_, LOCK_EX) == 0) == false && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (locked_) {
            ::flock(descriptor_, LOCK_UN);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Locked() const { return locked_; }

  private:
    int descriptor_;
    bool locked_ = false;
};

}  // namespace

bool OutputFile::AppendLine(std::string_view line) {
    if (descriptor_ < 0) {
        lastError_ = "not open";
        return false;
    }
    const FileLock lock(descriptor_);
    if (!lock.Locked()) {
        lastError_ = std::strerror(errno);
        return false;
    }
    std::string record;
    record.reserve(line.size() + 2);
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) {
        lastError_ = std::strerror(errno);
        return false;
    }
    // An empty file needs no leading newline; otherwise its last byte is read at st_size - 1.
    if (info.st_size > 0) {
        char last = '\n';
        const ssize_t n = ::pread(descriptor_, &last, 1, info.st_size - 1);
        // EBADF: a file that may be written but not read; its end is not known.
        if (n < 0 && errno != EBADF) {
            lastError_ = std::strerror(errno);
            return false;
        }
        if (n == 1 && last != '\n') {
            record += '\n';
        }
    }
    record.append(line);
    record += '\n';
    // The record goes out through one Write while the lock is still held, so another AppendLine
    // cannot come between its parts.
    return Write(record) && Sync();
}

long long OutputFile::Size() const {
    struct stat info {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &info) != 0) {
        return 0;
    }
    return static_cast<long long>(info.st_size);
}

void OutputFile::Close() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        // -1 marks closed, so a second Close or the destructor does nothing.
        descriptor_ = -1;
    }
}

}  // namespace ostrel
