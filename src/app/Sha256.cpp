/*
 * Reads the regular file whole and hashes its bytes to hex; a failed read clears `hex` and keeps
 * the read's reason.
 */
#include "app/Sha256.h"

#include "platform/RegularFile.h"

namespace ostrel::app {

bool FileSha256(const std::filesystem::path& path, std::string& hex, std::string& reason) {
    std::string bytes;
    if (ReadRegularFile(path, bytes, reason) != FileOpenResult::Ok) {
        hex.clear();
        return false;
    }
    hex = Sha256Hex(bytes);
    return true;
}

}  // namespace ostrel::app
