// The batch journal as --resume reads it: any bytes (a journal cut short by
// a crash, edited by hand, or not a journal at all) give its binding and the
// units finished earlier, and only units that a whole "done" line with a
// success or skip result names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "app/BatchJournal.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const app::JournalText text = app::ReadJournalText(input);
    FUZZ_CHECK(text.Cut == (!input.empty() && input.back() != '\n'));
    FUZZ_CHECK((text.Kind == app::JournalText::Binding::None) == input.empty());
    if (text.Kind == app::JournalText::Binding::Bound) {
        FUZZ_CHECK(!text.ScriptSha256.empty());
    }
    for (const auto& unit : text.Done) {
        FUZZ_CHECK(unit.Line >= 1 && !unit.Address.empty());
        FUZZ_CHECK(input.find("done") != std::string::npos);
        FUZZ_CHECK(input.find(std::to_string(unit.Line)) != std::string::npos);
    }
    return 0;
}
