// Block writes of several links driven side by side by one SocketPump, over
// real UDP on 127.0.0.1 against appliances served in this process. Real time
// passes (a lost request waits out its window), but nothing is asserted
// about it.
#include <gtest/gtest.h>

#include <thread>

#include "link/Frame.h"
#include "link/NetSocket.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "platform/SocketPump.h"
#include "support/ServedAppliances.h"

namespace ostrel::linktest {
namespace {

constexpr const char* LOOPBACK = "127.0.0.1";
constexpr uint32_t BASE = 0x00010000;
constexpr uint32_t PAGES = 48;

std::vector<uint8_t> Page(size_t unit, uint32_t page) {
    std::vector<uint8_t> data(1024);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(unit * 31 + page * 13 + i * 5 + 1);
    }
    return data;
}

// Appliances in their flash loader, each with its own faults on block
// writes, served on a thread.
class ServedLoaders : public testsupport::ServedAppliances {
  public:
    explicit ServedLoaders(const std::vector<sim::CommandFaults>& faults) {
        for (const sim::CommandFaults& fault : faults) {
            auto settings = sim::StandardSettings(LOOPBACK);
            settings.startInLoader = true;
            Add(LOOPBACK, settings).SetFaults(CMD_WRITE_BLOCK, fault);
        }
        Start();
    }
    std::string PortText(size_t index) const { return std::to_string(Port(index)); }
};

// One link with what a batch unit gives it, and the image it writes.
struct Unit {
    Unit(size_t index, SocketPump& pump) {
        link.UseSocketPump(&pump);
        for (uint32_t p = 0; p < PAGES; ++p) {
            pages.push_back(Page(index, p));
        }
        for (uint32_t p = 0; p < PAGES; ++p) {
            blocks.push_back({BASE + p * 1024, pages[p].data(), 1024});
        }
    }
    size_t Write() {
        return link.WriteFlashBlocks(blocks, [this](size_t written) {
            told.push_back(written);
            tellers.push_back(std::this_thread::get_id());
        });
    }

    SocketTransportFactory sockets;
    SteadyClock clock;
    ScriptedPrompter prompter;
    CZelkManager link{sockets, clock, prompter};
    std::vector<std::vector<uint8_t>> pages;
    std::vector<CZelkManager::FlashBlock> blocks;
    std::vector<size_t> told;
    std::vector<std::thread::id> tellers;
};

TEST(PumpedBlockWriteTest, LinksSideBySideWriteEveryBlockThroughOnePump) {
    sim::CommandFaults refusesThree;
    refusesThree.nakFirst = 3;
    sim::CommandFaults losesTheFirst;
    losesTheFirst.ignoreFirst = 1;
    sim::CommandFaults answersTwice;
    answersTwice.duplicateReplies = 1;
    sim::CommandFaults losesSome;
    losesSome.requestLoss = 0.2;
    ServedLoaders served({{}, refusesThree, losesTheFirst, answersTwice, losesSome});
    const std::vector<int> extraRequests = {0, 3, 1, 0, 0};

    SocketPump pump;
    std::vector<std::unique_ptr<Unit>> units;
    for (size_t i = 0; i < extraRequests.size(); ++i) {
        units.push_back(std::make_unique<Unit>(i, pump));
        ASSERT_TRUE(units[i]->link.Connect(LOOPBACK, served.PortText(i), "", 2000)) << i;
    }
    std::vector<size_t> written(units.size());
    std::vector<std::thread::id> callers(units.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < units.size(); ++i) {
        threads.emplace_back([&, i] {
            callers[i] = std::this_thread::get_id();
            written[i] = units[i]->Write();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    std::vector<size_t> everyCount;
    for (size_t n = 1; n <= PAGES; ++n) {
        everyCount.push_back(n);
    }
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(written[i], PAGES);
        EXPECT_EQ(units[i]->told, everyCount);
        // The pump's thread took the steps, not the unit's.
        ASSERT_FALSE(units[i]->tellers.empty());
        EXPECT_NE(units[i]->tellers.front(), callers[i]);
        EXPECT_TRUE(units[i]->prompter.Messages().empty());
    }
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        sim::Appliance& appliance = served.Stopped(i);
        sim::FlashMemory expected;
        for (uint32_t p = 0; p < PAGES; ++p) {
            expected.Program(BASE + p * 1024, units[i]->pages[p]);
        }
        EXPECT_EQ(appliance.Flash().Digest(), expected.Digest());
        // More when a busy machine let a wait run out before its answer came.
        EXPECT_GE(appliance.RequestCount(CMD_WRITE_BLOCK),
                  static_cast<int>(PAGES) + extraRequests[i]);
    }
}

TEST(PumpedBlockWriteTest, AStopEndsPumpedWritesThatGetNoAnswer) {
    sim::CommandFaults silent;
    silent.ignoreFirst = 1000000;
    ServedLoaders served({silent});
    SocketPump pump;
    Unit unit(0, pump);
    ASSERT_TRUE(unit.link.Connect(LOOPBACK, served.PortText(0), "", 2000));
    // Held across the writes, so that the stop below is never cleared by
    // their start, whenever it comes.
    CZelkManager::OperationScope operation(unit.link);
    size_t written = PAGES;
    std::thread writer([&] { written = unit.Write(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    unit.link.AbortRequested = 1;
    writer.join();
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(unit.told.empty());
    EXPECT_LE(served.Stopped(0).RequestCount(CMD_WRITE_BLOCK), 1);
}

}  // namespace
}  // namespace ostrel::linktest
