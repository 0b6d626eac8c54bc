// The ostrel-sim program over real UDP on loopback addresses only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "SimTestSupport.h"
#include "link/NetSocket.h"

namespace ostrel::sim::test {
namespace {

// Generous limits against a hung program; nothing is timed against them.
constexpr int kStartLimitMs = 20000;
// The wait for one reply in Exchange. The restart test passes 100 instead for each login attempt.
constexpr uint32_t kReplyLimitMs = 5000;

// ostrel-sim as a child process whose standard output the test reads.
class SimProcess {
  public:
    // Forks and execs the program with its standard output on a pipe. If pipe fails, pid_ and
    // output_ stay -1 and no child exists.
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            // execv takes non-const char pointers, so the path and each argument are copied into
            // strings owned by the child and their buffers are passed. If execv returns it has
            // failed, and _exit(127) ends the child without returning into the test framework.
            std::vector<char*> argv;
            std::string program = OSTREL_SIM_PATH;
            argv.push_back(program.data());
            std::vector<std::string> copies = args;
            for (auto& arg : copies) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent closes its write end so that read returns 0 once the child exits, and
        // ReadLine ends instead of waiting out the poll limit.
        output_ = out[0];
    }
    // Kills and reaps a child that neither Stop nor Wait has reaped, as happens when an ASSERT
    // returns early.
    ~SimProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            ::close(output_);
        }
    }

    // The next line of output; empty at the end or when nothing comes in time.
    std::string ReadLine() {
        // Reads one byte per read so nothing past the newline is consumed. Each byte may take up
        // to kStartLimitMs, and a timeout or end of output returns the partial line.
        std::string line;
        char c = 0;
        while (true) {
            pollfd entry{output_, POLLIN, 0};
            if (::poll(&entry, 1, kStartLimitMs) <= 0 || ::read(output_, &c, 1) != 1) {
                return line;
            }
            if (c == '\n') {
                return line;
            }
            line.push_back(c);
        }
    }

    // Sends SIGTERM and returns the exit status (-1 when it did not exit normally).
    int Stop() {
        ::kill(pid_, SIGTERM);
        return Wait();
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        // A child ended by a signal, SIGKILL included, gives -1. The tests that expect 0 from Stop
        // therefore require the program to exit normally on SIGTERM.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool exited_ = false;
};

struct Listening {
    std::string address;
    uint16_t port = 0;
};

// Only a whole line naming a 127.x.x.x address matches. Any other line records a failure and
// yields port 0, which callers assert against.
Listening ParseListening(const std::string& line) {
    std::smatch match;
    static const std::regex pattern(R"(listening on (127\.\d+\.\d+\.\d+):(\d+))");
    if (!std::regex_match(line, match, pattern)) {
        ADD_FAILURE() << "unexpected line: " << line;
        return {};
    }
    return {match[1], static_cast<uint16_t>(std::stoi(match[2]))};
}

// A plain UDP client on 127.0.0.1.
class LoopbackClient {
  public:
    // Port 0 lets the system choose a free port on 127.0.0.1.
    LoopbackClient() {
        socket_.Bind("127.0.0.1", 0);
        socket_.SetNonBlocking(1);
    }
    ~LoopbackClient() { socket_.Close(); }

    void Send(const Bytes& request, const Listening& to) {
        socket_.SendTo(request.data(), static_cast<int>(request.size()), to.address, to.port);
    }
    // Sends and returns the first reply (empty when none comes within waitMs).
    Bytes Exchange(const Bytes& request, const Listening& to, std::string* from = nullptr,
                   uint32_t waitMs = kReplyLimitMs) {
        Send(request, to);
        if (!socket_.WaitReadable(waitMs)) {
            return {};
        }
        // Only the first datagram is read, into 2048 bytes. A failed receive gives a negative
        // count, which is clamped to an empty reply.
        Bytes reply(2048);
        std::string source;
        uint16_t port = 0;
        int count = socket_.ReceiveFrom(reply.data(), static_cast<int>(reply.size()), source, port);
        reply.resize(static_cast<size_t>(std::max(count, 0)));
        if (from != nullptr) {
            *from = source;
        }
        return reply;
    }

  private:
    DatagramSocket socket_;
};

