#pragma once

// Runs the ostrel-sim program as a child process on loopback, for the tests
// and the benchmark that talk to it over real UDP.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace ostrel::linktest {

class SimProcess {
  public:
    // Starts `program` with `args` and waits (up to 10 s) for its first
    // "listening on ADDRESS:PORT" line.
    SimProcess(const std::string& program, const std::vector<std::string>& args) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        output_ = pipeEnds[0];
        if (pid_ > 0) {
            ReadListeningLine();
        }
    }
    ~SimProcess() {
        Stop();
        if (output_ >= 0) {
            ::close(output_);
        }
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return port_ != 0; }
    const std::string& Address() const { return address_; }
    uint16_t Port() const { return port_; }

    // Asks the program to stop (SIGTERM) and waits for it; its exit status,
    // or -1 when it did not exit normally.
    int Stop() {
        if (pid_ <= 0) {
            return exitStatus_;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exitStatus_;
    }

  private:
    void ReadListeningLine() {
        std::string text;
        const std::string marker = "listening on ";
        while (text.find('\n') == std::string::npos) {
            pollfd entry{output_, POLLIN, 0};
            if (::poll(&entry, 1, 10000) <= 0) {
                return;
            }
            char chunk[256];
            ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) {
                return;
            }
            text.append(chunk, static_cast<size_t>(n));
        }
        size_t at = text.find(marker);
        size_t colon = text.find(':', at);
        if (at == std::string::npos || colon == std::string::npos) {
            return;
        }
        address_ = text.substr(at + marker.size(), colon - at - marker.size());
        port_ = static_cast<uint16_t>(std::stoul(text.substr(colon + 1)));
    }

    pid_t pid_ = -1;
    int output_ = -1;
    int exitStatus_ = -1;
    std::string address_;
    uint16_t port_ = 0;
};

}  // namespace ostrel::linktest
