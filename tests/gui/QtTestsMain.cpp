// The program of the window's tests: `test_gui CLASS [Qt Test options]` runs
// the test class CLASS.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/QtTestRegistry.h"

namespace ostrel::guitest {
namespace {

std::map<std::string, QtTestRunner>& Registry() {
    static std::map<std::string, QtTestRunner> registry;
    return registry;
}

}  // namespace

bool RegisterQtTest(const char* name, QtTestRunner run) {
    return Registry().emplace(name, run).second;
}

}  // namespace ostrel::guitest

int main(int argc, char** argv) {
    const auto& registry = ostrel::guitest::Registry();
    const auto found = argc >= 2 ? registry.find(argv[1]) : registry.end();
    if (found == registry.end()) {
        std::fprintf(stderr, "usage: %s CLASS [Qt Test options]\nclasses:\n", argv[0]);
        for (const auto& entry : registry)
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }
    // The class sees the options after its name.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return found->second(static_cast<int>(args.size()) - 1, args.data());
}
