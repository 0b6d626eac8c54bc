#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel {

enum class FileReadResult {
    Ok,
    Missing,  // no such file (or folder on the way)
    Failed,   // cannot be read (permissions, a folder or named pipe, an I/O error)
};

// Reads the whole file into `bytes` (left empty unless Ok).
FileReadResult ReadWholeFile(const std::filesystem::path& file, std::string& bytes);

// Replaces the file's content with `bytes` so that a crash or a full disk never
// leaves a half-written file: the bytes go to a new temporary file beside it
// (a unique hidden name, created exclusively, so a link planted there is never
// followed), which is flushed to disk and then renamed over the old one. An
// existing file keeps its permission bits; a new one gets `newFileMode` less
// the umask; either is kept within `modeCeiling`. A symbolic link under the
// name is replaced itself, never followed: the file it points at stays as it
// was. A folder, named pipe or device under the name is never replaced.
// Temporary files of this file left behind by a writer that was killed
// (their process is gone) are removed first. Returns false (and leaves the
// old file as it was) when any step fails.
bool ReplaceFileContent(const std::filesystem::path& file, std::string_view bytes,
                        unsigned newFileMode = 0666, unsigned modeCeiling = 07777);

}  // namespace ostrel
