#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// One IPv4 address of a network interface.
struct NetworkInterface {
    std::string Name;
    uint32_t Address = 0;  // most significant byte first
    uint32_t Netmask = 0;
    bool Up = false;
    bool Loopback = false;
};

// The directed broadcast address of the interface's network: its address
// with every host bit set.
uint32_t DirectedBroadcast(const NetworkInterface& network);

// The directed broadcast addresses (dotted text) of every interface that is
// up and not a loopback, each once, in the order of the list. Interfaces
// without a network of their own (a /31 or /32 mask) have none.
std::vector<std::string> UpBroadcastAddresses(const std::vector<NetworkInterface>& interfaces);

// The seam through which discovery learns the machine's IPv4 interfaces. The
// real list comes from getifaddrs; tests hand in interfaces on the virtual
// network.
class InterfaceList {
  public:
    virtual ~InterfaceList() = default;
    // Every IPv4 address of every interface (an interface with two addresses
    // appears twice).
    virtual std::vector<NetworkInterface> Interfaces() = 0;
};

// The machine's interfaces, read with getifaddrs at each call.
class SystemInterfaceList : public InterfaceList {
  public:
    std::vector<NetworkInterface> Interfaces() override;
};

// A fixed list, for tests.
class FixedInterfaceList : public InterfaceList {
  public:
    explicit FixedInterfaceList(std::vector<NetworkInterface> interfaces)
        : interfaces_(std::move(interfaces)) {}
    std::vector<NetworkInterface> Interfaces() override { return interfaces_; }

  private:
    std::vector<NetworkInterface> interfaces_;
};

}  // namespace ostrel
