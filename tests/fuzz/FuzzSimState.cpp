// The simulator's state file: any text loads or is refused with a reason;
// what loads is saved and loads back to the same settings.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "sim/ApplianceSettings.h"
#include "sim/StateFile.h"

using namespace ostrel;
using namespace ostrel::sim;

namespace {

// Both loads start from this same pair of standard settings, so the comparison below is between
// two loads that began from equal entries.
std::vector<ApplianceSettings> Base() {
    return {StandardSettings("127.0.0.1"), StandardSettings("127.0.0.2")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = (ScratchFolder() / "state.json").string();
    {
        // The file is truncated on each run, so no bytes from an earlier input remain behind this
        // one.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<ApplianceSettings> loaded = Base();
    std::string error;
    // On refusal, the only check is that a reason was given.
    if (!LoadState(path, loaded, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    std::vector<ApplianceState> states;
    const char* addresses[] = {"127.0.0.1", "127.0.0.2"};
    // Each loaded entry is paired by index with the address its base settings were made for.
    for (size_t i = 0; i < loaded.size(); ++i) {
        states.push_back({addresses[i], loaded[i], 0, ""});
    }
    const std::string again = (ScratchFolder() / "again.json").string();
    // Anything that loaded must save, and the saved file must load again.
    FUZZ_CHECK(SaveState(again, states, error));
    std::vector<ApplianceSettings> reloaded = Base();
    FUZZ_CHECK(LoadState(again, reloaded, error));
    // Only these four fields are required to survive the save and reload unchanged.
    for (size_t i = 0; i < loaded.size(); ++i) {
        FUZZ_CHECK(reloaded[i].identity == loaded[i].identity);
        FUZZ_CHECK(reloaded[i].record == loaded[i].record);
        FUZZ_CHECK(reloaded[i].factoryDefaults == loaded[i].factoryDefaults);
        FUZZ_CHECK(reloaded[i].restartMs == loaded[i].restartMs);
    }
    return 0;
}
