/*
 * Turns network facts gathered elsewhere (the interface list, the kernel's route table text,
 * firewall tool outputs, a login probe) into DoctorCheck findings: a state, a finding and advice
 * for the operator. Each check reads only what it is given and reads nothing from the system
 * itself. A /31 or /32 interface counts as usable but has no broadcast address, so it is left out
 * of the subnet comparison. AnyProblem looks at the Problem state alone; warnings and unchecked
 * results do not count.
 */
#include "app/Doctor.h"

#include <algorithm>
#include <bit>
#include <sstream>

#include "platform/DottedDecimal.h"

namespace ostrel::app {

namespace {

// A netmask of this value or above (/31 or /32) has no broadcast address.
constexpr uint32_t POINT_TO_POINT_MASK = 0xFFFFFFFEu;
// The up flag of the Flags column in /proc/net/route.
constexpr unsigned RTF_UP = 0x0001;

std::string WithPrefix(const NetworkInterface& network) {
    return FormatDottedAddress(network.Address) + "/" +
           std::to_string(std::popcount(network.Netmask));
}

std::string NetworkText(uint32_t address, uint32_t mask) {
    return FormatDottedAddress(address & mask) + "/" + std::to_string(std::popcount(mask));
}

// Up, not loopback: where discovery sends.
std::vector<NetworkInterface> Usable(const std::vector<NetworkInterface>& interfaces) {
    std::vector<NetworkInterface> usable;
    for (const auto& network : interfaces) {
        // An address of 0 means that the interface has no IPv4 address, so it is skipped like a
        // down one.
        if (network.Up && !network.Loopback && network.Address != 0) {
            usable.push_back(network);
        }
    }
    return usable;
}

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const auto& part : parts) {
        // The separator goes only between parts; an empty list gives "".
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

}  // namespace

const char* CheckStateText(CheckState state) {
    switch (state) {
        case CheckState::Ok:
            return "ok";
        case CheckState::Warning:
            return "warning";
        case CheckState::Problem:
            return "problem";
        case CheckState::Unchecked:
            return "could not check";
    }
    // A value outside the four enumerators reads as "problem".
    return "problem";
}

const char* CheckStateName(CheckState state) {
    // Only Unchecked has a different one-word name from its text; the other states use the same
    // word.
    return state == CheckState::Unchecked ? "unchecked" : CheckStateText(state);
}

DoctorCheck CheckInterfaces(const std::vector<NetworkInterface>& interfaces,
                            const std::string& target) {
    DoctorCheck check{"interfaces", CheckState::Ok, "", ""};
    std::vector<std::string> found;
    bool anyBroadcast = false;
    for (const auto& network : Usable(interfaces)) {
        if (network.Netmask >= POINT_TO_POINT_MASK) {
            found.push_back(network.Name + " " + WithPrefix(network) + " (no broadcast)");
        } else {
            anyBroadcast = true;
            found.push_back(network.Name + " " + WithPrefix(network) + " broadcast " +
                            FormatDottedAddress(DirectedBroadcast(network)));
        }
    }
    if (found.empty()) {
        uint32_t address = 0;
        const bool onLoopback = ParseIpv4(target, address) && (address >> 24) == 127;
        check.State = onLoopback ? CheckState::Warning : CheckState::Problem;
        check.Finding = "no interface is up with an IPv4 address (loopback aside)";
        check.Advice =
            onLoopback
                ? target + " is reached over loopback; to reach appliances on a network, " +
                      "connect the cable or turn the interface on and give it an IPv4 address " +
                      "in their subnet (discovery has nowhere to send)"
                : "connect the cable or turn the interface on and give it an IPv4 address in "
                  "the appliances' subnet; discovery has nowhere to send";
        return check;
    }
    check.Finding = "up with IPv4: " + Joined(found, ", ");
    // Usable interfaces exist, but all of them are point-to-point.
    if (!anyBroadcast) {
        check.State = CheckState::Warning;
        check.Advice =
            "no interface has a subnet to broadcast to; discovery reaches only "
            "255.255.255.255 on the first one: give an interface an address in the "
            "appliances' subnet";
    }
    return check;
}

DoctorCheck CheckSharedSubnets(const std::vector<NetworkInterface>& interfaces) {
    DoctorCheck check{"subnets", CheckState::Ok, "", ""};
    std::vector<NetworkInterface> usable;
    for (const auto& network : Usable(interfaces)) {
        if (network.Netmask < POINT_TO_POINT_MASK) {
            usable.push_back(network);
        }
    }
    std::vector<std::string> shared;
    // Each unordered pair is compared once, because j starts after i.
    for (size_t i = 0; i < usable.size(); ++i) {
        for (size_t j = i + 1; j < usable.size(); ++j) {
            const auto& a = usable[i];
            const auto& b = usable[j];
            const uint32_t mask = a.Netmask & b.Netmask;  // the wider network
            // Two addresses on the same interface are never reported, even in one subnet.
            if (a.Name == b.Name || (a.Address & mask) != (b.Address & mask)) {
                continue;
            }
            shared.push_back(a.Name + " (" + WithPrefix(a) + ") and " + b.Name + " (" +
                             WithPrefix(b) + ") are both on " + NetworkText(a.Address, mask));
        }
    }
    if (shared.empty()) {
        check.Finding = "no two interfaces share a subnet";
        return check;
    }
    check.State = CheckState::Warning;
    check.Finding = Joined(shared, "; ");
    check.Advice =
        "answers may come in on either interface and the system sends through only one of "
        "them: take one off that subnet (or down) while you work with the appliances, or "
        "send on one with discover --interface NAME";
    return check;
}

DoctorCheck CheckDefaultRoute(const std::optional<std::string>& routeTable) {
    DoctorCheck check{"default-route", CheckState::Ok, "", ""};
    if (!routeTable) {
        check.State = CheckState::Unchecked;
        check.Finding = "the routing table (/proc/net/route) could not be read";
        return check;
    }
    std::istringstream lines(*routeTable);
    std::string line;
    // The first line is skipped, because it holds the column names.
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        // A line with fewer than eight fields is skipped.
        if (!(words >> name >> destination >> gateway >> flags >> refCount >> use >> metric >>
              mask)) {
            continue;
        }
        unsigned long flagBits = 0;
        unsigned long gatewayBits = 0;
        // std::stoul throws on text that is not hex or is too large; such a line is skipped and
        // does not end the check.
        try {
            flagBits = std::stoul(flags, nullptr, 16);
            gatewayBits = std::stoul(gateway, nullptr, 16);
        } catch (...) {
            continue;
        }
        // Only an up default route counts: both destination and mask are zero.
        if (destination != "00000000" || mask != "00000000" || (flagBits & RTF_UP) == 0) {
            continue;
        }
        // The kernel prints the address as it lies in memory: first byte
        // lowest.
        const auto raw = static_cast<uint32_t>(gatewayBits);
        // The bytes are reversed. For example, "0101A8C0" gives raw 0x0101A8C0 and then
        // 0xC0A80101, that is, 192.168.1.1.
        const uint32_t address = ((raw & 0xFF) << 24) | ((raw & 0xFF00) << 8) |
                                 ((raw >> 8) & 0xFF00) | ((raw >> 24) & 0xFF);
        // A zero gateway (a route straight onto the link) leaves out the "via" part.
        check.Finding = "default route" +
                        (address != 0 ? " via " + FormatDottedAddress(address) : std::string()) +
                        " on " + name;
        // The first matching route decides; later routes are not read.
        return check;
    }
    // Reached when no line is an up default route, including a table that has only its header.
    check.State = CheckState::Warning;
    check.Finding = "no default route";
    check.Advice =
        "only appliances in this machine's own subnets can be reached; add a default route "
        "(ip route add default via GATEWAY) when appliances sit behind a router";
    return check;
}

