#include "config/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <system_error>

#include "platform/RegularFile.h"

namespace ostrel {

namespace {

namespace fs = std::filesystem;

// Closes a descriptor on every path out of a function.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    bool Close() {
        if (fd_ < 0) {
            return true;
        }
        int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A name for the temporary file beside `target` that no other writer uses:
// hidden, with the process id and a random part.
fs::path TemporaryNameFor(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    std::string name = "." + target.filename().string() + ".tmp" + std::to_string(::getpid()) +
                       "-" + std::to_string(counter++) + "-" + std::to_string(random());
    return target.parent_path() / name;
}

// The file a write really replaces: the target of a symbolic link, so that
// the link survives.
fs::path WriteTarget(const fs::path& file) {
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(file, error))) {
        fs::path resolved = fs::weakly_canonical(file, error);
        if (!error) {
            return resolved;
        }
    }
    return file;
}

// Makes a finished rename durable; failures only weaken durability.
void SyncFolder(const fs::path& folder) {
    FileDescriptor dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) {
        ::fsync(dir.Get());
    }
}

}  // namespace

FileReadResult ReadWholeFile(const fs::path& file, std::string& bytes) {
    std::string reason;
    switch (ReadRegularFile(file, bytes, reason)) {
        case FileOpenResult::Ok:
            return FileReadResult::Ok;
        case FileOpenResult::Missing:
            return FileReadResult::Missing;
        case FileOpenResult::NotRegular:  // a folder, or a named pipe that would block
        case FileOpenResult::Failed:
            break;
    }
    return FileReadResult::Failed;
}

bool ReplaceFileContent(const fs::path& file, std::string_view bytes) {
    const fs::path target = WriteTarget(file);
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;

    fs::path temporary;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temporary = TemporaryNameFor(target);
        // 0666 less the umask, as for any new file; an existing file's bits below.
        raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) {
            return false;
        }
    }
    FileDescriptor fd(raw);
    if (!fd.Valid()) {
        return false;
    }
    bool ok = WriteAll(fd.Get(), bytes);
    if (ok && existed) {
        ok = ::fchmod(fd.Get(), old.st_mode & 07777) == 0;
    }
    ok = ok && ::fsync(fd.Get()) == 0;
    ok = fd.Close() && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(target.parent_path());
    return true;
}

}  // namespace ostrel
