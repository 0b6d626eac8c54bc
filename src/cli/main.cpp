// ostrel: the command line for scripts and fleets.
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/TrustedKeys.h"
#include "cli/Cli.h"
#include "link/NetSocket.h"
#include "platform/HostNetworkFacts.h"

namespace {

// Signals are counted rather than flagged. Commands snapshot the count at their start and treat
// any change as a request to stop.
std::atomic<int> interrupted{0};

// The handler does nothing but the atomic increment; all reaction to it happens in the code that
// polls the counter.
extern "C" void OnInterrupt(int) {
    interrupted.fetch_add(1);
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, interrupted system calls such as blocking reads resume instead of failing
    // with EINTR; stopping is left to the counter alone.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// Asks on the terminal; without echo for passwords.
std::optional<std::string> AskOnTerminal(const std::string& prompt, bool echo) {
    std::cerr << prompt << std::flush;
    termios saved{};
    // Echo is turned off only when hiding was asked for and stdin's terminal attributes could be
    // read. Input that is not from a terminal is read as it comes.
    const bool hide = !echo && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (hide) {
        // The saved attributes are restored even when getline failed. The newline is printed
        // because the user's Enter key was not echoed.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << '\n';
    }
    // End of input or a read error gives nullopt, which callers can tell apart from an empty line.
    if (!got) {
        return std::nullopt;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    // Passwords and their digests live in this process's memory: no core
    // dump, and no other user's debugger, may read them.
    ::prctl(PR_SET_DUMPABLE, 0);
    InstallInterruptHandler();
    ostrel::SocketTransportFactory sockets;
    ostrel::SteadyClock linkClock;
    ostrel::SteadyClock watchClock;
    ostrel::SystemInterfaceList interfaces;
    ostrel::cli::CliEnvironment environment{sockets,   linkClock, watchClock,  interfaces,
                                            std::cout, std::cerr, false,       false,
                                            {},        {},        interrupted, {}};
    environment.InputIsTerminal = isatty(STDIN_FILENO) != 0;
    // Output counts as a terminal only when both stdout and stderr are terminals.
    environment.OutputIsTerminal = isatty(STDOUT_FILENO) != 0 && isatty(STDERR_FILENO) != 0;
    environment.GetVariable = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
    environment.Ask = AskOnTerminal;
    environment.KeyFolders = ostrel::app::DefaultTrustedKeyFolders(environment.GetVariable);
    environment.In = &std::cin;
    environment.ReadRoutes = ostrel::ReadRouteTable;
    environment.ReadFirewall = ostrel::ReadFirewallRules;
    // The program name in argv[0] is dropped.
    const std::vector<std::string> args(argv + 1, argv + argc);
    return ostrel::cli::RunOstrel(args, environment);
}
