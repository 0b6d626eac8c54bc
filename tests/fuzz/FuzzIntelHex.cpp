// The Intel HEX reader: any text is read or refused with a reason naming the
// line; what is read places into an image.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "firmware/Firmware.h"
#include "firmware/IntelHex.h"
#include "platform/ScriptedPrompter.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<HexSegment> segments;
    std::string error;
    if (!ReadIntelHex(in, segments, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    // Every data byte took two hexadecimal digits of the text.
    size_t bytes = 0;
    for (const HexSegment& segment : segments) {
        FUZZ_CHECK(!segment.bytes.empty());
        bytes += segment.bytes.size();
    }
    FUZZ_CHECK(bytes * 2 <= size);

    ScriptedPrompter prompter;
    CFirmware image(prompter);
    image.SetPageLimit(1024);
    for (const HexSegment& segment : segments) {
        if (!image.AddData(segment.address, segment.bytes.data(),
                           static_cast<uint32_t>(segment.bytes.size()))) {
            break;
        }
    }
    return 0;
}
