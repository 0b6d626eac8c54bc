/*
 * Wraps POSIX IPv4 UDP descriptors as the datagram transport. DatagramSocket opens a socket with
 * broadcast sending and per-datagram packet info enabled, sends to a dotted address or a resolved
 * name, and receives through one recvmsg that can also report the arrival interface and local
 * address. A refused send is kept in lastSendFailure_ instead of thrown, and a failed receive
 * returns 0 in non-blocking mode. The factory hands out sockets that are either unbound or bound
 * to every interface, and ResolveServicePort turns a service name into a port.
 */
#include "link/NetSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/DottedDecimal.h"

namespace ostrel {

int NetSocket::SetNonBlocking(int on) {
    nonBlocking_ = on;
    // The current flags are read first so that only O_NONBLOCK changes and the other status flags
    // stay as they are.
    int flags = fcntl(descriptor_, F_GETFL, 0);
    if (flags < 0) {
        return -1;
    }
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(descriptor_, F_SETFL, flags) < 0 ? -1 : 0;
}

void NetSocket::Close() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    // Reset even when already closed, so a second Close, and the destructor after it, do nothing.
    descriptor_ = -1;
}

DatagramSocket::DatagramSocket() {
    nonBlocking_ = 0;
    // SOCK_CLOEXEC keeps the descriptor out of any program started through exec.
    descriptor_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor_ < 0) {
        throw SocketException::WithSystemText("Socket creation failed (socket())", errno);
    }
    int on = 1;
    ::setsockopt(descriptor_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Every received datagram carries the interface it arrived on.
    ::setsockopt(descriptor_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
}

void DatagramSocket::SendTo(const uint8_t* data, int length, const std::string& host,
                            uint16_t port) {
    // The resolver would read "010.020.030.007" as octal and send elsewhere.
    if (HasLeadingZero(host)) {
        throw SocketException(LeadingZeroMessage(host));
    }
    // Zero-initialised so that sin_zero and the numeric path's other bytes hold no leftovers.
    sockaddr_in target{};
    uint32_t numeric = 0;
    if (ParseIpv4(host, numeric)) {
        // Every exchange with an appliance sends to its dotted address: no
        // need to ask the resolver for it each time.
        target.sin_addr.s_addr = htonl(numeric);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* answer = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0 || answer == nullptr) {
            throw SocketException("Failed to resolve name (gethostbyname())");
        }
        // With AF_INET in the hints the first answer is a sockaddr_in; its family and port are
        // overwritten just below.
        std::memcpy(&target, answer->ai_addr, sizeof target);
        ::freeaddrinfo(answer);
    }
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    // Cleared before each send, so LastSendFailure describes only the most recent one.
    lastSendFailure_.clear();
    // A negative length sends an empty datagram. MSG_NOSIGNAL keeps a failed send from raising
    // SIGPIPE.
    if (::sendto(descriptor_, data, static_cast<size_t>(length > 0 ? length : 0), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0) {
        lastSendFailure_ = SocketException::WithSystemText("Send failed (sendto())", errno).what();
    }
}

namespace {

// The name of interface `index`. Every received datagram carries its
// interface, and the kernel's answer costs a socket, an ioctl and a close, so
// each thread keeps its last answer for a second (long enough for a busy
// exchange, short enough that a renamed interface shows soon).
std::string InterfaceNameOf(int index) {
    struct LastLookup {
        int index = -1;
        std::string name;
        std::chrono::steady_clock::time_point at{};
    };
    thread_local LastLookup last;
    constexpr auto KEPT = std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    // A hit needs both the same index and an answer younger than one second.
    if (index == last.index && now - last.at < KEPT) {
        return last.name;
    }
    char name[IF_NAMESIZE] = {};
    last.index = index;
    last.at = now;
    // An index the kernel does not know gives an empty name, and that empty answer is kept for the
    // second too.
    last.name = ::if_indextoname(static_cast<unsigned>(index), name) != nullptr ? name : "";
    return last.name;
}

}  // namespace

int DatagramSocket::ReceiveFrom(uint8_t* buffer, int capacity, std::string& sourceAddress,
                                uint16_t& sourcePort) {
    return Receive(buffer, capacity, sourceAddress, sourcePort, nullptr);
}

int DatagramSocket::ReceiveFromVia(uint8_t* buffer, int capacity, std::string& sourceAddress,
                                   uint16_t& sourcePort, DatagramArrival& arrival) {
    // Reset first so that both fields stay empty when the datagram carries no IP_PKTINFO item.
    arrival = {};
    return Receive(buffer, capacity, sourceAddress, sourcePort, &arrival);
}

int DatagramSocket::Receive(uint8_t* buffer, int capacity, std::string& sourceAddress,
                            uint16_t& sourcePort, DatagramArrival* arrival) {
    sockaddr_in source{};
    iovec data{buffer, static_cast<size_t>(capacity > 0 ? capacity : 0)};
    // Room for exactly one in_pktinfo item, aligned as the CMSG macros require.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = ::recvmsg(descriptor_, &message, 0);
    if (received < 0) {
        // Any failure reads as "nothing received" here, not only EAGAIN, and so does a received
        // empty datagram, since both return 0.
        if (nonBlocking_ != 0) {
            return 0;
        }
        throw SocketException::WithSystemText("Receive failed (recvfrom())", errno);
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
    sourceAddress = text;
    sourcePort = ntohs(source.sin_port);
    // The loop stops at once when arrival is null, so ReceiveFrom never parses control items.
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); arrival != nullptr && item != nullptr;
         item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level != IPPROTO_IP || item->cmsg_type != IP_PKTINFO) {
            continue;
        }
        in_pktinfo info{};
        // Copied out because CMSG_DATA need not be aligned for in_pktinfo.
        std::memcpy(&info, CMSG_DATA(item), sizeof info);
        arrival->InterfaceName = InterfaceNameOf(info.ipi_ifindex);
        char local[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &info.ipi_spec_dst, local, sizeof local);
        arrival->LocalAddress = local;
    }
    return static_cast<int>(received);
}

