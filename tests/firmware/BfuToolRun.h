// ostrel-bfu run as a program, for the tests of its commands.
#pragma once

#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace ostrel::fwtest {

struct ToolRun {
    int status;
    std::string output;  // standard output and standard error together
};

inline ToolRun Tool(const std::vector<std::string>& arguments) {
    ToolRun run{0, {}};
    run.status = testsupport::RunProgram(OSTREL_BFU_PATH, arguments, &run.output, true);
    return run;
}

}  // namespace ostrel::fwtest
