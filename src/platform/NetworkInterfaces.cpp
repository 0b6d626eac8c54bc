/*
 * Reads IPv4 interface addresses through getifaddrs into records in host byte order. From such
 * records it derives directed broadcast addresses as dotted text without repeats.
 */
#include "platform/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "platform/DottedDecimal.h"

namespace ostrel {

uint32_t DirectedBroadcast(const NetworkInterface& network) {
    return network.Address | ~network.Netmask;
}

std::vector<std::string> UpBroadcastAddresses(const std::vector<NetworkInterface>& interfaces) {
    constexpr uint32_t POINT_TO_POINT_MASK = 0xFFFFFFFEu;
    std::vector<std::string> addresses;
    for (const auto& network : interfaces) {
        // 0xFFFFFFFE is /31 and 0xFFFFFFFF is /32; these have no broadcast address of their own.
        if (!network.Up || network.Loopback || network.Netmask >= POINT_TO_POINT_MASK) {
            continue;
        }
        std::string address = FormatDottedAddress(DirectedBroadcast(network));
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(std::move(address));
        }
    }
    return addresses;
}

std::vector<NetworkInterface> SystemInterfaceList::Interfaces() {
    std::vector<NetworkInterface> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return result;
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Entries without an address or of another family are skipped.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        NetworkInterface network;
        network.Name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        network.Address =
            ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        if (entry->ifa_netmask != nullptr) {
            network.Netmask =
                ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        }
        // Up needs both IFF_UP and IFF_RUNNING, so an enabled interface without a link counts as
        // down.
        network.Up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
        network.Loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        result.push_back(network);
    }
    freeifaddrs(list);
    return result;
}

}  // namespace ostrel
