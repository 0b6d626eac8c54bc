// Detached signatures and firmware manifests: read from any bytes (the first
// byte picks which), refused with a reason or read into a statement or a list
// that writes back as exactly the bytes read, so no two texts mean the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "firmware/SignatureStatement.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string error;
    if (data[0] % 2 == 0) {
        SignatureStatement statement;
        if (!ParseSignatureFile(text, statement, error)) {
            FUZZ_CHECK(!error.empty());
            return 0;
        }
        FUZZ_CHECK(text.size() <= MAX_SIGNATURE_FILE_SIZE);
        FUZZ_CHECK(IsSignableName(statement.File));
        FUZZ_CHECK(statement.Signature.size() == 64);
        FUZZ_CHECK(FormatSignatureFile(statement) == text);
        return 0;
    }
    std::vector<ManifestEntry> entries;
    if (!ParseManifest(text, entries, error)) {
        FUZZ_CHECK(!error.empty() && entries.empty());
        return 0;
    }
    FUZZ_CHECK(entries.size() <= MAX_MANIFEST_ENTRIES);
    for (const ManifestEntry& entry : entries) {
        // Every part of the path is a name below the manifest's folder.
        size_t start = 0;
        for (size_t end = 0; end != std::string::npos; start = end + 1) {
            end = entry.Path.find('/', start);
            const std::string part = entry.Path.substr(start, end - start);
            FUZZ_CHECK(!part.empty() && part != "." && part != "..");
        }
    }
    FUZZ_CHECK(FormatManifest(entries) == text);
    return 0;
}
