/*
 * Turns the simulator's command-line arguments into a SimOptions, then derives from it the
 * appliance addresses and the changes to each appliance's fields. ParseSimOptions walks the
 * arguments once. Bare flags are matched directly, and options with values go through a table of
 * handlers that check them with the small parsers here and write them into the options. It stops
 * at the first bad argument and leaves a message in `error`. SimAddresses then expands
 * listenAddress and count into a list of addresses. ApplyFieldOptions writes the --fill texts, the
 * ignored fields and the reach setting into an ApplianceSettings.
 */
#include "SimOptions.h"

#include <cstdlib>
#include <functional>
#include <map>

#include "ConfigFields.h"
#include "platform/DottedDecimal.h"

namespace ostrel::sim {

namespace {

// Only digits, and at most ten of them. Ten digits stay below 2^64, so std::stoull neither throws
// nor overflows, and the limit is checked afterwards. "65536" against 65535 stores 65536 and
// returns false, while "+5", "-1" or " 5" are refused before any conversion.
bool ParseUnsigned(const std::string& text, uint64_t limit, uint64_t& value) {
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoull(text);
    return value <= limit;
}

bool ParseProbability(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtod must consume the whole text, and the result must lie in 0..1: "0.25" and "1e-1" pass,
    // "0.5x" stops early, and "nan" fails both comparisons.
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && value >= 0.0 && value <= 1.0;
}

bool ParseListen(const std::string& text, SimOptions& options) {
    size_t colon = text.rfind(':');
    std::string address = colon == std::string::npos ? text : text.substr(0, colon);
    uint32_t ip = 0;
    if (!ParseIpv4(address, ip)) {
        return false;
    }
    if (colon != std::string::npos) {
        uint64_t port = 0;
        if (!ParseUnsigned(text.substr(colon + 1), 65535, port)) {
            return false;
        }
        options.listenPort = static_cast<uint16_t>(port);
    }
    options.listenAddress = address;
    return true;
}

// A version as the appliance reports it: four dotted numbers 0..255.
bool IsVersionText(const std::string& text) {
    // The parsed number is thrown away; only the four-part shape and the 0..255 range matter.
    uint32_t ignored = 0;
    return ParseIpv4(text, ignored);
}

// The identity's texts that --fill may name.
std::string* IdentityText(Identity& identity, const std::string& name) {
    // ApplicationImage is not offered, so --fill cannot name it.
    return name == "ModelName"         ? &identity.ModelName
           : name == "FirmwareVersion" ? &identity.FirmwareVersion
           : name == "LoaderVersion"   ? &identity.LoaderVersion
                                       : nullptr;
}

// The record's text field NAME; null when NAME names none.
std::string DeviceConfigRecord::*RecordText(const std::string& name) {
    // Writable text fields come from the table. SerialNumber is reported but not writable, so it
    // is named here by hand. A writable field of another type, such as BoardIP, is not text and
    // yields null.
    const ConfigField* field = FindWritableConfigField(name);
    if (field == nullptr) {
        return name == "SerialNumber" ? &DeviceConfigRecord::SerialNumber : nullptr;
    }
    auto text = std::get_if<std::string DeviceConfigRecord::*>(&field->field);
    return text != nullptr ? *text : nullptr;
}

bool ParseFill(const std::string& text, SimOptions& options) {
    // Splits at the first '=': "UniqueName=300" adds (UniqueName, 300), while "BoardIP=4" and
    // "UniqueName=x" are refused.
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    const std::string name = text.substr(0, equals);
    // A throwaway identity, used only to ask whether the name is one of its texts.
    Identity probe;
    uint64_t bytes = 0;
    if ((RecordText(name) == nullptr && IdentityText(probe, name) == nullptr) ||
        !ParseUnsigned(text.substr(equals + 1), MAX_FILL_BYTES, bytes)) {
        return false;
    }
    options.fills.emplace_back(name, static_cast<size_t>(bytes));
    return true;
}

}  // namespace

std::string FillText(size_t bytes) {
    // Letters cycle through the alphabet: 28 bytes give "abcdefghijklmnopqrstuvwxyzab", and 0
    // bytes give an empty text.
    std::string text(bytes, 'a');
    for (size_t i = 0; i < bytes; ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

void ApplyFieldOptions(const SimOptions& options, ApplianceSettings& settings) {
    // The flag only ever chooses StaysAtOldAddress; without it, the reach already in `settings` is
    // left as it was.
    if (options.unreachableAfterAddressChange) {
        settings.addressChangeReach = AddressChangeReach::StaysAtOldAddress;
    }
    // Fills apply in command-line order, so a later fill of the same name replaces an earlier one.
    // A record text is tried before an identity text.
    for (const auto& [name, bytes] : options.fills) {
        if (auto member = RecordText(name)) {
            settings.record.*member = FillText(bytes);
            // Matches ParseConfigRequest, where a ProxyHost also turns HasProxy on.
            if (name == "ProxyHost") {
                settings.record.HasProxy = 1;
            }
        } else if (std::string* text = IdentityText(settings.identity, name)) {
            *text = FillText(bytes);
        }
    }
    // Names that match no writable field are skipped here, and the set keeps each tag once however
    // often its name is given.
    for (const auto& name : options.ignoredFields) {
        if (const ConfigField* field = FindWritableConfigField(name)) {
            settings.ignoredConfigTags.insert(field->tag);
        }
    }
}

bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options,
                     std::string& error) {
    using Handler = std::function<bool(const std::string&)>;
    // Each handler captures `options` by reference, writes its value into it and returns whether
    // the value was valid.
    const std::map<std::string, Handler> withValue{
        {"--listen", [&](const std::string& v) { return ParseListen(v, options); }},
        {"--count",
         [&](const std::string& v) {
             uint64_t n = 0;
             // Values from 1 up to MOST_APPLIANCES are accepted; 0 parses but is refused.
             bool ok = ParseUnsigned(v, MOST_APPLIANCES, n) && n >= 1;
             options.count = static_cast<int>(n);
             return ok;
         }},
        {"--password",
         [&](const std::string& v) {
             options.password = v;
             return true;
         }},
        {"--model",
         [&](const std::string& v) {
             options.model = v;
             return !v.empty();
         }},
        {"--firmware",
         [&](const std::string& v) {
             options.firmware = v;
             return IsVersionText(v);
         }},
        {"--loader",
         [&](const std::string& v) {
             options.loader = v;
             return IsVersionText(v);
         }},
        {"--next-firmware",
         [&](const std::string& v) {
             options.nextFirmware = v;
             // One version, or several separated by commas (one per upgrade).
             size_t start = 0;
             for (size_t comma = v.find(','); comma != std::string::npos;
                  start = comma + 1, comma = v.find(',', start)) {
                 if (!IsVersionText(v.substr(start, comma - start))) {
                     return false;
                 }
             }
             return IsVersionText(v.substr(start));
         }},
        {"--next-loader",
         [&](const std::string& v) {
             options.nextLoader = v;
             return IsVersionText(v);
         }},
        {"--restart-ms",
         [&](const std::string& v) {
             uint64_t ms = 0;
             // At most 3600000 ms, one hour.
             bool ok = ParseUnsigned(v, 3600000, ms);
             options.restartMs = static_cast<uint32_t>(ms);
             return ok;
         }},
        {"--loss", [&](const std::string& v) { return ParseProbability(v, options.loss); }},
        {"--duplicate",
         [&](const std::string& v) { return ParseProbability(v, options.duplicate); }},
        {"--seed",
         [&](const std::string& v) {
             uint64_t seed = 0;
             // Limited to 0xFFFFFFFF, the range the help text gives.
             bool ok = ParseUnsigned(v, 0xFFFFFFFFu, seed);
             options.seed = seed;
             return ok;
         }},
        {"--state",
         [&](const std::string& v) {
             options.stateFile = v;
             return !v.empty();
         }},
        {"--fill", [&](const std::string& v) { return ParseFill(v, options); }},
        {"--ignore-field",
         [&](const std::string& v) {
             // The name is stored even when it is invalid, but the false return ends the parse
             // with an error.
             options.ignoredFields.push_back(v);
             return FindWritableConfigField(v) != nullptr;
         }},
    };

    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        size_t equals = name.find('=');
        // Only arguments that start with "--" are split at their first '='.
        // "--fill=UniqueName=300" gives the name --fill and the value UniqueName=300, while "-h"
        // is never split.
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Flags take no value: one given as "--help=x" has its value dropped, and the flag is
        // still set.
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--allow-lan") {
            options.allowLan = true;
            continue;
        }
        if (name == "--hear-broadcasts") {
            options.hearBroadcasts = true;
            continue;
        }
        if (name == "--unreachable-after-address-change") {
            options.unreachableAfterAddressChange = true;
            continue;
        }
        auto handler = withValue.find(name);
        if (handler == withValue.end()) {
            error = "unknown option " + name;
            return false;
        }
        // Without an inline value, the next argument is taken whatever it looks like, so
        // "--password --help" sets the password to --help.
        if (!value) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        // The first invalid value ends the parse, and later arguments are not looked at.
        if (!handler->second(*value)) {
            error = "bad value for " + name + ": " + *value;
            return false;
        }
    }
    return true;
}

