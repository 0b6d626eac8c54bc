#include "app/Sha256.h"

#include <openssl/sha.h>

#include "platform/RegularFile.h"

namespace ostrel::app {

std::string Sha256Hex(std::string_view bytes) {
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), hash);
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char byte : hash) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0x0F]);
    }
    return hex;
}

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
