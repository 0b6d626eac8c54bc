// ostrel-bfu: makes and inspects binary firmware files (.bfu).
#include <iostream>
#include <string>
#include <vector>

#include "BfuTool.h"

namespace {

const char* const USAGE =
    R"(Usage:
  ostrel-bfu pack --version A.B.C.D [--family 0|1] INPUT[@ADDRESS]... -o OUT.bfu
  ostrel-bfu info FILE.bfu
  ostrel-bfu --help

pack  Builds a binary firmware file from one or more inputs.
      INPUT@ADDRESS  a raw binary file whose first byte goes to ADDRESS
                     (decimal, or hexadecimal with a 0x prefix)
      INPUT          an Intel HEX file, which carries its own addresses
      Inputs are placed in the order given; where they overlap, the later one
      wins. Bytes that no input sets are 0xFF. The file holds one scrambled
      record per 1024-byte page, in ascending address order, as distributed
      firmware files do.
      --version A.B.C.D  firmware version, four numbers from 0 to 255 (required)
      --family 0|1       product-family flag written into the header (default 0)
      -o OUT.bfu         the file to write (required)

info  Prints a binary firmware file's version, family flag, first and end
      address, page count, layout kind with the role it stands for, and
      whether the CRC holds.

Exit status: 0 success; 1 a file that is bad, unreadable or cannot be written;
2 wrong usage.
)";

}  // namespace

int main(int argc, char** argv) {
    using namespace ostrel::bfutool;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << USAGE;
        return EXIT_USAGE;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << USAGE;
        return EXIT_OK;
    }
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return EXIT_OK;
        }
    }
    if (command == "pack") {
        return RunPack(args);
    }
    if (command == "info") {
        return RunInfo(args);
    }
    Complain("unknown command '" + command + "' (try --help)");
    return EXIT_USAGE;
}
