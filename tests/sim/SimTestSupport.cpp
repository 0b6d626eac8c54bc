/*
 * Builds and reads frames for the simulator tests and drives an appliance over the virtual
 * network. Hex, Ascii, Be32 and Cat assemble request bytes. CodeOf and SessionOf read the
 * big-endian code at offset 4 and the session at offset 6 of a reply. PlainClient sends through a
 * VirtualNetwork endpoint and collects replies after advancing the shared clock. SimTest wires up
 * a clock, a network, one VirtualAppliance with KnownSettings and a client, with Request and Login
 * built on these helpers.
 */
#include "SimTestSupport.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace ostrel::sim::test {

Bytes Hex(std::string_view text) {
    Bytes bytes;
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        // Letters are mapped through upper case: "a" and "A" give 10 and "F" gives 15, while "G"
        // gives 16 and "-" gives -10, and both are thrown. "5A" makes 5 * 16 + 10 = 0x5A.
        int nibble = std::isdigit(static_cast<unsigned char>(c))
                         ? c - '0'
                         : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        if (nibble < 0 || nibble > 15) {
            throw std::invalid_argument("not hex: " + std::string(text));
        }
        if (high < 0) {
            high = nibble;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + nibble));
            high = -1;
        }
    }
    // A digit left without its pair is refused rather than dropped.
    if (high >= 0) {
        throw std::invalid_argument("odd hex digits: " + std::string(text));
    }
    return bytes;
}

Bytes Ascii(std::string_view text) {
    return {text.begin(), text.end()};
}

Bytes Be32(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

uint16_t CodeOf(const Bytes& frame) {
    // Frames shorter than six bytes, including the empty reply when nothing came back, give 0,
    // which matches no reply code the tests expect.
    return frame.size() < 6 ? 0 : static_cast<uint16_t>(frame[4] << 8 | frame[5]);
}

uint32_t SessionOf(const Bytes& frame) {
    if (frame.size() < 10) {
        return 0;
    }
    return uint32_t{frame[6]} << 24 | uint32_t{frame[7]} << 16 | uint32_t{frame[8]} << 8 | frame[9];
}

PlainClient::PlainClient(VirtualNetwork& network, const std::string& address)
    : network_(network), endpoint_(network.Open(address)) {
    endpoint_->SetNonBlocking(1);
}

void PlainClient::Send(const Bytes& datagram, const std::string& to, uint16_t port) {
    endpoint_->SendTo(datagram.data(), static_cast<int>(datagram.size()), to, port);
}

std::vector<VirtualDatagram> PlainClient::Receive(uint32_t waitMs) {
    // Sleeping the virtual clock is what lets pending deliveries arrive. Every waiting datagram is
    // then drained, each into a 65536-byte buffer.
    network_.Clock().Sleep(waitMs);
    std::vector<VirtualDatagram> received;
    while (endpoint_->QueuedDatagrams() > 0) {
        VirtualDatagram datagram;
        std::vector<uint8_t> buffer(65536);
        int count = endpoint_->ReceiveFrom(buffer.data(), static_cast<int>(buffer.size()),
                                           datagram.sourceAddress, datagram.sourcePort);
        // A negative count yields an empty datagram instead of an invalid iterator range.
        datagram.data.assign(buffer.begin(), buffer.begin() + std::max(count, 0));
        received.push_back(std::move(datagram));
    }
    return received;
}

Bytes PlainClient::Exchange(const Bytes& request, const std::string& to, uint32_t waitMs) {
    Send(request, to);
    auto replies = Receive(waitMs);
    EXPECT_LE(replies.size(), 1u) << "more than one reply";
    return replies.empty() ? Bytes{} : replies.front().data;
}

ApplianceSettings KnownSettings() {
    ApplianceSettings s;
    s.identity.ModelName = "OstrelCT1 X";
    s.identity.FirmwareVersion = "5.2.0.17";
    s.identity.LoaderVersion = "1.0.0.9";
    s.identity.ApplicationImage = "Tavrolin";

    DeviceConfigRecord& r = s.record;
    r.BoardIP = 0xC0A80114;  // 192.168.1.20
    r.SubnetMask = 0xFFFFFF00;
    r.DefGateway = 0xC0A80101;
    r.DNSServer = 0x08080808;
    r.DHCPServer = 0;
    r.WebserverPort = 80;
    r.GroupName = "G";
    r.UniqueName = "U1";
    r.TargetIP = 0x0A000005;
    r.TargetPort = 3000;
    r.TargetDNSName = "srv";
    r.SerialNumber = "S9";
    r.UseDHCP = 0;
    r.MACAddress = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    r.TcpRxWinSize = 0x2000;
    r.TcpTxWinSize = 0x1000;
    r.AutoFWUpd = 1;
    r.ManualMSS = 0;
    r.TcpMTU = 1460;
    r.NoNetMon = 0;
    r.DefDuplex = 1;
    r.SimTesting = 0;
    r.DisWebConfig = 0;
    r.DefaultDSCP = 46;
    r.ProxyHost = "px";
    r.ProxyPort = 8080;
    r.HasProxy = 1;

    s.status.TestsCompleted = 7;
    s.status.RoundTripTime = -1;
    s.status.DownloadSpeed = 1000000;
    s.status.DownloadLineSpeed = 2000;
    s.status.UploadSpeed = 500000;
    s.status.UploadLineSpeed = 1000;
    s.restartMs = 5000;
    return s;
}

// device must exist before appliance binds to its Model(). The header declares clock, network and
// device before appliance, and members are initialized in declaration order.
SimTest::SimTest()
    : device(std::make_unique<VirtualAppliance>(network, "192.168.1.20", KnownSettings())),
      appliance(device->Model()) {}

// The code goes out big-endian, so 0x0003 becomes 00 03.
Bytes SimTest::Request(uint16_t command, uint32_t session, const Bytes& payload) {
    return Cat({Hex("5AA97BDE"),
                {static_cast<uint8_t>(command >> 8), static_cast<uint8_t>(command)},
                Be32(session),
                payload});
}

uint32_t SimTest::Login(const std::string& to) {
    // The login uses a zero session and no payload.
    Bytes reply = client.Exchange(Hex("5AA97BDE 0001 00000000"), to);
    EXPECT_EQ(CodeOf(reply), 0x8001) << "login refused or unanswered";
    return SessionOf(reply);
}

}  // namespace ostrel::sim::test
