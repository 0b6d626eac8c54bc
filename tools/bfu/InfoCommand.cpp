// ostrel-bfu info: shows what a .bfu file holds and whether it loads.
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "BfuTool.h"
#include "ConsolePrompter.h"
#include "firmware/BfuFormat.h"
#include "firmware/Firmware.h"
#include "firmware/FirmwareCrc.h"
#include "link/DataStream.h"
#include "platform/RegularFile.h"

namespace ostrel::bfutool {

namespace {

// What can be read from the file without loading it.
struct FileFacts {
    // Bytes actually read when the file fits BFU_MAX_FILE_SIZE; otherwise the size from the file's
    // stamp, since nothing is read.
    uint64_t size = 0;
    // The stored value comes from the file's last BFU_CRC_SIZE bytes, and computedCrc is
    // FirmwareCrc over every byte before them.
    bool hasCrc = false;
    uint32_t storedCrc = 0;
    uint32_t computedCrc = 0;
    // False both when the file is too large to read and when ReadBfuHeader fails, so header means
    // something only when this is true.
    bool hasHeader = false;
    BfuHeader header;
};

// Eight uppercase hex digits after 0x: 65536 gives 0x00010000. The 16-byte buffer holds those 10
// characters and the terminator.
std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// One decimal number per byte, most significant first: 0x01020304 gives 1.2.3.4. Shift binds
// tighter than &, so v >> 16 & 0xFF is the second byte, and the top byte needs no mask.
std::string DottedVersion(uint32_t v) {
    return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 0xFF) + "." +
           std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v & 0xFF);
}

// The constant's name and the part of the device flash such an image is for.
std::string DescribeLayout(LayoutKind kind) {
    // Any value not named in a case, LAYOUT_OTHER included, reaches the final return.
    switch (kind) {
        case LAYOUT_LOW:
            return "LAYOUT_LOW: flash loader (boot loader) of the CT1 family, in the first 64 KiB";
        case LAYOUT_AT_64K:
            return "LAYOUT_AT_64K: Tavrolin application image of the CT1 family";
        case LAYOUT_TOP_PAGE:
            return "LAYOUT_TOP_PAGE: boot loader image of the CX1 family";
        case LAYOUT_ZERO_OR_HIGH:
            return "LAYOUT_ZERO_OR_HIGH: Tavrolin application image of the CX1 family";
        case LAYOUT_OTHER:
            break;
    }
    return "LAYOUT_OTHER: no known role; no device accepts it";
}

// Pads the label to 15 columns, left-aligned, so the values line up. setw affects only the label,
// and the longest label, First address:, is 14 characters.
void Line(const char* label, const std::string& value) {
    std::cout << std::left << std::setw(15) << label << value << '\n';
}

// An address the image has, noting the header's value when it disagrees.
std::string AddressLine(uint32_t actual, uint32_t declared) {
    // Example: an image that starts at 0x10000 under a header claiming 0 prints 0x00010000 (header
    // says 0x00000000).
    return Hex32(actual) + (actual == declared ? "" : " (header says " + Hex32(declared) + ")");
}

// Reads the whole file into `bytes` (unless it is larger than any firmware
// file) and what can be told of it without loading it.
bool ReadFacts(const std::string& path, std::string& bytes, FileFacts& facts) {
    RegularFile file;
    std::string reason;
    // RegularFile is opened only to learn the size from its stamp, so an oversized file is never
    // read into memory.
    if (file.Open(path, reason) != FileOpenResult::Ok) {
        Complain("cannot read '" + path + "': " + reason);
        return false;
    }
    facts.size = file.Stamp().size;
    // Here facts keeps the stamp's size and hasHeader stays false. RunInfo sees that size and
    // gives the loader the path itself.
    if (facts.size > BFU_MAX_FILE_SIZE) {
        return true;  // the loader refuses it without reading; so do we
    }
    // Closed before ReadRegularFile opens the path again on its own.
    file.Close();
    if (ReadRegularFile(path, bytes, reason, BFU_MAX_FILE_SIZE) != FileOpenResult::Ok) {
        Complain("cannot read '" + path + "': " + reason);
        return false;
    }
    // The count of bytes actually read replaces the stamp's size.
    facts.size = bytes.size();
    CDataStream stream(static_cast<int>(bytes.size()),
                       reinterpret_cast<const uint8_t*>(bytes.data()));
    // The header result is kept even if the file turns out too short for a CRC trailer below.
    facts.hasHeader = ReadBfuHeader(stream, facts.header);
    // A file shorter than the trailer has no CRC at all. For a file of L bytes, the CRC is
    // computed over the first L - BFU_CRC_SIZE bytes, and the stored value is read at offset L -
    // BFU_CRC_SIZE.
    if (stream.Length() >= static_cast<int>(BFU_CRC_SIZE)) {
        const int covered = stream.Length() - static_cast<int>(BFU_CRC_SIZE);
        facts.hasCrc = true;
        facts.computedCrc = FirmwareCrc(stream.Data(), static_cast<size_t>(covered));
        stream.SetReadPosition(covered);
        stream.GetU32(facts.storedCrc);
    }
    return true;
}

