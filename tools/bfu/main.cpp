// ostrel-bfu: makes and inspects binary firmware files (.bfu).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "BfuTool.h"

namespace {

// Printed to standard output when help is asked for, and to standard error when no command is
// given.
const char* const USAGE =
    R"(Usage:
  ostrel-bfu pack --version A.B.C.D [--family 0|1] INPUT[@ADDRESS]... -o OUT.bfu
  ostrel-bfu info FILE.bfu
  ostrel-bfu keygen NAME [--passphrase-file FILE]
  ostrel-bfu sign --key NAME.key [--passphrase-file FILE] FILE.bfu...
  ostrel-bfu sign --key NAME.key [--passphrase-file FILE] --manifest DIR
  ostrel-bfu verify [--keys-dir DIR] FILE.bfu...
  ostrel-bfu completion bash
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

keygen  Makes an Ed25519 key pair: NAME.key (the private key, PEM PKCS#8,
      readable by its owner only) and NAME.pub (the public key to install on
      operator machines). Prints the key id (the first 8 bytes of the SHA-256
      of the raw public key, in hexadecimal). Never replaces a file and never
      asks: --passphrase-file FILE encrypts the private key with the first
      line of FILE.

sign  Writes FILE.bfu.sig beside each file: a signed statement of its name,
      SHA-256, version and the key id. With --manifest DIR signs a firmware
      folder instead: DIR/firmware.manifest lists the SHA-256 of each .bfu
      file in DIR and its v*_* folders, and DIR/firmware.manifest.sig signs
      it. Only Ed25519 keys sign; --passphrase-file opens an encrypted key.

verify  Checks each file against the trusted keys (*.pub in
      /etc/ostrel/trusted-keys.d and $XDG_CONFIG_HOME/ostrel/trusted-keys.d,
      or only in --keys-dir DIR) as ostrel upgrade does, and prints the key
      that signed it or why it is not trusted. A firmware.manifest in the
      file's folder or the folder above decides; FILE.sig does otherwise.

completion  Prints the bash completion script (installed with the package).

Exit status: 0 success (verify: every file is signed by a trusted key);
1 a file that is bad, unreadable, untrusted or cannot be written; 2 wrong usage.
)";

int Run(int argc, char** argv) {
    using namespace ostrel::bfutool;
    // argv[0], the program name, is left out, so args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << USAGE;
        return EXIT_USAGE;
    }
    // The command is copied before erase removes it from args, so each command gets only its own
    // arguments.
    const std::string command = args.front();
    args.erase(args.begin());
    // The word help counts only in first place. After the command, only --help and -h count.
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << USAGE;
        return EXIT_OK;
    }
    // A --help or -h anywhere after the command wins before dispatch, even for an unknown command
    // or where it would be an option's value, as in -o --help.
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
    if (command == "keygen") {
        return RunKeygen(args);
    }
    if (command == "sign") {
        return RunSign(args);
    }
    if (command == "verify") {
        return RunVerify(args);
    }
    if (command == "completion") {
        return RunCompletion(args);
    }
    Complain("unknown command '" + command + "' (try --help)");
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    // An exception escaping a command, such as std::bad_alloc, is reported as an internal error
    // instead of ending the program uncaught.
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        ostrel::bfutool::Complain(std::string("internal error: ") + error.what());
    } catch (...) {
        ostrel::bfutool::Complain("internal error");
    }
    // Reached only after an exception, so such a run ends with EXIT_BAD_FILE.
    return ostrel::bfutool::EXIT_BAD_FILE;
}