// A login whose payload carries the digest of abc, matching the --password abc that the first test
// starts the program with.
const Bytes kLoginAbc = Cat({Hex("5AA97BDE 0001 00000000 0028"), Ascii(ABC_DIGEST)});

TEST(OstrelSimProcessTest, AnswersAHandBuiltLoginOverLoopback) {
    SimProcess sim({"--listen", "127.0.0.1:0", "--password", "abc"});
    Listening at = ParseListening(sim.ReadLine());
    ASSERT_NE(at.port, 0);
    LoopbackClient client;

    Bytes reply = client.Exchange(kLoginAbc, at);
    EXPECT_EQ(CodeOf(reply), 0x8001);
    EXPECT_NE(SessionOf(reply), 0u);
    // The same login with forty zeros as the digest must be refused: code 9001 and a zero session,
    // with no payload.
    EXPECT_EQ(client.Exchange(Cat({Hex("5AA97BDE 0001 00000000 0028"),
                                   Ascii("0000000000000000000000000000000000000000")}),
                              at),
              Hex("5AA97BDE 9001 00000000"));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(OstrelSimProcessTest, CountThreeServesThreeAppliancesWithTheirOwnSessionsAndRecords) {
    SimProcess sim({"--listen", "127.0.0.1:0", "--count", "3"});
    std::vector<Listening> appliances;
    // The program prints one listening line per appliance, in address order.
    for (int i = 0; i < 3; ++i) {
        appliances.push_back(ParseListening(sim.ReadLine()));
    }
    ASSERT_EQ(appliances[0].address, "127.0.0.1");
    ASSERT_EQ(appliances[1].address, "127.0.0.2");
    ASSERT_EQ(appliances[2].address, "127.0.0.3");

    LoopbackClient client;
    std::vector<uint32_t> sessions;
    for (const auto& at : appliances) {
        std::string from;
        Bytes reply = client.Exchange(Hex("5AA97BDE 0001 00000000"), at, &from);
        ASSERT_EQ(CodeOf(reply), 0x8001);
        // Each appliance answers from its own address rather than a shared one.
        EXPECT_EQ(from, at.address);
        sessions.push_back(SessionOf(reply));
    }
    EXPECT_NE(sessions[0], sessions[1]);
    EXPECT_NE(sessions[1], sessions[2]);
    // One appliance's session means nothing to another: the configuration
    // request with the first session goes unanswered, so the first reply is
    // the status sent after it.
    client.Send(Cat({Hex("5AA97BDE 0002"), Be32(sessions[0])}), appliances[1]);
    EXPECT_EQ(
        CodeOf(client.Exchange(Cat({Hex("5AA97BDE 000B"), Be32(sessions[1])}), appliances[1])),
        0x800B);

    // Sets one record field on appliance 1 only. The loop then finds those bytes in appliance 1's
    // record and in no other.
    EXPECT_EQ(CodeOf(client.Exchange(
                  Cat({Hex("5AA97BDE 0003"), Be32(sessions[1]), Hex("0009 0003 4E6577")}),
                  appliances[1])),
              0x8003);
    const Bytes renamed = Hex("0009 0003 4E6577");
    for (size_t i = 0; i < 3; ++i) {
        Bytes record =
            client.Exchange(Cat({Hex("5AA97BDE 0002"), Be32(sessions[i])}), appliances[i]);
        ASSERT_EQ(CodeOf(record), 0x8002);
        bool hasNewName = std::search(record.begin(), record.end(), renamed.begin(),
                                      renamed.end()) != record.end();
        EXPECT_EQ(hasNewName, i == 1) << i;
    }
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(OstrelSimProcessTest, AnUpgradedApplianceComesBackOnItsOwnTimerWithTheNewVersion) {
    SimProcess sim({"--listen", "127.0.0.1:0", "--restart-ms", "50", "--next-firmware", "5.3.0.1"});
    Listening at = ParseListening(sim.ReadLine());
    LoopbackClient client;
    uint32_t session = SessionOf(client.Exchange(Hex("5AA97BDE 0001 00000000"), at));
    // The 0006 request is answered with 8006 carrying a new session, which the later requests use.
    Bytes boot = client.Exchange(Cat({Hex("5AA97BDE 0006"), Be32(session)}), at);
    ASSERT_EQ(CodeOf(boot), 0x8006);
    session = SessionOf(boot);
    EXPECT_EQ(CodeOf(client.Exchange(Cat({Hex("5AA97BDE 0009"), Be32(session)}), at)), 0x8009);
    EXPECT_EQ(client.Exchange(Cat({Hex("5AA97BDE 0004"), Be32(session)}), at),
              Cat({Hex("5AA97BDE 8004"), Be32(session)}));
    // Logins go unanswered while it restarts; one is answered once it is back.
    Bytes reply;
    // Up to 100 tries of 100 ms each, about ten seconds in all. The --restart-ms 50 timer decides
    // when the appliance answers again.
    for (int attempt = 0; attempt < 100 && reply.empty(); ++attempt) {
        reply = client.Exchange(Hex("5AA97BDE 0001 00000000"), at, nullptr, 100);
    }
    ASSERT_EQ(CodeOf(reply), 0x8001);
    const Bytes version = Cat({Hex("0002 0007"), Ascii("5.3.0.1")});
    // The answered login carries the version given as --next-firmware.
    EXPECT_NE(std::search(reply.begin(), reply.end(), version.begin(), version.end()), reply.end());
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(OstrelSimProcessTest, TheStateFileKeepsRecordsBetweenRuns) {
    // The process id in the folder name keeps parallel runs of this test apart.
    auto folder = std::filesystem::temp_directory_path() /
                  ("ostrel-sim-process-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string state = (folder / "state.json").string();
    {
        SimProcess sim({"--listen", "127.0.0.1:0", "--state", state, "--model", "OstrelCX1 Lab"});
        Listening at = ParseListening(sim.ReadLine());
        LoopbackClient client;
        uint32_t session = SessionOf(client.Exchange(Hex("5AA97BDE 0001 00000000"), at));
        client.Exchange(Cat({Hex("5AA97BDE 0003"), Be32(session), Hex("0009 0003 4E6577")}), at);
        EXPECT_EQ(sim.Stop(), 0);
    }
    // The file is read only after the first process has exited through Stop.
    std::ifstream file(state);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"UniqueName\": \"New\""), std::string::npos);
    EXPECT_NE(text.find("\"ModelName\": \"OstrelCX1 Lab\""), std::string::npos);
    // The saved flash digest is the SHA-1 of no data, the same value a blank FlashMemory reports.
    EXPECT_NE(text.find("\"digest\": \"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709\""),
              std::string::npos);
    {
        // There is no --model here, so the model in the login reply can only come from the state
        // file.
        SimProcess sim({"--listen", "127.0.0.1:0", "--state", state});
        Listening at = ParseListening(sim.ReadLine());
        LoopbackClient client;
        Bytes login = client.Exchange(Hex("5AA97BDE 0001 00000000"), at);
        const Bytes model = Cat({Hex("0015 000D"), Ascii("OstrelCX1 Lab")});
        EXPECT_NE(std::search(login.begin(), login.end(), model.begin(), model.end()), login.end());
        Bytes record = client.Exchange(Cat({Hex("5AA97BDE 0002"), Be32(SessionOf(login))}), at);
        const Bytes renamed = Hex("0009 0003 4E6577");
        EXPECT_NE(std::search(record.begin(), record.end(), renamed.begin(), renamed.end()),
                  record.end());
        EXPECT_EQ(sim.Stop(), 0);
    }
    std::filesystem::remove_all(folder);
}

TEST(OstrelSimProcessTest, RefusesAddressesOutsideLoopbackWithoutAllowLan) {
    // Nothing is bound: the address is refused before any socket exists.
    SimProcess sim({"--listen", "192.168.1.20:0"});
    // No listening line is printed, and ReadLine returns empty at the end of output. Exit status 2
    // marks the refusal.
    EXPECT_EQ(sim.ReadLine(), "");
    EXPECT_EQ(sim.Wait(), 2);
}

TEST(OstrelSimProcessTest, HelpDescribesTheOptions) {
    SimProcess sim({"--help"});
    // Only the first line of the help text is checked.
    EXPECT_EQ(sim.ReadLine(), "Usage: ostrel-sim [options]");
    EXPECT_EQ(sim.Wait(), 0);
}

}  // namespace
}  // namespace ostrel::sim::test
