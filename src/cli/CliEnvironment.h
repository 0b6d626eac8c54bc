#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/TrustedKeys.h"
#include "platform/Clock.h"
#include "platform/DatagramTransport.h"
#include "platform/HostNetworkFacts.h"
#include "platform/NetworkInterfaces.h"

namespace ostrel::cli {

// Everything the command line reaches outside itself. The program hands in
// the real sockets, clocks and terminal; tests hand in the virtual network,
// a virtual clock for the link and their own streams.
struct CliEnvironment {
    TransportFactory& Transports;
    // The clock the device links wait on.
    Clock& LinkClock;
    // The clock on which the command line watches a programming worker (which
    // drives LinkClock meanwhile) and paces its progress lines.
    Clock& WatchClock;
    InterfaceList& Interfaces;
    std::ostream& Out;
    std::ostream& Err;
    // Whether standard input and output are terminals.
    bool InputIsTerminal = false;
    bool OutputIsTerminal = false;
    // An environment variable, when set.
    std::function<std::optional<std::string>(const std::string&)> GetVariable;
    // Asks on the terminal and reads one line; `echo` false hides what is
    // typed. Returns nothing at end of input.
    std::function<std::optional<std::string>(const std::string& prompt, bool echo)> Ask;
    // Set by Ctrl+C (SIGINT), SIGTERM or SIGHUP; counts the requests.
    std::atomic<int>& Interrupted;
    // Called when a Ctrl+C has reached a programming worker as a stop request
    // (tests hold the worker until then).
    std::function<void()> OnStopRequested;
    // Standard input, for `--values-file -`.
    std::istream* In = nullptr;
    // Where the trusted keys of firmware signatures are read from; none
    // unless set (the program sets the machine's and the user's folders).
    app::TrustedKeyFolders KeyFolders{};
    // The routing table's text (/proc/net/route) and the firewall's rules,
    // for the doctor; unset, they count as unreadable.
    std::function<std::optional<std::string>()> ReadRoutes = nullptr;
    std::function<std::vector<FirewallRuleText>()> ReadFirewall = nullptr;
};

}  // namespace ostrel::cli
