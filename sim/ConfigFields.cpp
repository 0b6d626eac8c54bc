/*
 * Keeps the one table of writable configuration fields, with linear lookups into it by tag and by
 * name. The table is built once, on the first call, and lives for the rest of the program, so the
 * pointers the lookups return stay valid. Serializers walk it in order, while request parsing and
 * option handling look fields up in it.
 */
#include "ConfigFields.h"

namespace ostrel::sim {

const std::vector<ConfigField>& WritableConfigFields() {
    using R = DeviceConfigRecord;
    // Entries follow the record's travel order, not tag order (31 comes after 7, 20 after 25). The
    // 29 tags are distinct, and read-only tags such as 14 are absent, so looking them up yields
    // null.
    static const std::vector<ConfigField> fields{
        {3, "BoardIP", &R::BoardIP},
        {4, "SubnetMask", &R::SubnetMask},
        {5, "DefGateway", &R::DefGateway},
        {6, "DNSServer", &R::DNSServer},
        {7, "DHCPServer", &R::DHCPServer},
        {31, "WebserverPort", &R::WebserverPort},
        {8, "GroupName", &R::GroupName},
        {9, "UniqueName", &R::UniqueName},
        {10, "TargetIP", &R::TargetIP},
        {11, "TargetPort", &R::TargetPort},
        {12, "TargetPassword", &R::TargetPassword},
        {13, "TargetDNSName", &R::TargetDNSName},
        {16, "UseDHCP", &R::UseDHCP},
        {17, "MACAddress", &R::MACAddress},
        {18, "TcpRxWinSize", &R::TcpRxWinSize},
        {19, "TcpTxWinSize", &R::TcpTxWinSize},
        {24, "AutoFWUpd", &R::AutoFWUpd},
        {25, "ManualMSS", &R::ManualMSS},
        {20, "Password", &R::Password},
        {23, "TcpMTU", &R::TcpMTU},
        {26, "NoNetMon", &R::NoNetMon},
        {33, "DefDuplex", &R::DefDuplex},
        {35, "SimTesting", &R::SimTesting},
        {36, "DisWebConfig", &R::DisWebConfig},
        {34, "DefaultDSCP", &R::DefaultDSCP},
        {27, "ProxyHost", &R::ProxyHost},
        {28, "ProxyPort", &R::ProxyPort},
        {29, "ProxyUser", &R::ProxyUser},
        {30, "ProxyPassword", &R::ProxyPassword},
    };
    return fields;
}

// Returns the first entry with this tag; since tags are distinct, that is the only one.
const ConfigField* FindWritableConfigField(uint16_t tag) {
    for (const auto& field : WritableConfigFields()) {
        if (field.tag == tag) {
            return &field;
        }
    }
    return nullptr;
}

// The comparison is exact and case-sensitive, so "boardip" finds nothing.
const ConfigField* FindWritableConfigField(const std::string& name) {
    for (const auto& field : WritableConfigFields()) {
        if (name == field.name) {
            return &field;
        }
    }
    return nullptr;
}

}  // namespace ostrel::sim
