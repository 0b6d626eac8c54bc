// Reading a binary firmware file (.bfu) into a CFirmware.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "firmware/BfuFormat.h"
#include "firmware/Firmware.h"
#include "firmware/FirmwareCrc.h"
#include "link/DataStream.h"

namespace ostrel {

namespace {

bool HasBfuName(const std::string& path) {
    std::string tail = path.substr(path.size() - std::min<size_t>(path.size(), 3));
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return tail == "BFU";
}

// The file's size without reading it; -1 when it cannot be told.
std::streamoff SizeOf(std::istream& file) {
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    return size;
}

uint32_t BigEndianAt(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

int CFirmware::LoadFile(const std::string& path) {
    FreeBlocks();
    std::ifstream file;
    std::error_code error;
    // A folder opens as a stream on Linux but is no file to read.
    if (!std::filesystem::is_directory(path, error)) {
        file.open(path, std::ios::binary);
    }
    if (!file.is_open()) {
        prompter_.Tell("Failed to open file '" + path + "'");
        return 0;
    }
    if (!HasBfuName(path)) {
        return 0;
    }
    return LoadBinary(file, BFU_MAGIC) ? 1 : 0;
}

bool CFirmware::LoadBinary(std::istream& file, uint32_t expectedMagic) {
    if (!ReadBinary(file, expectedMagic)) {
        prompter_.Tell("Fatal Error: Bad file");
        return false;
    }
    return true;
}

bool CFirmware::ReadBinary(std::istream& file, uint32_t expectedMagic) {
    const std::streamoff size = SizeOf(file);
    if (size < 0 || static_cast<uint64_t>(size) > BFU_MAX_FILE_SIZE) {
        return false;
    }
    CDataStream stream(file);
    if (stream.Length() < static_cast<int>(BFU_CRC_SIZE)) {
        return false;
    }
    const int covered = stream.Length() - static_cast<int>(BFU_CRC_SIZE);
    if (FirmwareCrc(stream.Data(), static_cast<size_t>(covered)) !=
        BigEndianAt(stream.Data() + covered)) {
        return false;
    }

    BfuHeader header;
    if (!ReadBfuHeader(stream, header)) {
        return false;
    }
    if (header.Magic != expectedMagic) {
        return true;  // not ours: an empty image, and the caller says so
    }
    Version = header.Version;

    for (uint32_t record = 0; record < header.BlockCount; ++record) {
        uint16_t type = 0;
        if (!stream.GetU16(type) || (type != REC_PLAIN && type != REC_SCRAMBLED)) {
            return false;
        }
        uint32_t address = 0;
        uint32_t length = 0;
        if (!stream.GetU32(address) || !stream.GetU32(length) ||
            length > static_cast<uint32_t>(stream.Remaining())) {
            return false;
        }
        const uint8_t mask = type == REC_SCRAMBLED ? BFU_SCRAMBLE_MASK : 0;
        if (!PlaceData(address, stream.Data() + stream.ReadPosition(), length, mask)) {
            return false;
        }
        stream.Skip(static_cast<int>(length));
    }
    return true;
}

}  // namespace ostrel
