#pragma once

#include <sys/types.h>
#include <csignal>
#include <string>
#include <vector>

namespace ostrel::testsupport {

// A program started by a test, with its standard output readable line by
// line. Stopped with SIGTERM (and waited for) when the object goes.
class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // The next line of output without its line end; false at the end of the
    // output or after `timeoutMs` without a whole line.
    bool ReadLine(std::string& line, int timeoutMs = 10000);
    // Sends `signal` (SIGTERM unless told) and returns the exit status (as
    // from waitpid), or -1.
    int Stop(int signal = SIGTERM);

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};

// Runs a program to its end; returns its exit code (-1 when it could not run)
// and its standard output in `output` (with its standard error mixed in when
// `withErrors` is set).
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string* output = nullptr, bool withErrors = false);

}  // namespace ostrel::testsupport
