/*
 * Builds the default settings a simulated appliance gets from nothing but its dotted address, and
 * settles which flash range counts as its loader. StandardSettings wraps StandardRecord, which
 * derives the addresses, name, serial and MAC from the parsed address. LoaderRegionOf falls back
 * to the model name only when no loaderRegion is set.
 */
#include "ApplianceSettings.h"

#include <cstdio>

#include "platform/DottedDecimal.h"

namespace ostrel::sim {

DeviceConfigRecord StandardRecord(const std::string& address) {
    uint32_t ip = 0;
    ParseIpv4(address, ip);
    uint32_t net = ip & 0xFFFFFF00u;

    DeviceConfigRecord record;
    record.BoardIP = ip;
    record.SubnetMask = 0xFFFFFF00u;
    record.DefGateway = net | 1;
    record.DNSServer = net | 1;
    record.DHCPServer = 0;
    record.WebserverPort = 80;
    record.UniqueName = "Ostrel-" + std::to_string(ip & 0xFF);
    record.TargetPort = 80;
    // Two letters, eight hex digits and the terminating null take 11 of the 16 bytes.
    char serial[16];
    std::snprintf(serial, sizeof serial, "OS%08X", ip);
    record.SerialNumber = serial;
    record.UseDHCP = 0;
    record.MACAddress = {0x00,
                         0x1B,
                         0x7A,
                         static_cast<uint8_t>(ip >> 16),
                         static_cast<uint8_t>(ip >> 8),
                         static_cast<uint8_t>(ip)};
    record.TcpRxWinSize = 8192;
    record.TcpTxWinSize = 8192;
    record.AutoFWUpd = 0;
    record.ManualMSS = 0;
    record.TcpMTU = 1460;
    record.NoNetMon = 0;
    record.DefDuplex = 1;
    record.SimTesting = 0;
    record.DisWebConfig = 0;
    record.DefaultDSCP = 0;
    record.ProxyPort = 8080;
    record.HasProxy = 1;
    return record;
}

std::pair<uint32_t, uint32_t> LoaderRegionOf(const ApplianceSettings& settings) {
    if (settings.loaderRegion) {
        return *settings.loaderRegion;
    }
    const std::string& model = settings.identity.ModelName;
    if (model.find("OstrelCX1") != std::string::npos ||
        model.find("DERI1025") != std::string::npos) {
        return {0xFFFFFC00u, 0xFFFFFFFFu};
    }
    return {0x00000000u, 0x0000FFFFu};
}

ApplianceSettings StandardSettings(const std::string& address) {
    ApplianceSettings settings;
    settings.record = StandardRecord(address);
    settings.status.RoundTripTime = -1;
    return settings;
}

}  // namespace ostrel::sim
