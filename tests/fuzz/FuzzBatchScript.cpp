// The batch script: read from any bytes (decoded, or refused as not a
// script), every line is a remark or an appliance line whose address and
// password are words of the trimmed line, and the whole-script check takes
// any such lines.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "app/BatchRun.h"
#include "programming/BatchScript.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::string error;
    const BatchScriptRead read = SplitBatchScript(bytes, "script.txt", lines, error);
    if (read != BatchScriptRead::Read) {
        FUZZ_CHECK(read == BatchScriptRead::Refused && !error.empty() && lines.empty());
        return 0;
    }
    FUZZ_CHECK(error.empty());
    std::string checkError;
    FUZZ_CHECK(app::CheckBatchScript(lines, checkError) == checkError.empty());
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.size() <= 3 * MOST_BATCH_LINE_BYTES);
        FUZZ_CHECK(line.find('\0') == std::string::npos && line.find('\n') == std::string::npos);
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
        FUZZ_CHECK(parsed.Address.find_first_of(" \t") == std::string::npos);
        FUZZ_CHECK(parsed.Text.compare(0, parsed.Address.size(), parsed.Address) == 0);
        FUZZ_CHECK(parsed.Password.find_first_of(" \t") == std::string::npos);
        FUZZ_CHECK(parsed.Password.empty() ||
                   parsed.Text.find(parsed.Password, parsed.Address.size()) != std::string::npos);
    }
    return 0;
}
