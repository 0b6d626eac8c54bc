// ostrel-sim: simulated Ostrel appliances on UDP (loopback unless --allow-lan).
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "SimOptions.h"
#include "StateFile.h"
#include "UdpApplianceServer.h"
#include "link/Sha.h"
#include "platform/OpenFileLimit.h"
#include "platform/SocketException.h"

namespace {

// Written only by the signal handler and read by the server's stop predicate; volatile
// sig_atomic_t is the type a handler may write and the main loop may read.
volatile std::sig_atomic_t stopRequested = 0;

// C linkage because it is handed to sigaction as a plain signal handler.
extern "C" void RequestStop(int) {
    stopRequested = 1;
}

// SIGINT and SIGTERM only set the flag; the interrupted wait lets Run ask its stop predicate at
// once instead of after the next check interval.
void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the poll wakes up at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

using namespace ostrel::sim;

// Settings for each address: the standard ones, then the state file, then
// the options given on the command line.
bool BuildSettings(const SimOptions& options, const std::vector<std::string>& addresses,
                   std::vector<ApplianceSettings>& settings, std::string& error) {
    // Settings are built in the order of the addresses, so settings[i] belongs to addresses[i]
    // when the server adds appliance i.
    for (const auto& address : addresses) {
        settings.push_back(StandardSettings(address));
    }
    // The state file may overwrite the standard settings; options below override both.
    if (!options.stateFile.empty() && !LoadState(options.stateFile, settings, error)) {
        return false;
    }
    // Each option given on the command line is applied to every appliance alike, whatever the
    // state file held for it.
    for (auto& s : settings) {
        if (options.password) {
            s.record.Password = ostrel::PasswordDigest(*options.password);
        }
        if (options.model) {
            s.identity.ModelName = *options.model;
        }
        if (options.firmware) {
            s.identity.FirmwareVersion = *options.firmware;
        }
        if (options.loader) {
            s.identity.LoaderVersion = *options.loader;
        }
        if (options.nextFirmware) {
            s.nextFirmwareVersion = *options.nextFirmware;
        }
        if (options.nextLoader) {
            s.nextLoaderVersion = *options.nextLoader;
        }
        if (options.restartMs) {
            s.restartMs = *options.restartMs;
        }
        if (options.seed) {
            s.seed = *options.seed;
        }
        ApplyFieldOptions(options, s);
        // A long-running program keeps no wire log.
        s.wireLogLimit = 0;
    }
    return true;
}

// Records each appliance's address, settings, flash page count and flash digest; a failed write is
// printed and makes the program exit with 1.
bool Save(const std::string& path, UdpApplianceServer& server) {
    std::vector<ApplianceState> states;
    for (size_t i = 0; i < server.Count(); ++i) {
        Appliance& appliance = server.At(i);
        FlashMemory flash = appliance.Flash();
        states.push_back(
            {server.Address(i), appliance.Settings(), flash.Pages().size(), flash.Digest()});
    }
    std::string error;
    if (!SaveState(path, states, error)) {
        std::cerr << "ostrel-sim: " << error << '\n';
        return false;
    }
    return true;
}

}  // namespace

static int RunSimulator(int argc, char** argv) {
    SimOptions options;
    std::string error;
    // Skips the program name.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!ParseSimOptions(args, options, error)) {
        std::cerr << "ostrel-sim: " << error << "\nTry 'ostrel-sim --help'.\n";
        // Exit code 2 is for bad arguments or settings, 1 for failures while running (file limit,
        // bind, saving state).
        return 2;
    }
    if (options.help) {
        std::cout << SimHelpText();
        return 0;
    }
    std::vector<std::string> addresses;
    std::vector<ApplianceSettings> settings;
    if (!SimAddresses(options, addresses, error) ||
        !BuildSettings(options, addresses, settings, error)) {
        std::cerr << "ostrel-sim: " << error << '\n';
        return 2;
    }

    // One socket per appliance, two more each to hear broadcasts, and the
    // program's own files.
    const uint64_t files = addresses.size() * (options.hearBroadcasts ? 3 : 1) + 64;
    // With 1000 addresses and broadcasts heard this asks for 1000 * 3 + 64 = 3064 descriptors;
    // without broadcasts 1064.
    if (!ostrel::RaiseOpenFileLimit(files, error)) {
        std::cerr << "ostrel-sim: " << addresses.size() << " appliances " << error << '\n';
        return 1;
    }

    InstallStopHandlers();
    UdpApplianceServer server;
    server.SetNotice([](const std::string& line) { std::cerr << "ostrel-sim: " << line << '\n'; });
    try {
        for (size_t i = 0; i < addresses.size(); ++i) {
            // Add throws SocketException when a bind fails, which ends the program below with code
            // 1.
            Appliance& appliance = server.Add(addresses[i], options.listenPort, settings[i]);
            if (options.hearBroadcasts) {
                server.HearBroadcasts(i);
            }
            // One loss rate and one duplication rate apply to requests and replies alike; faults
            // are set only when one of them is above zero.
            if (options.loss > 0.0 || options.duplicate > 0.0) {
                CommandFaults lossy;
                lossy.requestLoss = options.loss;
                lossy.replyLoss = options.loss;
                lossy.requestDuplication = options.duplicate;
                lossy.replyDuplication = options.duplicate;
                appliance.SetDefaultFaults(lossy);
            }
        }
    } catch (const ostrel::SocketException& e) {
        std::cerr << "ostrel-sim: " << e.what() << '\n';
        return 1;
    }
    // Printed after every appliance is bound, so the real ports show when port 0 was asked.
    for (size_t i = 0; i < server.Count(); ++i) {
        std::cout << "listening on " << server.Address(i) << ':' << server.Port(i) << '\n';
    }
    // Flushed so that a program reading stdout sees the addresses before Run blocks.
    std::cout.flush();

    // Blocks until SIGINT or SIGTERM sets stopRequested.
    server.Run([] { return stopRequested != 0; });

    // State is written only after the server stops, so it holds each appliance's final settings
    // and flash.
    if (!options.stateFile.empty() && !Save(options.stateFile, server)) {
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    // Whatever escapes ends the simulator with one line, never an abort.
    try {
        // RunSimulator's own exit codes pass through; any exception ends with code 1.
        return RunSimulator(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "ostrel-sim: internal error: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "ostrel-sim: internal error\n";
    }
    return 1;
}
