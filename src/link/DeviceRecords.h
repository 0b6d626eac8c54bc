#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ostrel {

// Bytes each text field of the configuration record may hold (device bytes;
// every character a page can send is one byte, see DeviceText.h). Pages limit
// their boxes to these. Together they keep the whole record, and the
// appliance's reply that carries it back with its version, serial number and
// run time, inside one 1024-byte datagram: a record with every text at its
// limit takes 909 bytes. The proxy limits are those of the network page's
// boxes.
inline constexpr int GROUP_NAME_BYTES = 63;        // tag 8, "Agent Name"
inline constexpr int UNIQUE_NAME_BYTES = 63;       // tag 9
inline constexpr int TARGET_DNS_NAME_BYTES = 255;  // tag 13, "URL"
inline constexpr int PROXY_HOST_BYTES = 240;       // tag 27
inline constexpr int PROXY_USER_BYTES = 31;        // tag 29
inline constexpr int PROXY_PASSWORD_BYTES = 31;    // tag 30
// Password (tag 20) and TargetPassword (tag 12) travel as digests.
inline constexpr int PASSWORD_DIGEST_BYTES = 40;

// The appliance's configuration record. Field names are the keys of the
// device configuration file. Fields the appliance may leave out carry a
// "not reported" value: TcpMTU 0, the signed flags -1, DefaultDSCP 0xFFFF.
struct DeviceConfigRecord {
    std::string Tag1Text;                 // tag 1, kept, never written
    std::string ConfigVersion;            // tag 2, firmware version, never written
    uint32_t BoardIP = 0;                 // tag 3
    uint32_t SubnetMask = 0;              // tag 4
    uint32_t DefGateway = 0;              // tag 5
    uint32_t DNSServer = 0;               // tag 6
    uint32_t DHCPServer = 0;              // tag 7
    uint16_t WebserverPort = 80;          // tag 31
    std::string GroupName;                // tag 8, agent name
    std::string UniqueName;               // tag 9
    uint32_t TargetIP = 0;                // tag 10
    uint16_t TargetPort = 0;              // tag 11
    std::string TargetPassword;           // tag 12, a digest
    std::string TargetDNSName;            // tag 13, test server name or URL
    std::string SerialNumber;             // tag 14, never written
    uint16_t UseDHCP = 0;                 // tag 16
    std::array<uint8_t, 6> MACAddress{};  // tag 17
    uint16_t TcpRxWinSize = 0;            // tag 18
    uint16_t TcpTxWinSize = 0;            // tag 19
    uint16_t AutoFWUpd = 0;               // tag 24
    uint16_t ManualMSS = 0;               // tag 25
    std::string Password;                 // tag 20, a digest
    uint16_t TcpMTU = 0;                  // tag 23, 0 = not reported
    int16_t NoNetMon = -1;                // tag 26, negative = not reported
    int16_t DefDuplex = -1;               // tag 33
    int16_t SimTesting = -1;              // tag 35
    int16_t DisWebConfig = -1;            // tag 36
    uint16_t DefaultDSCP = 0xFFFF;        // tag 34, 0xFFFF = not reported
    std::string ProxyHost;                // tag 27, its presence sets HasProxy
    uint16_t ProxyPort = 80;              // tag 28
    std::string ProxyUser;                // tag 29
    std::string ProxyPassword;            // tag 30
    uint32_t RunTime = 0;                 // tag 1000, never written
    int HasProxy = 0;

    bool operator==(const DeviceConfigRecord&) const = default;
};

// The appliance's status record (reply to CMD_GET_STATUS).
struct DeviceStatusRecord {
    std::string StatusVersion;        // tag 2
    std::string StatusLoaderVersion;  // tag 32
    uint32_t StatusRunTime = 0;       // tag 1000, seconds
    int32_t TestsCompleted = 0;       // tag 1001
    int32_t RoundTripTime = 0;        // tag 1002, ms; negative = none measured
    int32_t DownloadSpeed = 0;        // tag 1003, bit/s
    int32_t DownloadLineSpeed = 0;    // tag 1004, kbit/s
    int32_t UploadSpeed = 0;          // tag 1005, bit/s
    int32_t UploadLineSpeed = 0;      // tag 1006, kbit/s

    bool operator==(const DeviceStatusRecord&) const = default;
};

}  // namespace ostrel
