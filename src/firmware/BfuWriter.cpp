/*
 * Builds .bfu bytes and stores them. AddRecord appends each record's header and payload to a
 * buffer. Bytes then puts the header, with the counted records, in front and the CRC behind.
 * MakeBfu sends an image's pages through this path, and WriteFileBytes saves the result.
 */
#include "firmware/BfuWriter.h"

#include "config/AtomicFile.h"
#include "firmware/FirmwareCrc.h"
#include "platform/RegularFile.h"

namespace ostrel {

void BfuWriter::AddRecord(uint16_t type, uint32_t address, const uint8_t* payload,
                          uint32_t length) {
    PutU16BE(records_, type);
    PutU32BE(records_, address);
    PutU32BE(records_, length);
    // XOR with BFU_SCRAMBLE_MASK is its own inverse, so a reader that applies the same mask gets
    // the payload back. Any other type uses mask 0 and passes through unchanged.
    const uint8_t mask = type == REC_SCRAMBLED ? BFU_SCRAMBLE_MASK : 0;
    for (uint32_t i = 0; i < length; ++i) {
        records_.push_back(static_cast<uint8_t>(payload[i] ^ mask));
    }
    ++recordCount_;
}

std::vector<uint8_t> BfuWriter::Bytes() const {
    BfuHeader header = header_;
    header.BlockCount = recordCount_;
    std::vector<uint8_t> file;
    file.reserve(BFU_RECORDS_OFFSET + records_.size() + BFU_CRC_SIZE);
    WriteBfuHeader(file, header);
    file.insert(file.end(), records_.begin(), records_.end());
    // The CRC covers the header and every record, so it has to be appended last.
    AppendFirmwareCrc(file);
    return file;
}

std::vector<uint8_t> MakeBfu(const CFirmware& image, uint32_t familyFlag) {
    BfuHeader header;
    header.Version = image.Version;
    header.FamilyFlag = familyFlag;
    header.FirstAddress = image.FirstAddress();
    header.EndAddress = image.EndAddress();
    BfuWriter writer(header);
    for (const CBinBlock& page : image.Pages()) {
        // Every page becomes a whole BIN_BLOCK_SIZE record, which takes 10 + 1024 = 1034 bytes in
        // the file.
        writer.AddRecord(REC_SCRAMBLED, page.Address, page.Data.data(), BIN_BLOCK_SIZE);
    }
    return writer.Bytes();
}

void AppendFirmwareCrc(std::vector<uint8_t>& file) {
    PutU32BE(file, FirmwareCrc(file.data(), file.size()));
}

bool WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                    std::string* reason) {
    std::string why;
    RegularFile existing;
    // The file is opened only to classify the path. If it is neither an existing nor a missing
    // regular file, it is left alone and Open's reason stays in why.
    const FileOpenResult found = existing.Open(path, why);
    existing.Close();
    bool written = false;
    if (found == FileOpenResult::Ok || found == FileOpenResult::Missing) {
        written = ReplaceFileContent(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        why = written ? "" : "the file cannot be written";
    }
    if (reason != nullptr) {
        *reason = why;
    }
    return written;
}

}  // namespace ostrel