void ShowFacts(const std::string& path, const FileFacts& facts) {
    Line("File:", path + " (" + std::to_string(facts.size) + " bytes)");
    // An oversized file was never read, so its missing header is reported as not read rather than
    // truncated.
    if (!facts.hasHeader) {
        Line("Header:", facts.size > BFU_MAX_FILE_SIZE ? "not read: larger than any firmware file"
                                                       : "truncated");
        return;
    }
    const BfuHeader& h = facts.header;
    Line("Magic:", Hex32(h.Magic) + (h.Magic == BFU_MAGIC ? "" : " (not a binary firmware file)"));
    Line("Version:", DottedVersion(h.Version) + " (" + Hex32(h.Version) + ")");
    Line("Family flag:", std::to_string(h.FamilyFlag));
    Line("Records:", std::to_string(h.BlockCount));
}

void ShowImage(const CFirmware& image, const BfuHeader& header) {
    Line("First address:", AddressLine(image.FirstAddress(), header.FirstAddress));
    Line("End address:", AddressLine(image.EndAddress(), header.EndAddress));
    Line("Pages:", std::to_string(image.PageCount()));
    const LayoutKind kind = image.GetLayoutKind();
    Line("Layout kind:", std::to_string(kind) + " " + DescribeLayout(kind));
}

// Only prints: a bad or missing CRC does not change RunInfo's exit status.
void ShowCrc(const FileFacts& facts) {
    if (!facts.hasCrc) {
        Line("CRC:", "missing");
    } else if (facts.storedCrc == facts.computedCrc) {
        Line("CRC:", "holds (" + Hex32(facts.storedCrc) + ")");
    } else {
        Line("CRC:", "BAD: the file says " + Hex32(facts.storedCrc) + ", its bytes give " +
                         Hex32(facts.computedCrc));
    }
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        Complain("info needs exactly one FILE.bfu (try --help)");
        return EXIT_USAGE;
    }
    const std::string& path = args[0];
    FileFacts facts;
    std::string bytes;
    // Fails only when the file cannot be opened or read. An oversized file still succeeds, with no
    // bytes.
    if (!ReadFacts(path, bytes, facts)) {
        return EXIT_BAD_FILE;
    }

    ConsolePrompter prompter;
    CFirmware image(prompter);
    bool loaded = false;
    // An oversized file's bytes were never read, so the loader gets a stream on the path itself.
    // Its result and LoadError still feed the report below.
    if (facts.size > BFU_MAX_FILE_SIZE) {
        std::ifstream file(path, std::ios::binary);  // a regular file: refused unread
        loaded = image.LoadBinary(file, BFU_MAGIC);
    } else {
        // The bytes are moved into the stream, since nothing after this reads them.
        std::istringstream file(std::move(bytes));
        loaded = image.LoadBinary(file, BFU_MAGIC);
    }
    // The image is shown only for a header with BFU_MAGIC, whatever LoadBinary accepted.
    const bool ours = facts.hasHeader && facts.header.Magic == BFU_MAGIC;

    // Everything known is printed before any verdict, so even a failing file shows its header
    // fields and CRC.
    ShowFacts(path, facts);
    if (loaded && ours) {
        ShowImage(image, facts.header);
    } else if (facts.hasHeader) {
        Line("First address:", Hex32(facts.header.FirstAddress) + " (as the header says)");
        Line("End address:", Hex32(facts.header.EndAddress) + " (as the header says)");
    }
    ShowCrc(facts);

    // Verdicts are checked in this order, each ending with EXIT_BAD_FILE: a failed load with the
    // loader's reason, then a foreign magic, then an image with zero pages.
    if (!loaded) {
        Complain("why: " + image.LoadError());
        return EXIT_BAD_FILE;
    }
    if (!ours) {
        Complain("not a binary firmware file: it holds no image");
        return EXIT_BAD_FILE;
    }
    if (image.PageCount() == 0) {
        Complain("the file holds no pages; no device would accept it");
        return EXIT_BAD_FILE;
    }
    return EXIT_OK;
}

}  // namespace ostrel::bfutool
