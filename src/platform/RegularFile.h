#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace ostrel {

// What tells one state of a file from another: a cached reading stays good
// while the file is the same one (device and inode) with the same size and
// modification time.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

enum class FileOpenResult {
    Ok,
    Missing,     // no such file (or folder on the way)
    NotRegular,  // a folder, named pipe, device or socket
    Failed,      // exists but cannot be read (permissions, an I/O error)
};

// A regular file opened for reading. Opening never blocks: a named pipe or a
// device is refused without waiting for a writer, and a folder is refused
// instead of being read as a file of unknown size. The descriptor is closed
// with the object.
class RegularFile {
  public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Opens `path`; on failure `reason` says why in a few words ("no such
    // file", "not a regular file: a folder", the system's error text).
    FileOpenResult Open(const std::filesystem::path& path, std::string& reason);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Size and identity as they were when the file was opened.
    const FileStamp& Stamp() const { return stamp_; }

    // Reads up to `count` bytes: the number read, 0 at the end of the file,
    // -1 on an error (with `reason` set).
    long Read(uint8_t* buffer, size_t count, std::string& reason);

  private:
    int fd_ = -1;
    FileStamp stamp_;
};

// The stamp of the file `path` names now (following symbolic links); false
// when it cannot be told.
bool StampOf(const std::filesystem::path& path, FileStamp& stamp);

// Reads the whole regular file into `bytes` (left empty unless Ok). A file
// larger than `maxBytes`, or one that changes size while it is read, is
// Failed. `stamp`, when given, receives the stamp of what was read.
FileOpenResult ReadRegularFile(const std::filesystem::path& path, std::string& bytes,
                               std::string& reason, uint64_t maxBytes = UINT64_MAX,
                               FileStamp* stamp = nullptr);

}  // namespace ostrel