bool DatagramSocket::WaitReadable(uint32_t timeoutMs) {
    if (descriptor_ < 0) {
        return false;
    }
    pollfd entry{descriptor_, POLLIN, 0};
    // poll takes an int, so larger waits are capped: 0xFFFFFFFF becomes 0x7FFFFFFF. A timeout of 0
    // only checks and returns.
    int timeout = timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
    int ready;
    do {
        ready = ::poll(&entry, 1, timeout);
    } while (ready < 0 && errno == EINTR);
    // POLLERR or POLLHUP without POLLIN gives false.
    return ready > 0 && (entry.revents & POLLIN) != 0;
}

void DatagramSocket::Bind(const std::string& address, uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // Only a numeric dotted address is accepted here; host names are refused.
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        throw SocketException("Bind failed (bind()): invalid address " + address);
    }
    if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
        throw SocketException::WithSystemText("Bind failed (bind())", errno);
    }
}

uint16_t DatagramSocket::LocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&local), &length) < 0) {
        // A failure reads as port 0, the same value an unbound socket reports.
        return 0;
    }
    return ntohs(local.sin_port);
}

std::unique_ptr<DatagramTransport> SocketTransportFactory::CreateDatagramSocket() {
    return std::make_unique<DatagramSocket>();
}

std::unique_ptr<DatagramTransport> SocketTransportFactory::CreateBoundDatagramSocket(
    uint16_t localPort) {
    auto socket = std::make_unique<DatagramSocket>();
    // Bound to every local interface. A Bind failure throws, and the unique_ptr then closes the
    // socket.
    socket->Bind("0.0.0.0", localPort);
    return socket;
}

uint16_t ResolveServicePort(const std::string& service, const std::string& protocol) {
    servent entry{};
    servent* found = nullptr;
    // Holds the strings that the servent entry points into.
    char scratch[1024];
    if (::getservbyname_r(service.c_str(), protocol.c_str(), &entry, scratch, sizeof scratch,
                          &found) == 0 &&
        found != nullptr) {
        // s_port holds the port in network order inside an int, so it is narrowed to 16 bits
        // before conversion.
        return ntohs(static_cast<uint16_t>(found->s_port));
    }
    uint32_t value = 0;
    // Digits are read only up to the first other character: "8080/x" gives 8080 and "x80" gives 0.
    for (char c : service) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return static_cast<uint16_t>(value);
}

}  // namespace ostrel
