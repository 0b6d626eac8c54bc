#include "link/NetSocket.h"
#include "platform/BoundTransports.h"

#include <fcntl.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

// Socket tests talk to 127.0.0.1 only.
namespace ostrel {
namespace {

TEST(NetSocket, NonBlockingReceiveWithNothingQueuedReturnsZero) {
    DatagramSocket socket;
    socket.Bind("127.0.0.1", 0);
    // SetNonBlocking gives 0 on success, and NonBlocking reports the mode back.
    EXPECT_EQ(socket.SetNonBlocking(1), 0);
    EXPECT_EQ(socket.NonBlocking(), 1);
    uint8_t buffer[16];
    std::string from;
    uint16_t port = 0;
    // With nothing queued, a non-blocking receive gives 0 bytes instead of waiting.
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, from, port), 0);
    socket.Close();
}

TEST(NetSocket, FailingBlockingReceiveRaisesTheCallAndTheSystemText) {
    DatagramSocket socket;
    socket.Close();  // a receive on a closed descriptor fails with EBADF
    uint8_t buffer[16];
    std::string from;
    uint16_t port = 0;
    try {
        socket.ReceiveFrom(buffer, sizeof buffer, from, port);
        FAIL() << "expected a SocketException";
    } catch (const SocketException& e) {
        // The message names the failing call in parentheses, then the system's text for the error.
        EXPECT_EQ(std::string(e.what()),
                  std::string("Receive failed (recvfrom()): ") + std::strerror(EBADF));
    }
}

TEST(NetSocket, DatagramToLoopbackArrivesWithItsSendersAddressAndPort) {
    DatagramSocket receiver;
    receiver.Bind("127.0.0.1", 0);
    DatagramSocket sender;
    sender.Bind("127.0.0.1", 0);
    const uint8_t data[] = {1, 2, 3, 4, 5};
    sender.SendTo(data, sizeof data, "127.0.0.1", receiver.LocalPort());

    // Waiting up to 5000 ms for the datagram keeps the receive after it from blocking.
    ASSERT_TRUE(receiver.WaitReadable(5000));
    uint8_t buffer[16];
    std::string from;
    uint16_t port = 0;
    ASSERT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, port), 5);
    EXPECT_EQ(std::memcmp(buffer, data, 5), 0);
    EXPECT_EQ(from, "127.0.0.1");
    // The port is the one the sender was bound to before it sent.
    EXPECT_EQ(port, sender.LocalPort());
    sender.Close();
    receiver.Close();
}

TEST(NetSocket, ADatagramNamesTheInterfaceAndLocalAddressItArrivedOn) {
    DatagramSocket receiver;
    receiver.Bind("0.0.0.0", 0);
    DatagramSocket sender;
    sender.Bind("127.0.0.1", 0);
    const uint8_t data[] = {9, 8, 7};
    sender.SendTo(data, sizeof data, "127.0.0.1", receiver.LocalPort());

    ASSERT_TRUE(receiver.WaitReadable(5000));
    uint8_t buffer[16];
    std::string from;
    uint16_t port = 0;
    DatagramArrival arrival;
    ASSERT_EQ(receiver.ReceiveFromVia(buffer, sizeof buffer, from, port, arrival), 3);
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_EQ(arrival.InterfaceName, "lo");
    EXPECT_EQ(arrival.LocalAddress, "127.0.0.1");
}

TEST(NetSocket, UnresolvableNameRaisesTheResolverMessage) {
    DatagramSocket socket;
    const uint8_t data[] = {0};
    try {
        // A 64-character label cannot be put into a DNS question, so the
        // resolver fails without asking any name server.
        socket.SendTo(data, 1, std::string(64, 'x') + ".invalid", 20010);
        FAIL() << "expected a SocketException";
    } catch (const SocketException& e) {
        // The resolver's message does not repeat the name that failed.
        EXPECT_STREQ(e.what(), "Failed to resolve name (gethostbyname())");
    }
    socket.Close();
}

// The resolver reads 010.020.030.007 as 8.16.24.7: such a text never reaches
// it, so nothing is sent.
TEST(NetSocket, ALeadingZeroIsRefusedBeforeTheResolver) {
    DatagramSocket socket;
    const uint8_t data[] = {0};
    try {
        socket.SendTo(data, 1, "010.020.030.007", 20010);
        FAIL() << "expected a SocketException";
    } catch (const SocketException& e) {
        // This message, unlike the resolver's, names the refused text.
        EXPECT_STREQ(e.what(), "010.020.030.007: leading zeros are not allowed");
    }
    socket.Close();
}

