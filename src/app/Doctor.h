#pragma once

// The checks of `ostrel doctor`: why discovery or a login may find nothing
// on this machine. Each check is a pure function of what was read (the
// interface list, the routing table's text, the firewall's rules as its
// tools print them, the outcome of a login), so that every case can be
// tried with made-up inputs; the readers live in src/platform.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ResultCode.h"
#include "platform/HostNetworkFacts.h"
#include "platform/NetworkInterfaces.h"

namespace ostrel::app {

enum class CheckState {
    Ok,
    Warning,    // may keep appliances from being found; not proof
    Problem,    // keeps appliances from being found or reached
    Unchecked,  // could not be checked (no rights, nothing to read)
};

// "ok", "warning", "problem", "could not check".
const char* CheckStateText(CheckState state);
// For JSON: "ok", "warning", "problem", "unchecked".
const char* CheckStateName(CheckState state);

struct DoctorCheck {
    std::string Name;  // "interfaces", "subnets", "default-route", "firewall", "login"
    CheckState State = CheckState::Ok;
    std::string Finding;  // what was found
    std::string Advice;   // what to do about it; empty when nothing
};

// The interfaces that are up with an IPv4 address (loopback aside), with
// their broadcast addresses; a problem when there is none, unless the
// appliance asked about (`target`) is on loopback (a simulator on this
// machine), which needs none: then a warning, as discovery still has
// nowhere to send.
DoctorCheck CheckInterfaces(const std::vector<NetworkInterface>& interfaces,
                            const std::string& target = "");

// Two interfaces on one subnet: a warning (answers and the system's own
// sends may use either).
DoctorCheck CheckSharedSubnets(const std::vector<NetworkInterface>& interfaces);

// The default route from the routing table's text (/proc/net/route); a
// warning when there is none, unchecked when the text could not be read.
DoctorCheck CheckDefaultRoute(const std::optional<std::string>& routeTable);

// What one tool's rules say about the appliances' answers.
struct FirewallView {
    // A base chain of the input hook drops or rejects what no rule accepts.
    bool InputDrops = false;
    std::string DropsWhere;  // "chain input of table inet filter (policy drop)"
    // Some rule accepts UDP from the management port (or, with a source
    // port, to it).
    bool AcceptsAnswers = false;
    std::string AcceptedBy;  // that rule's text
};

// Reads `nft list ruleset` output.
FirewallView NftablesView(const std::string& ruleset, uint16_t managementPort, uint16_t sourcePort);
// Reads `iptables-save` output (its filter table).
FirewallView IptablesView(const std::string& saved, uint16_t managementPort, uint16_t sourcePort);

// A firewall whose input drops or rejects by default with no rule accepting
// UDP from `managementPort` (nor to `sourcePort`, when not 0): a warning.
// Unchecked when no tool's rules could be read.
DoctorCheck CheckFirewall(const std::vector<FirewallRuleText>& rules, uint16_t managementPort,
                          uint16_t sourcePort);

// How a login to one appliance went.
struct LoginProbe {
    std::string Address;
    bool LoggedIn = false;
    ResultCode Code = ResultCode::Ok;  // why not
    std::string Failure;               // the login's own text
    uint32_t Milliseconds = 0;         // from the first request to the end
    std::string AnsweredBy;            // when another address answered
};

DoctorCheck CheckLogin(const LoginProbe& probe);

// Exit with a problem (1) when any check found one; warnings and checks
// that could not run leave it 0.
bool AnyProblem(const std::vector<DoctorCheck>& checks);

}  // namespace ostrel::app
