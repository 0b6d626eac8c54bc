// The batch journal as --resume reads it: any bytes (a journal cut short by
// a crash, edited by hand, or not a journal at all) give the set of units
// finished earlier, and only units that a whole "done" line with a success
// or skip result names.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzCheck.h"
#include "cli/BatchJournal.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto path = ScratchFolder() / "journal.jsonl";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    const auto done = cli::BatchJournal::DoneUnits(path.string());
    for (const auto& [line, address] : done) {
        FUZZ_CHECK(line >= 1 && !address.empty());
        FUZZ_CHECK(input.find("done") != std::string::npos);
        FUZZ_CHECK(input.find(std::to_string(line)) != std::string::npos);
    }
    return 0;
}
