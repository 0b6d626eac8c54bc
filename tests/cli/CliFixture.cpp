/*
 * Builds the in-process command-line fixture. The constructor makes a uniquely named temporary
 * folder, points XDG_STATE_HOME inside it, and taps every frame the host sends so that Sent and
 * SentCount can report the commands. Run then wires a CliEnvironment from the fixture's public
 * fields (variables, answers, key folders, clocks, interrupt flag) and calls cli::RunOstrel. Out
 * and Err are reset at the start of each run, so they hold only the latest run's output. The
 * sent-command list is shared with the sending thread and is only touched under sentMutex_.
 */
#include "CliFixture.h"

#include <stdexcept>

#include <fstream>
#include <random>

#include "link/Frame.h"
#include "platform/DottedDecimal.h"

namespace ostrel::clitest {

CliTest::CliTest() {
    folder = std::filesystem::temp_directory_path() /
             ("ostrel-cli-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    // The history of changes stays in the test's folder.
    variables["XDG_STATE_HOME"] = (folder / "state").string();
    // Runs on the sending thread, which is why the append happens under the mutex and why atSend
    // is called outside the lock.
    host.onSend = [this](const uint8_t* data, int length) {
        const uint16_t command = testsupport::CommandOf(data, length);
        {
            std::lock_guard<std::mutex> lock(sentMutex_);
            sent_.push_back(command);
        }
        if (atSend) {
            atSend(command);
        }
        return true;
    };
}

CliTest::~CliTest() {
    // Destroys the simulated appliances before the folder is removed. The error_code overload of
    // remove_all keeps teardown from throwing.
    appliances.clear();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

sim::VirtualAppliance& CliTest::AddAppliance(const std::string& address) {
    return AddAppliance(address, sim::StandardSettings(address));
}

sim::VirtualAppliance& CliTest::AddAppliance(const std::string& address,
                                             sim::ApplianceSettings settings) {
    // operator[] creates the slot or reuses an existing one, so adding the same address twice
    // replaces the earlier appliance.
    auto& slot = appliances[address];
    slot = std::make_unique<sim::VirtualAppliance>(network, address, std::move(settings));
    return *slot;
}

int CliTest::Run(const std::vector<std::string>& args) {
    // Clearing both streams here makes Out, Err and OutLines reflect only this run.
    out_.str("");
    err_.str("");
    cli::CliEnvironment environment{host,  clock, watchClock, interfaces, out_,        err_,
                                    false, false, {},         {},         interrupted, {}};
    environment.In = &standardInput;
    environment.InputIsTerminal = inputIsTerminal;
    environment.KeyFolders = keyFolders;
    environment.ReadRoutes = readRoutes;
    environment.ReadFirewall = readFirewall;
    environment.OnStopRequested = [this] { stopsRequested.fetch_add(1); };
    // Lookups come only from the fixture's variables map and never from the real environment. When
    // failVariables is set, every lookup throws instead.
    environment.GetVariable = [this](const std::string& name) -> std::optional<std::string> {
        if (failVariables) {
            throw std::runtime_error("no environment");
        }
        auto found = variables.find(name);
        if (found == variables.end()) {
            return std::nullopt;
        }
        return found->second;
    };
    // Records each prompt in asked and hands out answers first-in first-out. Once answers is
    // empty, it returns nullopt, as if nothing were typed.
    environment.Ask = [this](const std::string& prompt, bool) -> std::optional<std::string> {
        asked.push_back(prompt);
        if (answers.empty()) {
            return std::nullopt;
        }
        std::string answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };
    return cli::RunOstrel(args, environment);
}

void CliTest::InterruptAndWait() {
    const int before = stopsRequested.load();
    interrupted.fetch_add(1);
    // A guard only: the command line reacts within one of its polls.
    for (int i = 0; i < 10000 && stopsRequested.load() == before; ++i) {
        watchClock.Sleep(1);
    }
}

std::vector<std::string> CliTest::OutLines() const {
    std::vector<std::string> lines;
    std::istringstream in(out_.str());
    // getline drops the empty piece after a final newline, so "a\nb\n" gives {"a", "b"}.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string CliTest::LastLine() const {
    auto lines = OutLines();
    return lines.empty() ? "" : lines.back();
}

std::vector<uint16_t> CliTest::Sent() const {
    // Returns a copy taken under the lock, so callers can inspect it while the sending thread
    // keeps appending.
    std::lock_guard<std::mutex> lock(sentMutex_);
    return sent_;
}

int CliTest::SentCount(uint16_t command) const {
    auto sent = Sent();
    return static_cast<int>(std::count(sent.begin(), sent.end(), command));
}

void CliTest::ClearSent() {
    std::lock_guard<std::mutex> lock(sentMutex_);
    sent_.clear();
    // Also clears the network's log, so Destinations starts over together with Sent.
    network.ClearSentLog();
}

std::vector<std::string> CliTest::Destinations() const {
    std::vector<std::string> destinations;
    for (const auto& s : network.SentLog()) {
        if (s.datagram.sourceAddress == "192.168.1.10") {
            destinations.push_back(s.datagram.destinationAddress);
        }
    }
    return destinations;
}

std::filesystem::path CliTest::WriteFile(const std::string& name, const std::string& text) {
    auto path = folder / name;
    // Overwrites any earlier file of the same name inside the test folder.
    std::ofstream(path) << text;
    return path;
}

}  // namespace ostrel::clitest
