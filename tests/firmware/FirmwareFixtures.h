/*
 * Test helpers for firmware images: a temporary folder that deletes itself, loading an in-memory
 * byte vector through CFirmware::LoadBinary, and listing an image's page addresses in the order
 * Pages() yields them.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/Firmware.h"

namespace ostrel::fwtest {

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
  public:
    TempFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("ostrel-firmware-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code overload reports failure instead of throwing from the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    // Not copyable, so exactly one object removes the folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Feeds `bytes` to LoadBinary as if they were an opened file.
inline bool LoadBytes(CFirmware& image, const std::vector<uint8_t>& bytes,
                      uint32_t magic = 0x8B6DABE6) {
    // The default magic equals the four bytes the BFU writer test expects at the start of a file.
    std::istringstream file(std::string(bytes.begin(), bytes.end()));
    return image.LoadBinary(file, magic);
}

inline std::vector<uint32_t> PageAddresses(const CFirmware& image) {
    std::vector<uint32_t> addresses;
    for (const CBinBlock& page : image.Pages()) {
        addresses.push_back(page.Address);
    }
    return addresses;
}

}  // namespace ostrel::fwtest
