#include "config/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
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

// Temporary names are "." + the file's name + ".tmp" + PID-COUNTER-RANDOM.
std::string TemporaryPrefixFor(const fs::path& target) {
    return "." + target.filename().string() + ".tmp";
}

// A name for the temporary file beside `target` that no other writer uses:
// hidden, with the process id and a random part.
fs::path TemporaryNameFor(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    std::string name = TemporaryPrefixFor(target) + std::to_string(::getpid()) + "-" +
                       std::to_string(counter++) + "-" + std::to_string(random());
    return target.parent_path() / name;
}

// The writer's process id when `name` is one of our temporary names for
// `prefix` (three runs of digits joined by "-"); 0 otherwise.
long WriterOf(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return 0;
    }
    long pid = 0;
    int runs = 0;
    bool inRun = false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        char c = name[i];
        if (c >= '0' && c <= '9') {
            if (runs == 0 && pid < 100000000) {
                pid = pid * 10 + (c - '0');
            }
            inRun = true;
        } else if (c == '-' && inRun && runs < 2) {
            ++runs;
            inRun = false;
        } else {
            return 0;
        }
    }
    return inRun && runs == 2 ? pid : 0;
}

// Removes the temporary files of `target` whose writer has gone (killed
// before its rename). A live writer's file, another process's or this one's,
// is left alone, and so is anything that is not a plain file.
void RemoveStaleTemporaries(const fs::path& target) {
    const std::string prefix = TemporaryPrefixFor(target);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        long pid = WriterOf(name, prefix);
        if (pid <= 0 || pid == ::getpid()) {
            continue;
        }
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            ::unlink(it->path().c_str());
        }
    }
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

bool ReplaceFileContent(const fs::path& file, std::string_view bytes, unsigned newFileMode,
                        unsigned modeCeiling) {
    // The name itself is replaced: a symbolic link there is never followed,
    // so whatever it points at stays as it was.
    const fs::path& target = file;
    struct stat old {};
    bool existed = ::lstat(target.c_str(), &old) == 0;
    if (existed && S_ISLNK(old.st_mode)) {
        existed = false;
    } else if (existed && !S_ISREG(old.st_mode)) {
        return false;  // a folder, named pipe or device is never replaced
    }
    RemoveStaleTemporaries(target);

    fs::path temporary;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temporary = TemporaryNameFor(target);
        // newFileMode less the umask; an existing file's bits below.
        raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     static_cast<mode_t>(newFileMode & modeCeiling & 07777));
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
        ok = ::fchmod(fd.Get(), old.st_mode & modeCeiling & 07777) == 0;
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