DoctorCheck CheckFirewall(const std::vector<FirewallRuleText>& rules, uint16_t managementPort,
                          uint16_t sourcePort) {
    DoctorCheck check{"firewall", CheckState::Ok, "", ""};
    std::vector<std::string> unread;
    bool anyRead = false;
    bool noRights = false;
    std::string drops;
    std::string accepted;
    for (const auto& rule : rules) {
        const char* tool = rule.From == FirewallRuleText::Tool::Nftables ? "nft" : "iptables-save";
        if (rule.Output.Result != ProgramOutput::Outcome::Read) {
            // NoRights from either tool decides the advice, even when the other tool failed for
            // another reason.
            noRights = noRights || rule.Output.Result == ProgramOutput::Outcome::NoRights;
            unread.push_back(std::string(tool) + ": " + rule.Output.Failure);
            continue;
        }
        anyRead = true;
        const FirewallView view = rule.From == FirewallRuleText::Tool::Nftables
                                      ? NftablesView(rule.Output.Text, managementPort, sourcePort)
                                      : IptablesView(rule.Output.Text, managementPort, sourcePort);
        // Each field keeps the first tool that reported it, so the drop and the accepting rule may
        // come from different tools.
        if (view.InputDrops && drops.empty()) {
            drops = view.DropsWhere;
        }
        if (view.AcceptsAnswers && accepted.empty()) {
            accepted = view.AcceptedBy;
        }
    }
    const std::string answers =
        "UDP from port " + std::to_string(managementPort) +
        (sourcePort != 0 ? " or to port " + std::to_string(sourcePort) : std::string());
    // Unchecked only when neither tool's output could be read; one readable output is enough to
    // judge.
    if (!anyRead) {
        check.State = CheckState::Unchecked;
        check.Finding = "the firewall rules could not be read (" + Joined(unread, "; ") + ")";
        check.Advice = noRights ? "run as root (sudo ostrel doctor) to check them"
                                : "look at the rules by hand (nft list ruleset, iptables-save); "
                                  "without either tool no firewalld or ufw runs";
        return check;
    }
    // A default drop with an accepting rule still leaves the state Ok; only a drop with no
    // accepting rule becomes a Warning.
    if (drops.empty()) {
        check.Finding = "no input chain drops or rejects by default";
    } else if (!accepted.empty()) {
        check.Finding =
            drops + " drops or rejects by default, but a rule accepts " + answers + ": " + accepted;
    } else {
        check.State = CheckState::Warning;
        check.Finding = drops + " drops or rejects by default and no rule accepts " + answers +
                        ": answers to discovery broadcasts are probably dropped";
        check.Advice =
            "run ostrel with --source-port N and allow UDP to port N (contrib/firewall: the "
            "firewalld service or ufw profile ostrel), or accept UDP from port " +
            std::to_string(managementPort) +
            "; see the README, Firewalls and several network interfaces";
    }
    return check;
}

