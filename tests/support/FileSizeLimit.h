#pragma once

#include <sys/resource.h>

#include <csignal>

namespace ostrel::testsupport {

// A file system that takes no more than a number of bytes per file, as a
// full disk would: writes past it fail (EFBIG, "File too large") instead of
// ending the process. The limit is the whole process's while the object
// lives; Set may be called from any thread.
class FileSizeLimit {
  public:
    FileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    explicit FileSizeLimit(rlim_t bytes) : FileSizeLimit() { Set(bytes); }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    void Set(rlim_t bytes) {
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

}  // namespace ostrel::testsupport
