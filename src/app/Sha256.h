#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::app {

// SHA-256 of `bytes` as 64 lowercase hexadecimal digits (OpenSSL).
std::string Sha256Hex(std::string_view bytes);

// SHA-256 of the regular file `path` (read without following it into a pipe
// or device). False with `reason` when it cannot be read.
bool FileSha256(const std::filesystem::path& path, std::string& hex, std::string& reason);

}  // namespace ostrel::app
