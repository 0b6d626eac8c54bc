// The .bfu reader: any bytes load or fail with a reason, never crash; an image
// that loads is written back, and the written file loads into the same image.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "firmware/BfuFormat.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "platform/ScriptedPrompter.h"

using namespace ostrel;

namespace {

bool Load(CFirmware& image, const uint8_t* data, size_t size) {
    std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
    return image.LoadBinary(file, BFU_MAGIC);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptedPrompter prompter;
    CFirmware image(prompter);
    image.SetPageLimit(4096);
    const bool loaded = Load(image, data, size);
    const auto shown = prompter.MessageTexts();
    if (!loaded) {
        FUZZ_CHECK(!image.LoadError().empty());
        FUZZ_CHECK(!shown.empty() && shown.back() == "Fatal Error: Bad file");
        return 0;
    }
    FUZZ_CHECK(shown.empty());
    if (image.PageCount() == 0) {
        return 0;
    }
    FUZZ_CHECK(image.LoadError().empty());

    // Pages ascend, each a whole page at a page address.
    uint32_t previous = 0;
    bool first = true;
    for (const CBinBlock& page : image.Pages()) {
        FUZZ_CHECK(page.Address % BIN_BLOCK_SIZE == 0);
        FUZZ_CHECK(first || page.Address > previous);
        previous = page.Address;
        first = false;
    }

    const std::vector<uint8_t> written = MakeBfu(image, 0);
    CFirmware again(prompter);
    FUZZ_CHECK(Load(again, written.data(), written.size()));
    FUZZ_CHECK(again.Version == image.Version);
    FUZZ_CHECK(MakeBfu(again, 0) == written);
    return 0;
}
