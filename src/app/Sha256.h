#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "firmware/FirmwareSigning.h"

namespace ostrel::app {

// SHA-256 of `bytes` as 64 lowercase hexadecimal digits: the one rule,
// beside the firmware signatures that also state it.
using ostrel::Sha256Hex;

// SHA-256 of the regular file `path` (read without following it into a pipe
// or device). False with `reason` when it cannot be read.
bool FileSha256(const std::filesystem::path& path, std::string& hex, std::string& reason);

}  // namespace ostrel::app
