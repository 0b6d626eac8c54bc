#pragma once

// Passwords as an operator types them and as the appliance stores them. The
// window and the command line run the same table: a password typed with
// spaces is the password typed with plus signs, wherever it is typed.

#include <string>
#include <vector>

namespace ostrel::testsupport {

struct PasswordFormCase {
    const char* Name;
    const char* Typed;     // what the operator types
    const char* OnDevice;  // the appliance's own password
    bool LogsIn;
};

inline const std::vector<PasswordFormCase>& PasswordFormCases() {
    static const std::vector<PasswordFormCase> cases = {
        {"SpaceStandsForPlus", "two words", "two+words", true},
        {"PlusAsTyped", "two+words", "two+words", true},
        {"EverySpaceCounts", "a b  c", "a+b++c", true},
        {"NoSpace", "secret", "secret", true},
        {"NoApplianceKeepsASpace", "two words", "two words", false},
    };
    return cases;
}

}  // namespace ostrel::testsupport
