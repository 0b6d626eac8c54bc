// The ostrel argument parser: the input is the argument list, each argument
// ended by a NUL byte (the last one may lack it). Arguments are any bytes a
// shell can pass: parsed as they come and once more decoded to UTF-8, as the
// program hands them in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "cli/CliOptions.h"
#include "platform/TextDecoding.h"

using namespace ostrel;

namespace {

void Check(const std::vector<std::string>& args) {
    cli::CliOptions options;
    std::string error;
    const bool parsed = cli::ParseCliOptions(args, options, error);
    if (!parsed) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    FUZZ_CHECK(options.Help || options.Version || !options.Command.empty());
    size_t values = options.Arguments.size();
    for (const auto& [name, list] : options.Options) {
        FUZZ_CHECK(!name.empty() && !list.empty());
        FUZZ_CHECK(options.Has(name));
        FUZZ_CHECK(options.Value(name) == list.back());
        values += list.size();
    }
    // Every value came from an argument of its own or from within one.
    FUZZ_CHECK(values <= args.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\0', start);
        if (end == std::string::npos) {
            end = input.size();
        }
        args.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    Check(args);
    for (auto& arg : args) {
        arg = DecodeExternalText(arg);
    }
    Check(args);
    return 0;
}
