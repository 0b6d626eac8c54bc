/*
 * Reads regular files without ever blocking on a pipe or device. Open checks the path with stat,
 * opens it read-only and non-blocking, then checks the opened descriptor again with fstat and
 * keeps its stamp. ReadRegularFile sizes its buffer from that stamp, reads to the end of the file
 * and reads one byte more to notice growth. StampOf takes a fresh stamp, so a caller can compare
 * it with the stamp of what was read.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrel {

namespace {

FileStamp StampFrom(const struct stat& info) {
    FileStamp stamp;
    stamp.device = static_cast<uint64_t>(info.st_dev);
    stamp.inode = static_cast<uint64_t>(info.st_ino);
    stamp.size = static_cast<uint64_t>(info.st_size);
    // Whole seconds times 1e9 plus the nanoseconds: 2 s and 500 ns gives 2000000500.
    stamp.modifiedNs =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

// "not a regular file: a folder", or empty for a regular file.
std::string KindProblem(mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    // The tests are tried in order; character and block devices share one wording, and a mode that
    // matches none of them is called "of an unknown kind".
    const char* kind = S_ISDIR(mode)                    ? "a folder"
                       : S_ISFIFO(mode)                 ? "a named pipe"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISSOCK(mode)                 ? "a socket"
                                                        : "of an unknown kind";
    return std::string("not a regular file: ") + kind;
}

FileOpenResult FromErrno(int error, std::string& reason) {
    // ENOTDIR counts as missing because a path such as "a.txt/b", where a.txt is a file, names
    // nothing. Every other errno is Failed, with the system's text as the reason.
    reason = error == ENOENT || error == ENOTDIR ? "no such file" : std::strerror(error);
    return error == ENOENT || error == ENOTDIR ? FileOpenResult::Missing : FileOpenResult::Failed;
}

}  // namespace

RegularFile::~RegularFile() {
    Close();
}

void RegularFile::Close() {
    // A descriptor of -1 means nothing is open, so calling Close twice (once from Open, once from
    // the destructor) does no harm.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileOpenResult RegularFile::Open(const std::filesystem::path& path, std::string& reason) {
    // Closing first means a failed Open leaves the object closed, with IsOpen false.
    Close();
    // Look first, so that no device or pipe is ever opened; then open without
    // blocking and look again at what was opened, in case the name changed.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return FromErrno(errno, reason);
    }
    reason = KindProblem(info.st_mode);
    if (!reason.empty()) {
        return FileOpenResult::NotRegular;
    }
    // O_NOCTTY stops a terminal from becoming the controlling terminal, and O_CLOEXEC keeps child
    // processes from inheriting the descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return FromErrno(errno, reason);
    }
    if (::fstat(fd, &info) != 0) {
        // errno is saved before close, which may overwrite it.
        const int error = errno;
        ::close(fd);
        return FromErrno(error, reason);
    }
    reason = KindProblem(info.st_mode);
    if (!reason.empty()) {
        ::close(fd);
        return FileOpenResult::NotRegular;
    }
    fd_ = fd;
    // The stamp comes from fstat on the open descriptor, so it describes the very file being read.
    stamp_ = StampFrom(info);
    return FileOpenResult::Ok;
}

long RegularFile::Read(uint8_t* buffer, size_t count, std::string& reason) {
    // A read cut short by a signal (EINTR) is retried. Any other error returns -1 with the
    // system's text.
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, count);
        if (n >= 0) {
            return static_cast<long>(n);
        }
        if (errno != EINTR) {
            reason = std::strerror(errno);
            return -1;
        }
    }
}

bool StampOf(const std::filesystem::path& path, FileStamp& stamp) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    stamp = StampFrom(info);
    return true;
}

FileOpenResult ReadRegularFile(const std::filesystem::path& path, std::string& bytes,
                               std::string& reason, uint64_t maxBytes, FileStamp* stamp) {
    bytes.clear();
    RegularFile file;
    const FileOpenResult opened = file.Open(path, reason);
    if (opened != FileOpenResult::Ok) {
        return opened;
    }
    // The size is the one seen at Open, not a fresh stat, so it matches the descriptor that is
    // read.
    const uint64_t size = file.Stamp().size;
    if (size > maxBytes) {
        reason = "larger than " + std::to_string(maxBytes) + " bytes";
        return FileOpenResult::Failed;
    }
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    uint8_t probe = 0;
    // The buffer is filled up to the expected size; after that, a single byte is read into probe.
    // For a size of 10: a read of 10 sets done to 10, then a probe that reads 0 bytes ends the
    // loop with a match. A probe that reads 1 byte sets done to 11 and fails. If the file shrinks,
    // end-of-file comes at, say, done 6, which also fails.
    for (;;) {
        uint8_t* into =
            done < bytes.size() ? reinterpret_cast<uint8_t*>(bytes.data()) + done : &probe;
        const long n = file.Read(into, done < bytes.size() ? bytes.size() - done : 1, reason);
        if (n < 0) {
            bytes.clear();
            return FileOpenResult::Failed;
        }
        if (n == 0) {
            break;
        }
        // A positive read while done equals the size can only be the probe byte, so the file has
        // grown.
        if (done == bytes.size()) {
            done = bytes.size() + 1;  // grew while read
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Catches both cases: the file shrank (done too small) or it grew (done set one past the
    // size).
    if (done != bytes.size()) {
        bytes.clear();
        reason = "the file changed while it was read";
        return FileOpenResult::Failed;
    }
    if (stamp != nullptr) {
        *stamp = file.Stamp();
    }
    return FileOpenResult::Ok;
}

}  // namespace ostrel
