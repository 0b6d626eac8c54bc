// The batch script: every line is a remark or an appliance line whose address
// and password are words of the trimmed line.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "FuzzCheck.h"
#include "programming/BatchScript.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream script(std::string(reinterpret_cast<const char*>(data), size));
    for (std::string line; std::getline(script, line);) {
        const BatchLine parsed = ParseBatchLine(line);
        FUZZ_CHECK(parsed.Text == TrimWhiteSpace(line));
        FUZZ_CHECK(TrimWhiteSpace(parsed.Text) == parsed.Text);
        const bool digit =
            !parsed.Text.empty() && std::isdigit(static_cast<unsigned char>(parsed.Text[0]));
        FUZZ_CHECK(parsed.IsAppliance == digit);
        if (!parsed.IsAppliance) {
            FUZZ_CHECK(parsed.Address.empty() && parsed.Password.empty());
            continue;
        }
        FUZZ_CHECK(!parsed.Address.empty());
        FUZZ_CHECK(parsed.Address.find(' ') == std::string::npos);
        FUZZ_CHECK(parsed.Text.compare(0, parsed.Address.size(), parsed.Address) == 0);
        FUZZ_CHECK(parsed.Password.find(' ') == std::string::npos);
        FUZZ_CHECK(parsed.Password.empty() ||
                   parsed.Text.find(parsed.Password, parsed.Address.size()) != std::string::npos);
    }
    return 0;
}