std::string SimHelpText() {
    return R"(Usage: ostrel-sim [options]

Simulated Ostrel appliances on UDP, for trying the configuration utility
without hardware. Each appliance speaks the management protocol: login with
the password digest, configuration and status records, restart, factory
defaults, flash loader, erase, block writes, validation and the recovery
broadcast. When ready, one line per appliance is printed:
  listening on ADDRESS:PORT
SIGINT or SIGTERM stops the appliances (and saves --state).

Options:
  --listen ADDRESS:PORT  address and UDP port of the first appliance
                         (default 127.0.0.1:20010; port 0 picks a free port)
  --count N              run N appliances (1..1000) on consecutive addresses
                         from ADDRESS (127.0.0.1, 127.0.0.2, ...), same port;
                         after ADDRESS those ending in .0 or .255 are skipped
                         (127.0.0.254, 127.0.1.1, ...)
  --password TEXT        device password (only its SHA-1 digest is kept);
                         default: none, every login is accepted
  --model TEXT           model name reported at login (default
                         "OstrelCT1 Appliance")
  --firmware A.B.C.D     firmware version reported (default 5.2.0.17)
  --loader A.B.C.D       flash loader version reported (default 1.0.0.9)
  --next-firmware A.B.C.D[,A.B.C.D...]
                         firmware version reported after an upgrade (a
                         validated image and the restart that follows), one
                         per upgrade in turn; default: the version stays
  --next-loader A.B.C.D  loader version reported after a restart that follows
                         a write into the loader's flash region
  --restart-ms N         how long a restart keeps an appliance silent, in
                         milliseconds (default 5000)
  --loss P               chance (0..1) that a request, and separately a
                         reply, is lost (default 0)
  --duplicate P          chance (0..1) that a request arrives twice (it is
                         carried out twice), and separately that a reply is
                         sent twice (default 0)
  --seed N               seed of the chances of --loss and --duplicate
                         (0..4294967295; default 1): the same seed and the
                         same requests give the same losses
  --state FILE.json      load the appliances' settings from FILE.json when it
                         exists; save their records, identity and a digest of
                         their flash contents there when they stop
  --fill NAME=BYTES      make the text NAME BYTES bytes long (0..65535; letters
                         "abc...z" repeated): a text field of the record
                         (TargetDNSName, GroupName, UniqueName, ProxyHost,
                         ProxyUser, ProxyPassword, SerialNumber) or of the
                         identity (ModelName, FirmwareVersion, LoaderVersion),
                         for records and answers up to one datagram (65,507
                         bytes); repeatable, applied after --state
  --ignore-field NAME    acknowledge a configuration that changes the record
                         field NAME (TargetDNSName, UniqueName, BoardIP, ...)
                         but keep its stored value, as an appliance that
                         silently ignores the field; repeatable
  --allow-lan            allow addresses outside 127.0.0.0/8 (lab networks
                         only; never needed on one machine)
  --hear-broadcasts      each appliance also hears what is sent to the
                         broadcast address of its /24 network (A.B.C.255) and
                         to 255.255.255.255, as on a LAN, so Search and Device
                         recovery reach it; for a private network namespace
                         (scripts/demo), whose loopback holds that network
  --unreachable-after-address-change
                         after a restart that would move an appliance to
                         another address (a new BoardIP or a DHCP lease), it
                         keeps answering only at its old address, as an
                         appliance whose new subnet is not routed would
                         appear, until its old settings are restored
  --help                 show this text
)";
}

bool IsLoopbackAddress(const std::string& address) {
    uint32_t ip = 0;
    return ParseIpv4(address, ip) && (ip >> 24) == 127;
}

bool SimAddresses(const SimOptions& options, std::vector<std::string>& addresses,
                  std::string& error) {
    uint32_t first = 0;
    if (!ParseIpv4(options.listenAddress, first)) {
        error = "bad address " + options.listenAddress;
        return false;
    }
    // `addresses` is cleared first, and on failure it keeps the addresses made before the failing
    // one.
    addresses.clear();
    uint64_t ip = first;
    for (int i = 0; i < options.count; ++i, ++ip) {
        while (i > 0 && ((ip & 0xFF) == 0 || (ip & 0xFF) == 0xFF)) {
            ++ip;
        }
        if (ip > 0xFFFFFFFFu) {
            error = "too many appliances after " + options.listenAddress;
            return false;
        }
        std::string address = FormatDottedAddress(static_cast<uint32_t>(ip));
        if (!options.allowLan && !IsLoopbackAddress(address)) {
            error = address +
                    " is not a loopback address (127.x.x.x); use --allow-lan to serve a "
                    "network";
            return false;
        }
        addresses.push_back(address);
    }
    return true;
}

}  // namespace ostrel::sim
