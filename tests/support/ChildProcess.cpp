/*
 * Starts test programs with their standard output, and optionally standard error, on a pipe, then
 * reads that output line by line through ChildProcess or all at once in RunProgram. Both go
 * through Spawn, which returns the child's pid and the pipe's read end, or -1 with no descriptor
 * left open. ChildProcess keeps the pid, the read end and a buffer of bytes read past the last
 * line end. Stop signals the child, reaps it and closes the pipe, and the destructor calls Stop,
 * so the child does not outlive the object.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace ostrel::testsupport {

namespace {
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, int& output,
            bool withErrors = false) {
    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of this and any other child; the dup2 copies made in the child
    // lose that flag, so only the copies on standard output and standard error survive the exec.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (withErrors) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    }
    // argv[0] is the program path itself; the char pointers point into `all`, which must stay
    // alive until posix_spawn returns.
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // On failure the read end is closed too and `output` is left untouched.
    if (failed != 0) {
        ::close(pipeEnds[0]);
        return -1;
    }
    output = pipeEnds[0];
    return pid;
}
}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    pid_ = Spawn(program, arguments, output_);
}

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
    // The deadline is fixed once, so all polls share one timeout: with 10000 ms and a partial line
    // arriving after 3000 ms, 7000 ms remain for the rest of it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (output_ < 0 || left <= 0) {
            return false;
        }
        pollfd entry{output_, POLLIN, 0};
        // A poll timeout, an interruption or an error loops back and checks the time left again
        // rather than failing at once.
        if (::poll(&entry, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[512];
        ssize_t got = ::read(output_, buffer, sizeof buffer);
        // 0 means the child closed its output; a partial line still in pending_ is not returned.
        if (got <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

int ChildProcess::Stop(int signal) {
    int status = -1;
    if (pid_ > 0) {
        ::kill(pid_, signal);
        // waitpid is retried on EINTR so that the child is reaped; resetting pid_ and output_
        // makes a second Stop, such as the destructor's after an explicit one, do nothing and
        // return -1.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
    return status;
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string* output, bool withErrors) {
    int pipeEnd = -1;
    pid_t pid = Spawn(program, arguments, pipeEnd, withErrors);
    if (pid < 0) {
        return -1;
    }
    std::string text;
    char buffer[4096];
    ssize_t got;
    // All output is read before waitpid, so the child never blocks on a full pipe while the parent
    // waits for it; interrupted reads are retried.
    while ((got = ::read(pipeEnd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(pipeEnd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output != nullptr) {
        *output = text;
    }
    // A child ended by a signal gives -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ostrel::testsupport
