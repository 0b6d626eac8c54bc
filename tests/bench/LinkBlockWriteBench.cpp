// Block writes per second over loopback UDP: the device link writing 1024-byte
// blocks to the ostrel-sim program (1042-byte request, 10-byte
// acknowledgement, one at a time), beside a raw UDP ping-pong of the same
// datagram sizes between two sockets of this process, and the link writing
// to that same minimal peer, in the same run.
//
// The machine's load moves all three figures; interleaved repetitions keep
// them comparable:
//   bench_link_block_write --benchmark_repetitions=6 --benchmark_min_time=1
//     --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "link/Frame.h"
#include "link/NetSocket.h"
#include "link/SimProcess.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"

namespace ostrel {
namespace {

constexpr int kBlockBytes = 1024;
constexpr int kRequestBytes = FRAME_HEADER_LENGTH + 8 + kBlockBytes;  // 1042
constexpr int kAckBytes = FRAME_HEADER_LENGTH;                        // 10
constexpr uint32_t kBase = 0x00010000;
constexpr uint32_t kWindowPages = 256;

// The simulator with a link logged in to its flash loader and a window of
// erased flash. Writing the same bytes again over them never needs an erase.
struct LinkBench {
    linktest::SimProcess sim{OSTREL_SIM_PROGRAM, {"--listen", "127.0.0.1:0"}};
    SocketTransportFactory sockets;
    SteadyClock clock;
    ScriptedPrompter prompter;
    CZelkManager link{sockets, clock, prompter};

    LinkBench() {
        if (!sim.Started() || !link.Connect("127.0.0.1", std::to_string(sim.Port()), "", 2000) ||
            !link.BootLoader() || !link.EraseFlash(kBase, kBase + kWindowPages * kBlockBytes - 1)) {
            throw std::runtime_error("ostrel-sim could not be prepared");
        }
    }
};

LinkBench& Bench() {
    static LinkBench bench;
    return bench;
}

void BM_LinkBlockWrite(benchmark::State& state) {
    CZelkManager& link = Bench().link;
    std::vector<uint8_t> block(kBlockBytes);
    for (int i = 0; i < kBlockBytes; ++i) {
        block[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    }
    uint32_t page = 0;
    for (auto _ : state) {
        if (!link.WriteFlashBlock(kBase + page * kBlockBytes, block.data(), kBlockBytes)) {
            state.SkipWithError("a block was not acknowledged");
            break;
        }
        page = (page + 1) % kWindowPages;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_LinkBlockWrite)->UseRealTime()->MinTime(3.0);

// A minimal peer in this process: answers every datagram at once with the
// 10-byte acknowledgement of its command under its session id.
class Acknowledger {
  public:
    Acknowledger() {
        socket_.Bind("127.0.0.1", 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Acknowledger() {
        stop_ = true;
        thread_.join();
        socket_.Close();
    }
    uint16_t Port() const { return socket_.LocalPort(); }

  private:
    void Serve() {
        std::vector<uint8_t> in(2048);
        while (!stop_) {
            if (!socket_.WaitReadable(50)) {
                continue;
            }
            std::string from;
            uint16_t port = 0;
            if (socket_.ReceiveFrom(in.data(), static_cast<int>(in.size()), from, port) <
                FRAME_HEADER_LENGTH) {
                continue;
            }
            uint8_t ack[kAckBytes];
            std::copy(in.begin(), in.begin() + kAckBytes, ack);
            ack[4] = static_cast<uint8_t>(ACK_BASE >> 8);
            socket_.SendTo(ack, kAckBytes, from, port);
        }
    }

    DatagramSocket socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The same exchange without the protocol: 1042 bytes out, 10 bytes back.
void BM_RawUdpPingPong(benchmark::State& state) {
    Acknowledger peer;
    DatagramSocket client;
    client.Bind("127.0.0.1", 0);
    client.SetNonBlocking(1);
    std::vector<uint8_t> request(kRequestBytes, 0);
    std::vector<uint8_t> reply(2048);
    uint16_t port = peer.Port();
    for (auto _ : state) {
        client.SendTo(request.data(), kRequestBytes, "127.0.0.1", port);
        std::string from;
        uint16_t fromPort = 0;
        while (!client.WaitReadable(5000) ||
               client.ReceiveFrom(reply.data(), static_cast<int>(reply.size()), from, fromPort) <
                   1) {
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
    client.Close();
}
BENCHMARK(BM_RawUdpPingPong)->UseRealTime()->MinTime(3.0);

// The link's own cost: block writes to the minimal peer above instead of the
// simulator.
void BM_LinkBlockWriteToAcknowledger(benchmark::State& state) {
    Acknowledger peer;
    SocketTransportFactory sockets;
    SteadyClock clock;
    ScriptedPrompter prompter;
    CZelkManager link(sockets, clock, prompter);
    link.OpenSocket();
    link.SetTarget("127.0.0.1", std::to_string(peer.Port()), link.LoginPassword());
    link.ResumeSession(0x01020304);
    std::vector<uint8_t> block(kBlockBytes, 0x5A);
    for (auto _ : state) {
        if (!link.WriteFlashBlock(kBase, block.data(), kBlockBytes)) {
            state.SkipWithError("a block was not acknowledged");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_LinkBlockWriteToAcknowledger)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace ostrel

BENCHMARK_MAIN();