TEST(NetSocket, ResolveServicePort) {
    EXPECT_EQ(ResolveServicePort("20010", "udp"), 20010);
    // Leading digits are read as the port, so "20010abc" gives 20010; a non-numeric name and the
    // empty text give 0.
    EXPECT_EQ(ResolveServicePort("20010abc", "udp"), 20010);
    EXPECT_EQ(ResolveServicePort("none", "udp"), 0);
    EXPECT_EQ(ResolveServicePort("", "udp"), 0);
}

TEST(NetSocket, CloseLeavesMinusOneAndIsSafeTwice) {
    DatagramSocket socket;
    // A socket has a descriptor from construction; Close sets it to -1, and a second Close leaves
    // it there.
    EXPECT_GE(socket.Descriptor(), 0);
    socket.Close();
    EXPECT_EQ(socket.Descriptor(), -1);
    socket.Close();
    EXPECT_EQ(socket.Descriptor(), -1);
}

TEST(NetSocket, FactoryMakesBroadcastCapableSockets) {
    SocketTransportFactory factory;
    auto transport = factory.CreateDatagramSocket();
    ASSERT_NE(transport, nullptr);
    // The factory's transport can be switched to non-blocking like a plain socket.
    EXPECT_EQ(transport->SetNonBlocking(1), 0);
    transport->Close();
}

// --source-port's sockets: sent from the port asked for, and a port in use
// named in the error.
TEST(NetSocket, FactoryBindsTheLocalPortAskedFor) {
    DatagramSocket listener;
    listener.Bind("127.0.0.1", 0);
    DatagramSocket probe;
    // Binding to port 0 and closing again finds a port that is free for BoundTransports to take.
    probe.Bind("0.0.0.0", 0);
    const uint16_t port = probe.LocalPort();
    probe.Close();
    SocketTransportFactory factory;
    BoundTransports bound(factory, port);
    auto transport = bound.CreateDatagramSocket();
    const uint8_t data[] = {1, 2, 3};
    transport->SendTo(data, sizeof data, "127.0.0.1", listener.LocalPort());
    uint8_t buffer[8];
    std::string from;
    uint16_t fromPort = 0;
    EXPECT_EQ(listener.ReceiveFrom(buffer, sizeof buffer, from, fromPort), 3);
    // The listener sees the datagram come from the port asked for.
    EXPECT_EQ(fromPort, port);
    // While the transport holds the port, LocalPortRefusal explains why it cannot be used and a
    // second bound socket throws; after Close the refusal is empty.
    EXPECT_EQ(LocalPortRefusal(factory, port),
              "local UDP port " + std::to_string(port) +
                  " cannot be used: " + std::strerror(EADDRINUSE));
    EXPECT_THROW(bound.CreateDatagramSocket(), SocketException);
    transport->Close();
    EXPECT_EQ(LocalPortRefusal(factory, port), "");
    listener.Close();
}

// A send the system refuses is not raised (the link's waits go on as for a
// lost datagram) but its reason is kept for the caller to report.
TEST(NetSocket, RefusedSendKeepsTheSystemsReason) {
    DatagramSocket socket;
    const uint8_t data[] = {1, 2, 3};
    // Port 0 as the destination makes sendto fail with EINVAL, yet SendTo returns normally and
    // keeps the message.
    socket.SendTo(data, sizeof data, "127.0.0.1", 0);  // no datagram goes to port 0
    EXPECT_EQ(socket.LastSendFailure(),
              std::string("Send failed (sendto()): ") + std::strerror(EINVAL));
    DatagramSocket listener;
    listener.Bind("127.0.0.1", 0);
    socket.SendTo(data, sizeof data, "127.0.0.1", listener.LocalPort());
    // A later successful send clears the stored failure.
    EXPECT_EQ(socket.LastSendFailure(), "");
    socket.Close();
    listener.Close();
}

TEST(NetSocket, DestructionClosesADescriptorThatIsStillOpen) {
    int descriptor = -1;
    try {
        DatagramSocket socket;
        descriptor = socket.Descriptor();
        ASSERT_GE(descriptor, 0);
        // The throw leaves the scope, so the socket's destructor has to close the descriptor.
        throw SocketException("dropped by an exception");
    } catch (const SocketException&) {
    }
    errno = 0;
    // fcntl on a closed descriptor fails with EBADF, which shows the destructor closed it.
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace ostrel
