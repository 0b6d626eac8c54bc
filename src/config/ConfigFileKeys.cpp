/*
 * Moves a device configuration record to and from the keys of one INI section, one key per field,
 * with a single `read` flag choosing the direction for every key. Addresses go through
 * dotted-decimal text, unsigned and signed 16-bit fields through CIni's number exchanges, and
 * texts through ExchangeString. Unless the CIni is deferring writes, each write call replaces the
 * file on its own, so a caller wanting one replacement wraps the exchange in DeferWrites and
 * CommitWrites.
 */
#include "config/ConfigFileKeys.h"

#include "config/Ini.h"
#include "platform/DottedDecimal.h"

namespace ostrel {

// No section is passed, so the key is read from or written to whichever section the CIni currently
// uses.
void ExchangeAddressKey(CIni& ini, bool read, uint32_t& field, const std::string& key) {
    if (read) {
        field = DottedAddressValue(ini.ReadText(key));
    } else {
        ini.WriteText(key, FormatDottedAddress(field));
    }
}

// In write mode, a key new to an existing section is inserted after the section's last value line,
// so the order of these calls becomes the order of the keys in the file.
void ExchangeConfigurationKeys(CIni& ini, bool read, DeviceConfigRecord& config) {
    ExchangeAddressKey(ini, read, config.BoardIP, "BoardIP");
    ExchangeAddressKey(ini, read, config.SubnetMask, "SubnetMask");
    ExchangeAddressKey(ini, read, config.DefGateway, "DefGateway");
    ExchangeAddressKey(ini, read, config.DNSServer, "DNSServer");
    ExchangeAddressKey(ini, read, config.DHCPServer, "DHCPServer");
    ini.ExchangeUInt16(read, config.WebserverPort, "WebserverPort");
    ini.ExchangeString(read, config.GroupName, "GroupName");
    ini.ExchangeString(read, config.UniqueName, "UniqueName");
    ExchangeAddressKey(ini, read, config.TargetIP, "TargetIP");
    ini.ExchangeString(read, config.TargetDNSName, "TargetDNSName");
    ini.ExchangeUInt16(read, config.TargetPort, "TargetPort");
    ini.ExchangeString(read, config.TargetPassword, "TargetPassword");
    ini.ExchangeUInt16(read, config.UseDHCP, "UseDHCP");
    ini.ExchangeUInt16(read, config.TcpRxWinSize, "TcpRxWinSize");
    ini.ExchangeUInt16(read, config.TcpTxWinSize, "TcpTxWinSize");
    ini.ExchangeUInt16(read, config.TcpMTU, "TcpMTU");
    ini.ExchangeUInt16(read, config.AutoFWUpd, "AutoFWUpd");
    ini.ExchangeUInt16(read, config.ManualMSS, "ManualMSS");
    ini.ExchangeString(read, config.Password, "Password");
    // These four are signed, so a negative setting such as -1 is written as "-1" and reads back as
    // -1 rather than as 65535.
    ini.ExchangeInt16(read, config.NoNetMon, "NoNetMon");
    ini.ExchangeInt16(read, config.DefDuplex, "DefDuplex");
    ini.ExchangeInt16(read, config.SimTesting, "SimTesting");
    ini.ExchangeInt16(read, config.DisWebConfig, "DisWebConfig");
}

}  // namespace ostrel