DoctorCheck CheckLogin(const LoginProbe& probe) {
    DoctorCheck check{"login", CheckState::Ok, "", ""};
    const std::string took = std::to_string(probe.Milliseconds) + " ms";
    if (probe.LoggedIn) {
        check.Finding = "logged in to " + probe.Address + " in " + took;
        // Shown when a different address answered the login, such as an appliance answering a
        // broadcast probe.
        if (!probe.AnsweredBy.empty() && probe.AnsweredBy != probe.Address) {
            check.Finding += " (" + probe.AnsweredBy + " answered)";
        }
        return check;
    }
    check.State = CheckState::Problem;
    // A failed login is always Problem; codes other than these two get only the link's reason,
    // with no advice.
    switch (probe.Code) {
        case ResultCode::BadPassword:
            check.Finding = probe.Address + " refused the password (after " + took + ")";
            check.Advice =
                "give the appliance's password with --password-file FILE or OSTREL_PASSWORD";
            break;
        case ResultCode::NoAnswer:
            check.Finding =
                "no answer from " + probe.Address + " (" + probe.Failure + ", after " + took + ")";
            check.Advice =
                "check the address and the cable, that the appliance is in a subnet of an "
                "interface above (or behind the default route), and what the firewall check "
                "says";
            break;
        default:
            check.Finding = probe.Address + ": " + probe.Failure + " (after " + took + ")";
            break;
    }
    return check;
}

bool AnyProblem(const std::vector<DoctorCheck>& checks) {
    // Warning and Unchecked results do not count here.
    return std::any_of(checks.begin(), checks.end(),
                       [](const DoctorCheck& c) { return c.State == CheckState::Problem; });
}

}  // namespace ostrel::app
