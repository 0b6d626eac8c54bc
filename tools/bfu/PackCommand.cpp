// ostrel-bfu pack: builds a .bfu file from raw binaries and Intel HEX files.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "BfuTool.h"
#include "ConsolePrompter.h"
#include "firmware/BfuFormat.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "firmware/IntelHex.h"
#include "platform/RegularFile.h"

namespace ostrel::bfutool {

namespace {

// version stays empty until a --version parses, which ParseArguments requires. family is only 0 or
// 1. inputs keep command-line order, the order in which RunPack places them.
struct PackOptions {
    std::optional<uint32_t> version;
    uint32_t family = 0;
    std::string output;
    std::vector<std::string> inputs;
};

// A whole number in C notation (decimal, or hexadecimal with 0x) that fits
// 32 bits; nullopt for anything else.
std::optional<uint32_t> ParseNumber(const std::string& text) {
    // Signs and a leading space are refused up front because strtoull would accept them, and would
    // even wrap a minus into a large value.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return std::nullopt;
    }
    // The 0x prefix needs at least one digit after it. "0x" alone is parsed as decimal and fails
    // at the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // errno catches values beyond unsigned long long, *end catches trailing text such as 12k, and
    // the last test refuses anything over 32 bits, such as 0x100000000.
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// "A.B.C.D", each part a decimal number from 0 to 255, packed most
// significant part first.
std::optional<uint32_t> ParseVersion(const std::string& text) {
    std::stringstream parts(text);
    std::string part;
    uint32_t packed = 0;
    int count = 0;
    while (std::getline(parts, part, '.')) {
        // Allowing at most three digits keeps stoul in range. Empty parts, as in 1..2.3 or after a
        // leading dot, are refused here.
        const bool digits = !part.empty() && part.size() <= 3 &&
                            part.find_first_not_of("0123456789") == std::string::npos;
        // count grows only for parts that passed the earlier tests, so a fifth valid part is what
        // trips count > 4.
        if (!digits || std::stoul(part) > 255 || ++count > 4) {
            return std::nullopt;
        }
        packed = packed << 8 | static_cast<uint32_t>(std::stoul(part));
    }
    // getline yields no empty last part for a trailing dot, so 1.2.3.4. would pass the count test
    // without the back check. Empty text fails at count != 4 before back() is reached.
    if (count != 4 || text.back() == '.') {
        return std::nullopt;
    }
    return packed;
}

// Splits the command line; false (after complaining) on wrong usage.
bool ParseArguments(const std::vector<std::string>& args, PackOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A value option given as the last argument is refused before args[++i] could step past
        // the end.
        const bool takesValue = arg == "--version" || arg == "--family" || arg == "-o";
        if (takesValue && i + 1 == args.size()) {
            Complain(arg + " needs a value");
            return false;
        }
        if (arg == "--version") {
            // A repeated --version replaces the earlier one.
            options.version = ParseVersion(args[++i]);
            if (!options.version) {
                Complain("--version wants A.B.C.D with four numbers from 0 to 255, not '" +
                         args[i] + "'");
                return false;
            }
        } else if (arg == "--family") {
            const std::string& value = args[++i];
            if (value != "0" && value != "1") {
                Complain("--family wants 0 or 1, not '" + value + "'");
                return false;
            }
            options.family = value == "1" ? 1 : 0;
        } else if (arg == "-o") {
            options.output = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            Complain("unknown option '" + arg + "' (try --help)");
            return false;
        } else {
            options.inputs.push_back(arg);
        }
    }
    if (!options.version || options.output.empty() || options.inputs.empty()) {
        Complain("pack needs --version, at least one INPUT and -o OUT.bfu (try --help)");
        return false;
    }
    return true;
}

// The whole content of an input, at most `maxBytes`; nullopt (after
// complaining) for anything that is not a readable regular file.
std::optional<std::string> ReadInput(const std::string& path, uint64_t maxBytes) {
    std::string bytes;
    std::string reason;
    if (ReadRegularFile(path, bytes, reason, maxBytes) != FileOpenResult::Ok) {
        Complain("cannot read '" + path + "': " + reason);
        return std::nullopt;
    }
    return bytes;
}

bool PlaceRawBinary(CFirmware& image, const std::string& path, uint32_t address) {
    // Raw input is capped at BFU_MAX_FILE_SIZE. The whole file goes to AddData at one address.
    auto bytes = ReadInput(path, BFU_MAX_FILE_SIZE);
    return bytes && image.AddData(address, reinterpret_cast<const uint8_t*>(bytes->data()),
                                  static_cast<uint32_t>(bytes->size()));
}

bool PlaceIntelHex(CFirmware& image, const std::string& path) {
    // Two hexadecimal digits a byte and a dozen more a record.
    auto text = ReadInput(path, 3 * BFU_MAX_FILE_SIZE);
    if (!text) {
        return false;
    }
    std::istringstream in(std::move(*text));
    std::vector<HexSegment> segments;
    std::string error;
    if (!ReadIntelHex(in, segments, error)) {
        Complain("'" + path + "' is not a valid Intel HEX file: " + error);
        return false;
    }
    for (const HexSegment& segment : segments) {
        // Segments are added in the order ReadIntelHex returned them. The first one refused stops
        // this input and the whole pack.
        if (!image.AddData(segment.address, segment.bytes.data(),
                           static_cast<uint32_t>(segment.bytes.size()))) {
            return false;
        }
    }
    return true;
}

// INPUT@ADDRESS is a raw binary; without a valid @ADDRESS suffix the input
// is an Intel HEX file.
bool PlaceInput(CFirmware& image, const std::string& input) {
    const size_t at = input.rfind('@');
    if (at != std::string::npos) {
        if (auto address = ParseNumber(input.substr(at + 1))) {
            return PlaceRawBinary(image, input.substr(0, at), *address);
        }
    }
    return PlaceIntelHex(image, input);
}

}  // namespace

int RunPack(const std::vector<std::string>& args) {
    PackOptions options;
    if (!ParseArguments(args, options)) {
        return EXIT_USAGE;
    }
    ConsolePrompter prompter;
    CFirmware image(prompter);
    // The version is set before any input is placed. The family flag goes to MakeBfu instead.
    image.Version = *options.version;
    for (const std::string& input : options.inputs) {
        // The first input that fails stops the pack before anything is written.
        if (!PlaceInput(image, input)) {
            return EXIT_BAD_FILE;
        }
    }
    // With a zero page count, no output file is created.
    if (image.PageCount() == 0) {
        Complain("the inputs hold no bytes; nothing to pack");
        return EXIT_BAD_FILE;
    }
    std::string reason;
    // The output is written in one WriteFileBytes call holding the whole MakeBfu result, only
    // after every input was placed.
    if (!WriteFileBytes(options.output, MakeBfu(image, options.family), &reason)) {
        Complain("cannot write '" + options.output + "': " + reason);
        return EXIT_BAD_FILE;
    }
    std::cout << "wrote " << options.output << ": " << image.PageCount() << " pages\n";
    return EXIT_OK;
}

}  // namespace ostrel::bfutool
