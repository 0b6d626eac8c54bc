#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// A file the program writes as it goes (a log, a journal), opened so that
// what lies under its name cannot steer the write: a symbolic link is never
// followed (its target stays as it was), and a named pipe, device or folder
// is refused at once instead of blocking the open or taking the output.
class OutputFile {
  public:
    enum class Start { Empty, AtEnd };

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens `path`, created with `permissions` (less the umask) when it is
    // missing; Empty cuts an existing file to nothing, AtEnd appends to it.
    // False, with `error` saying why ("it is a symbolic link, which is not
    // written through", "it is not a regular file", the system's reason),
    // when it cannot be opened or is not a regular file.
    bool Open(const std::string& path, Start start, unsigned permissions, std::string& error);

    bool IsOpen() const { return descriptor_ >= 0; }
    // Writes all of `bytes`; false (with LastError) when any of it failed.
    bool Write(std::string_view bytes);
    // Makes what was written durable; false when that failed.
    bool Sync();
    // Appends `line` and a newline as one record that other writers using
    // this call on the same file never split or interleave: under an
    // exclusive lock on the file, a file that does not end with a newline (a
    // line cut short by a crash) first gets one, then the record goes out in
    // one write and is synced. For a file opened AtEnd; false (with
    // LastError) when any of it failed.
    bool AppendLine(std::string_view line);
    // The size of the file now; 0 when it is not open.
    long long Size() const;
    // The system's reason for the last failure ("No space left on device").
    const std::string& LastError() const { return lastError_; }
    void Close();

  private:
    int descriptor_ = -1;
    std::string lastError_;
};

}  // namespace ostrel
