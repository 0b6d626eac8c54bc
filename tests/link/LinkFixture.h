#pragma once

// Shared pieces of the device link tests: literal wire bytes, scripted
// appliances on the virtual network, and a fixture holding a link on virtual
// time.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"

namespace ostrel::linktest {

using Bytes = std::vector<uint8_t>;

// Builds datagrams byte by byte, big-endian, independently of CDataStream.
class Wire {
  public:
    Wire& U8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    Wire& U16(uint16_t v) { return U8(static_cast<uint8_t>(v >> 8)).U8(static_cast<uint8_t>(v)); }
    Wire& U32(uint32_t v) {
        return U16(static_cast<uint16_t>(v >> 16)).U16(static_cast<uint16_t>(v));
    }
    Wire& Raw(const Bytes& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    Wire& Text(const std::string& t) {
        U16(static_cast<uint16_t>(t.size()));
        bytes_.insert(bytes_.end(), t.begin(), t.end());
        return *this;
    }
    // Tagged fields: the tag, then the value.
    Wire& TagU16(uint16_t tag, uint16_t v) { return U16(tag).U16(v); }
    Wire& TagU32(uint16_t tag, uint32_t v) { return U16(tag).U32(v); }
    Wire& TagText(uint16_t tag, const std::string& t) { return U16(tag).Text(t); }
    // Header: the magic 5A A9 7B DE, the code, the session id.
    Wire& Header(uint16_t code, uint32_t session) {
        return Raw({0x5A, 0xA9, 0x7B, 0xDE}).U16(code).U32(session);
    }
    const Bytes& bytes() const { return bytes_; }
    operator Bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

inline Wire Frame(uint16_t code, uint32_t session) {
    return Wire().Header(code, session);
}

// A simulated appliance whose answers the test scripts. Each datagram that
// reaches it is recorded and handed to `onReceive`.
class ScriptedPeer {
  public:
    ScriptedPeer(VirtualNetwork& network, const std::string& address, uint16_t port = 20010)
        : network_(network), endpoint_(network.Open(address, port)) {
        endpoint_->SetReceiveHandler([this](const VirtualDatagram& d) {
            received.push_back(d);
            if (onReceive) {
                onReceive(d);
            }
        });
    }

    // Sends `bytes` back to the sender of `to` after `delayMs`.
    void Reply(const VirtualDatagram& to, const Bytes& bytes, uint32_t delayMs = 0) {
        SendTo(to.sourceAddress, to.sourcePort, bytes, delayMs);
    }
    void SendTo(const std::string& address, uint16_t port, const Bytes& bytes,
                uint32_t delayMs = 0) {
        auto send = [this, address, port, bytes] {
            endpoint_->SendTo(bytes.data(), static_cast<int>(bytes.size()), address, port);
        };
        if (delayMs == 0) {
            send();
        } else {
            network_.Clock().Schedule(delayMs, send);
        }
    }
    // Answers every datagram with `bytes` after `delayMs`.
    void AlwaysAnswer(const Bytes& bytes, uint32_t delayMs = 0) {
        onReceive = [this, bytes, delayMs](const VirtualDatagram& d) { Reply(d, bytes, delayMs); };
    }
    // The command code of each received request, in order.
    std::vector<uint16_t> Commands() const {
        std::vector<uint16_t> codes;
        for (const auto& d : received) {
            codes.push_back(d.data.size() >= 6 ? static_cast<uint16_t>(d.data[4] << 8 | d.data[5])
                                               : 0);
        }
        return codes;
    }
    const std::string& Address() const { return endpoint_->Address(); }
    uint16_t Port() const { return endpoint_->Port(); }

    std::function<void(const VirtualDatagram&)> onReceive;
    std::vector<VirtualDatagram> received;

  private:
    VirtualNetwork& network_;
    std::unique_ptr<VirtualEndpoint> endpoint_;
};

inline constexpr uint32_t kSession = 0x01020304;
inline constexpr const char* kUtilityAddress = "192.168.1.10";
inline constexpr const char* kDeviceAddress = "192.168.1.20";
// The port of the first socket the link opens on a fresh virtual network
// (peers are opened at fixed ports, so the first free port is taken).
inline constexpr uint16_t kFirstLinkPort = 49152;

// A link on a virtual network, its clock starting at 0.
class LinkTest : public ::testing::Test {
  protected:
    VirtualClock clock;
    VirtualNetwork network{clock};
    VirtualHost host{network, kUtilityAddress};
    ScriptedPrompter prompter;
    CZelkManager link{host, clock, prompter};

    // A link as a login to `address` leaves it, without the login traffic.
    void LogIn(const std::string& address = kDeviceAddress, uint32_t session = kSession) {
        ASSERT_TRUE(link.OpenSocket());
        link.SetTarget(address, "20010", link.LoginPassword());
        link.ResumeSession(session);
    }

    // Exactly one message box was shown, with this text, caption and buttons
    // and no icon.
    void ExpectOnlyBox(const std::string& text, const std::string& caption,
                       MessageButtons buttons = MessageButtons::Ok) const {
        auto shown = prompter.Messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, text);
        EXPECT_EQ(shown[0].caption, caption);
        EXPECT_EQ(shown[0].buttons, buttons);
        EXPECT_EQ(shown[0].icon, MessageIcon::None);
    }

    // Datagrams the utility sent, in order.
    std::vector<VirtualNetwork::Sent> SentByLink() const {
        std::vector<VirtualNetwork::Sent> sent;
        for (auto& s : network.SentLog()) {
            if (s.datagram.sourceAddress == kUtilityAddress) {
                sent.push_back(s);
            }
        }
        return sent;
    }
    std::vector<uint64_t> SendTimes() const {
        std::vector<uint64_t> times;
        for (auto& s : SentByLink()) {
            times.push_back(s.time);
        }
        return times;
    }
};

}  // namespace ostrel::linktest
