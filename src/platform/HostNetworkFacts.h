#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What a program printed on its standard output, or why it could not be
// read.
struct ProgramOutput {
    enum class Outcome {
        Read,          // it ran and ended with exit status 0
        NotInstalled,  // none of its paths is an executable file
        NoRights,      // it refused for want of rights (not run as root)
        Failed,        // it ended otherwise, said too much or took too long
    };
    Outcome Result = Outcome::Failed;
    std::string Text;     // its standard output (Read)
    std::string Failure;  // why not, otherwise
};

// Runs the first of `paths` that is an executable file with `arguments`
// (fixed texts: no shell, nothing from the user), standard input and error
// on /dev/null, and reads its standard output: at most `maxBytes`, within
// `timeoutMs` (then it is killed).
ProgramOutput RunFixedProgram(const std::vector<std::string>& paths,
                              const std::vector<std::string>& arguments, size_t maxBytes,
                              uint32_t timeoutMs);

// The firewall's rules as one tool prints them.
struct FirewallRuleText {
    enum class Tool { Nftables, Iptables };
    Tool From = Tool::Nftables;
    ProgramOutput Output;
};

// `nft list ruleset` and `iptables-save`, in that order.
std::vector<FirewallRuleText> ReadFirewallRules();

// The kernel's IPv4 routing table as /proc/net/route shows it; nothing when
// it cannot be read.
std::optional<std::string> ReadRouteTable();

}  // namespace ostrel
