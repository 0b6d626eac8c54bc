/*
 * Collects network facts by running fixed outside programs and reading a kernel file.
 * RunFixedProgram picks the first executable candidate path and spawns it with a fixed argument
 * list and environment, with its output going to a pipe. It reads that pipe under a byte cap and a
 * deadline, then reaps the child and sorts the end into an Outcome. ReadFirewallRules runs it once
 * per firewall tool with a 4 MiB cap and a 5 s deadline. ReadRouteTable copies /proc/net/route
 * whole.
 */
#include "platform/HostNetworkFacts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ostrel {

namespace {

constexpr size_t RULES_LIMIT = 4 * 1024 * 1024;
constexpr uint32_t RULES_TIMEOUT_MS = 5000;

// A monotonic clock, so a change of the wall clock cannot shorten or stretch the deadline.
uint64_t NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// The program's exit status, killing it first when `kill` is set.
int Reap(pid_t child, bool kill) {
    // Killing before waiting keeps waitpid from blocking on a child that still runs after a
    // timeout or overflow.
    if (kill) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

ProgramOutput RunFixedProgram(const std::vector<std::string>& paths,
                              const std::vector<std::string>& arguments, size_t maxBytes,
                              uint32_t timeoutMs) {
    ProgramOutput output;
    std::string path;
    // The first candidate this process may execute wins; later ones are not tried even when
    // spawning it fails.
    for (const auto& candidate : paths) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            path = candidate;
            break;
        }
    }
    if (path.empty()) {
        output.Result = ProgramOutput::Outcome::NotInstalled;
        output.Failure = "not installed";
        return output;
    }
    int pipeEnds[2];
    // Both ends are close-on-exec so the child inherits neither; the dup2 onto standard output
    // gives the child its own copy without that flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        output.Failure = std::string("cannot make a pipe: ") + std::strerror(errno);
        return output;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // A plain environment: the texts are read in their untranslated form.
    std::string language = "LC_ALL=C";
    std::string searchPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* environment[] = {language.data(), searchPath.data(), nullptr};
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        output.Result = spawned == EACCES || spawned == EPERM ? ProgramOutput::Outcome::NoRights
                                                              : ProgramOutput::Outcome::Failed;
        output.Failure = std::string("cannot run ") + path + ": " + std::strerror(spawned);
        return output;
    }
    const uint64_t deadline = NowMs() + timeoutMs;
    bool tooMuch = false;
    bool tooLong = false;
    char buffer[8192];
    for (;;) {
        const uint64_t now = NowMs();
        if (now >= deadline) {
            tooLong = true;
            break;
        }
        pollfd entry{pipeEnds[0], POLLIN, 0};
        // poll waits only for what is left: with 5000 ms allowed and 1200 ms gone, it waits at
        // most 3800.
        const int ready = ::poll(&entry, 1, static_cast<int>(deadline - now));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // ready == 0 means the time ran out; a poll error other than EINTR ends reading without
        // marking a timeout.
        if (ready <= 0) {
            tooLong = ready == 0;
            break;
        }
        const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        // The test comes before appending, so Text never exceeds maxBytes; a chunk that would
        // cross it discards the whole run.
        if (output.Text.size() + static_cast<size_t>(count) > maxBytes) {
            tooMuch = true;
            break;
        }
        output.Text.append(buffer, static_cast<size_t>(count));
    }
    ::close(pipeEnds[0]);
    const int status = Reap(child, tooMuch || tooLong);
    if (tooMuch || tooLong) {
        // Partial output of a killed program is dropped, and Result stays Failed, its default.
        output.Text.clear();
        output.Failure =
            path + (tooMuch ? " printed more than " + std::to_string(maxBytes) + " bytes"
                            : " did not finish within " + std::to_string(timeoutMs) + " ms");
        return output;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        output.Result = ProgramOutput::Outcome::Read;
        return output;
    }
    output.Text.clear();
    // Both tools end with a failure when they may not read the rules; run
    // as root they would have.
    if (::geteuid() != 0) {
        output.Result = ProgramOutput::Outcome::NoRights;
        output.Failure = path + " needs root's rights";
    } else {
        output.Failure = path + " failed (" +
                         (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                            : std::string("killed by a signal")) +
                         ")";
    }
    return output;
}

std::vector<FirewallRuleText> ReadFirewallRules() {
    std::vector<FirewallRuleText> rules;
    rules.push_back({FirewallRuleText::Tool::Nftables,
                     RunFixedProgram({"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft"},
                                     {"list", "ruleset"}, RULES_LIMIT, RULES_TIMEOUT_MS)});
    rules.push_back({FirewallRuleText::Tool::Iptables,
                     RunFixedProgram({"/usr/sbin/iptables-save", "/sbin/iptables-save",
                                      "/usr/bin/iptables-save"},
                                     {}, RULES_LIMIT, RULES_TIMEOUT_MS)});
    return rules;
}

std::optional<std::string> ReadRouteTable() {
    // The file is copied in one stream read; an empty table still gives a string rather than
    // nothing.
    std::ifstream file("/proc/net/route");
    if (!file.is_open()) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace ostrel
