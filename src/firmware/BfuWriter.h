#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware/BfuFormat.h"
#include "firmware/Firmware.h"

namespace ostrel {

// Builds the bytes of a .bfu file: the header, the records in the order they
// are added, and the closing CRC. Used by the ostrel-bfu tool and by tests,
// which may also write what a reader must refuse (other magics, unknown
// record types, wrong header values).
class BfuWriter {
  public:
    // The header's BlockCount is ignored: Bytes() writes the number of records.
    explicit BfuWriter(const BfuHeader& header) : header_(header) {}

    // Appends one record. `payload` is the data as it should load: for
    // REC_SCRAMBLED it is scrambled here; any other type is written as given.
    void AddRecord(uint16_t type, uint32_t address, const uint8_t* payload, uint32_t length);
    uint32_t RecordCount() const { return recordCount_; }

    std::vector<uint8_t> Bytes() const;

  private:
    BfuHeader header_;
    std::vector<uint8_t> records_;
    uint32_t recordCount_ = 0;
};

// The form in which firmware is distributed: the image's version and address
// range in the header, then one REC_SCRAMBLED record per page, ascending;
// 28 + 1034 * pages + 4 bytes.
std::vector<uint8_t> MakeBfu(const CFirmware& image, uint32_t familyFlag);

// Appends the FirmwareCrc of all bytes so far, closing a file.
void AppendFirmwareCrc(std::vector<uint8_t>& file);

// Writes `bytes` to `path`, replacing it whole (through a temporary file
// renamed into place); false on any failure, with `reason` when given. A
// path that names something other than a regular file is left alone.
bool WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                    std::string* reason = nullptr);

}  // namespace ostrel
