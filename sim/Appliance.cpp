/*
 * Simulates one appliance's request handling. Receive logs each datagram and passes it to Handle,
 * which drops it while restarting or unreachable and checks the header, command and session.
 * Dispatch then applies the injected request faults and runs the command's method, whose Reply
 * leaves through SendReply. settings_.record is the stored configuration that commands read and
 * write, active_ is what took effect at the last start, and defaults_ is what a factory reset or
 * recovery broadcast restores. BeginRestart silences the appliance and schedules ComeBack. Public
 * methods take mutex_, and the private ones expect it held.
 */
#include "Appliance.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <variant>

#include "ConfigFields.h"
#include "RecordCodec.h"
#include "link/Frame.h"
#include "link/Sha.h"
#include "platform/DottedDecimal.h"

namespace ostrel::sim {

namespace {

// Only these request codes are answered; Handle drops any other code without a reply or a count.
bool IsKnownCommand(uint16_t command) {
    switch (command) {
        case CMD_LOGIN:
        case CMD_GET_CONFIG:
        case CMD_SET_CONFIG:
        case CMD_RESTART:
        case CMD_FACTORY_DEFAULTS:
        case CMD_BOOT_LOADER:
        case CMD_ERASE_FLASH:
        case CMD_WRITE_BLOCK:
        case CMD_VALIDATE:
        case CMD_GET_STATUS:
        case CMD_RECOVERY_BROADCAST:
            return true;
        default:
            return false;
    }
}

// Compares byte by byte after toupper, so letter case is ignored; differing lengths never match.
bool SameDigest(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// Adds the tag when include is true and removes it otherwise; a set holds no duplicates, so
// repeating a call changes nothing.
void Include(std::set<uint16_t>& tags, uint16_t tag, bool include) {
    if (include) {
        tags.insert(tag);
    } else {
        tags.erase(tag);
    }
}

// Payloads are built without the frame's cap, so one that is too long is
// measured, never cut; SendReply refuses to send a frame longer than one
// datagram can carry (MAX_DATAGRAM_PAYLOAD).
constexpr int PAYLOAD_BUILD_CAPACITY = 1 << 20;

template <typename Fill>
std::vector<uint8_t> Payload(Fill fill) {
    CDataStream out(PAYLOAD_BUILD_CAPACITY);
    fill(out);
    return {out.Data(), out.Data() + out.Length()};
}

}  // namespace

// Fills gaps in the settings. A zero BoardIP takes the environment's address. Without explicit
// factory defaults, the starting record serves as the defaults with both passwords cleared, so a
// reset leaves no password. The seed mixes in a hash of the address, so appliances sharing one
// seed still draw different session ids.
Appliance::Appliance(ApplianceEnvironment& environment, ApplianceSettings settings)
    : environment_(environment), settings_(std::move(settings)) {
    std::string address = environment_.Address();
    if (settings_.record.BoardIP == 0) {
        ParseIpv4(address, settings_.record.BoardIP);
    }
    if (settings_.factoryDefaults) {
        defaults_ = *settings_.factoryDefaults;
    } else {
        defaults_ = settings_.record;
        defaults_.Password.clear();
        defaults_.TargetPassword.clear();
    }
    active_ = settings_.record;
    inLoader_ = settings_.startInLoader;
    random_.seed(settings_.seed ^ std::hash<std::string>{}(address));
    startedAtMs_ = environment_.NowMs();
}

// Cancels every timer ScheduleOwn left pending, since each callback captures this.
Appliance::~Appliance() {
    std::lock_guard lock(mutex_);
    for (const auto& [token, id] : timers_) {
        environment_.Cancel(id);
    }
    timers_.clear();
}

void Appliance::Receive(const uint8_t* data, size_t length, const std::string& sourceAddress,
                        uint16_t sourcePort) {
    std::lock_guard lock(mutex_);
    Peer peer{sourceAddress, sourcePort};
    Log(WireDirection::Received, peer, data, length);
    const uint16_t command = Handle(data, length, peer);
    // A request the network delivered twice is carried out twice.
    if (command != 0 && Chance(FaultsFor(command).requestDuplication)) {
        Handle(data, length, peer);
    }
}

uint16_t Appliance::Handle(const uint8_t* data, size_t length, const Peer& peer) {
    // Nothing is answered during a restart or after the appliance lost its address; lengths beyond
    // int range are dropped because CDataStream takes an int length.
    if (restarting_ || unreachable_ || length > 0x7FFFFFFF) {
        return 0;
    }
    CDataStream in(static_cast<int>(length), data);
    FrameHeader header;
    if (!GetFrameHeader(in, header) || header.magic != FRAME_MAGIC || (header.code & 0xFF00) != 0 ||
        !IsKnownCommand(header.code)) {
        return 0;
    }
    uint16_t command = header.code;
    // Only login and the recovery broadcast work without a session. Everything else needs a
    // non-zero session_ equal to the header's id, so an id made stale by a new login or a restart
    // is ignored.
    bool needsSession = command != CMD_LOGIN && command != CMD_RECOVERY_BROADCAST;
    if (needsSession && (session_ == 0 || header.sessionId != session_)) {
        return 0;
    }
    Dispatch(command, header.sessionId, in, peer);
    return command;
}

void Appliance::Dispatch(uint16_t command, uint32_t requestSession, CDataStream& in,
                         const Peer& peer) {
    const CommandFaults& faults = FaultsFor(command);
    // requestCounts_ counts every request that passed the session check, even those the faults
    // then drop, while faultRequestCounts_ restarts when faults are set. Example: ignoreFirst 2
    // and nakFirst 1 drop requests 1 and 2, NAK request 3 and carry out request 4 onward.
    ++requestCounts_[command];
    int count = ++faultRequestCounts_[command];
    if (count <= faults.ignoreFirst || Chance(faults.requestLoss)) {
        return;
    }
    if (count <= faults.ignoreFirst + faults.nakFirst) {
        if (command != CMD_RECOVERY_BROADCAST) {
            // A refused login never reveals the current session id.
            uint32_t session = command == CMD_LOGIN ? 0 : requestSession;
            SendReply(command, peer, {NakCode(command), session, {}});
        }
        return;
    }

    Reply reply;
    switch (command) {
        case CMD_LOGIN:
            reply = Login(in);
            break;
        case CMD_GET_CONFIG:
            reply = GetConfig(requestSession);
            break;
        case CMD_SET_CONFIG:
            reply = SetConfig(in, requestSession);
            break;
        case CMD_GET_STATUS:
            reply = GetStatus(requestSession);
            break;
        case CMD_RESTART:
            // The ACK goes out before BeginRestart clears the session; from then on the appliance
            // drops all requests until ComeBack.
            SendReply(command, peer, {AckCode(command), requestSession, {}});
            BeginRestart();
            return;
        case CMD_FACTORY_DEFAULTS:
            SendReply(command, peer, {AckCode(command), requestSession, {}});
            // Only the stored record changes here; active_ keeps the old address and password
            // until ComeBack copies the defaults in.
            settings_.record = defaults_;
            BeginRestart();
            return;
        case CMD_BOOT_LOADER:
            reply = BootLoader(in, requestSession);
            break;
        case CMD_ERASE_FLASH:
            reply = EraseFlash(in, requestSession);
            break;
        case CMD_WRITE_BLOCK:
            reply = WriteBlock(in, requestSession);
            break;
        case CMD_VALIDATE:
            reply = Validate(requestSession);
            break;
        case CMD_RECOVERY_BROADCAST:
            // A valid guard resets and restarts the appliance with no reply at all.
            Recovery(in);
            return;
        default:
            return;
    }
    SendReply(command, peer, reply);
}

// With no active digest, any login passes and the stream is not read. The check uses the active
// password, not the stored one, so a change to the stored record's password counts only after a
// restart.
bool Appliance::PasswordAccepted(CDataStream& in) const {
    const std::string& expected = active_.Password;
    if (expected.empty()) {
        return true;
    }
    std::string digest;
    return in.GetString(digest) && SameDigest(digest, expected);
}

// Draws until the id is non-zero and differs from the current one, so a new login always
// invalidates the old id.
uint32_t Appliance::NewSession() {
    uint32_t id = 0;
    do {
        id = static_cast<uint32_t>(random_());
    } while (id == 0 || id == session_);
    return id;
}

// Whole seconds since the last start, rounded down: 61999 ms elapsed gives 61.
uint32_t Appliance::RunTimeSeconds() {
    return static_cast<uint32_t>((environment_.NowMs() - startedAtMs_) / 1000);
}

// A refused login keeps the current session, while an accepted one replaces it, so another
// client's session stops working. The image name reports whether the loader or the application
// runs.
Appliance::Reply Appliance::Login(CDataStream& in) {
    if (!PasswordAccepted(in)) {
        return {NakCode(CMD_LOGIN), 0, {}};
    }
    session_ = NewSession();
    std::string image = inLoader_ ? FLASH_LOADER_IMAGE : settings_.identity.ApplicationImage;
    return {AckCode(CMD_LOGIN), session_, Payload([&](CDataStream& out) {
                PutLoginIdentity(out, settings_.identity, image, settings_.omittedLoginTags);
            })};
}

// Reports the record with the identity's firmware version and the run time, leaving out the
// unsupported tags.
std::vector<uint8_t> Appliance::ConfigPayload(const DeviceConfigRecord& record) {
    uint32_t runTime = RunTimeSeconds();
    return Payload([&](CDataStream& out) {
        PutConfigRecord(out, record, settings_.identity.FirmwareVersion, runTime,
                        settings_.unsupportedConfigTags);
    });
}

Appliance::Reply Appliance::GetConfig(uint32_t session) {
    // Reports the stored record, which after a CMD_SET_CONFIG may differ from the one in effect.
    return {AckCode(CMD_GET_CONFIG), session, ConfigPayload(settings_.record)};
}

// A record is taken only when the request came whole (no longer than the
// FRAME_CAPACITY the appliance takes) and the reply that reports it back
// fits one datagram. Ignored fields keep their stored values, silently.
Appliance::Reply Appliance::SetConfig(CDataStream& in, uint32_t session) {
    // Edits a copy, so a refused request leaves the stored record untouched; the size check builds
    // the very payload a later CMD_GET_CONFIG would send.
    DeviceConfigRecord updated = settings_.record;
    if (settings_.rejectConfig || in.Length() > FRAME_CAPACITY ||
        !ParseConfigRequest(in, updated, settings_.unsupportedConfigTags) ||
        FRAME_HEADER_LENGTH + ConfigPayload(updated).size() > size_t{MAX_DATAGRAM_PAYLOAD}) {
        return {NakCode(CMD_SET_CONFIG), session, {}};
    }
    // For each ignored tag that names a writable field, the stored value is copied back through
    // its member pointer, whatever the request sent; other tags are skipped.
    for (uint16_t tag : settings_.ignoredConfigTags) {
        if (const ConfigField* field = FindWritableConfigField(tag)) {
            std::visit([&](auto member) { updated.*member = settings_.record.*member; },
                       field->field);
        }
    }
    // The change reaches active_ only at the next ComeBack, and the ACK carries no payload.
    settings_.record = std::move(updated);
    return {AckCode(CMD_SET_CONFIG), session, {}};
}

Appliance::Reply Appliance::GetStatus(uint32_t session) {
    uint32_t runTime = RunTimeSeconds();
    return {AckCode(CMD_GET_STATUS), session, Payload([&](CDataStream& out) {
                PutStatusRecord(out, settings_.status, settings_.identity, runTime,
                                settings_.omittedStatusTags);
            })};
}

void Appliance::Recovery(CDataStream& in) {
    uint32_t guard = 0;
    // A missing or wrong guard is dropped silently, so only a well-formed broadcast resets the
    // appliance.
    if (!in.GetU32(guard) || guard != RECOVERY_GUARD) {
        return;
    }
    settings_.record = defaults_;
    BeginRestart();
}

void Appliance::BeginRestart() {
    // With session_ cleared and restarting_ set, Handle drops every request, logins included,
    // until the timer runs ComeBack after restartMs.
    session_ = 0;
    restarting_ = true;
    ScheduleOwn(settings_.restartMs, [this] { ComeBack(); });
}

void Appliance::ComeBack() {
    restarting_ = false;
    active_ = settings_.record;
    // A new firmware version is taken only if CMD_VALIDATE succeeded since the last restart and no
    // flash change outside the loader region followed it.
    if (applicationValid_ && validatedSinceRestart_ && !settings_.nextFirmwareVersion.empty()) {
        // The next version in turn: "5.2.0.30,5.2.0.31" serves two upgrades.
        std::string& next = settings_.nextFirmwareVersion;
        const size_t comma = next.find(',');
        settings_.identity.FirmwareVersion = next.substr(0, comma);
        next = comma == std::string::npos ? "" : next.substr(comma + 1);
    }
    // The loader version changes only if a block write since the last restart changed bytes in the
    // loader region.
    if (loaderWritten_ && !settings_.nextLoaderVersion.empty()) {
        settings_.identity.LoaderVersion = settings_.nextLoaderVersion;
        settings_.nextLoaderVersion.clear();
    }
    // Both markers cover one restart only, so each upgrade needs a fresh validation or loader
    // write.
    validatedSinceRestart_ = false;
    loaderWritten_ = false;
    // Without a valid application the appliance can only start its loader.
    inLoader_ = !applicationValid_;
    startedAtMs_ = environment_.NowMs();
    ++restartCount_;

    // With DHCP on and a lease address set, the appliance goes there; with DHCP off, a non-zero
    // BoardIP decides; otherwise it stays put.
    std::string target = environment_.Address();
    if (active_.UseDHCP == 1 && !settings_.dhcpAddress.empty()) {
        target = settings_.dhcpAddress;
    } else if (active_.UseDHCP != 1 && active_.BoardIP != 0) {
        target = FormatDottedAddress(active_.BoardIP);
    }
    if (target != environment_.Address()) {
        // On a different address, the appliance goes silent or moves; any other reach setting
        // keeps it answering at the old address.
        if (settings_.addressChangeReach == AddressChangeReach::AnswersNowhere) {
            unreachable_ = true;
        } else if (settings_.addressChangeReach == AddressChangeReach::Moves) {
            environment_.MoveTo(target);
        }
    }
}

// --- Inspection ---

std::vector<WireEntry> Appliance::WireLog() const {
    std::lock_guard lock(mutex_);
    return {wireLog_.begin(), wireLog_.end()};
}

std::vector<WireEntry> Appliance::WireLog(WireDirection direction) const {
    std::lock_guard lock(mutex_);
    std::vector<WireEntry> entries;
    std::copy_if(wireLog_.begin(), wireLog_.end(), std::back_inserter(entries),
                 [&](const WireEntry& e) { return e.direction == direction; });
    return entries;
}

void Appliance::ClearWireLog() {
    std::lock_guard lock(mutex_);
    wireLog_.clear();
}

FlashMemory Appliance::Flash() const {
    std::lock_guard lock(mutex_);
    return flash_;
}

std::vector<BlockWriteOutcome> Appliance::BlockWrites() const {
    std::lock_guard lock(mutex_);
    return blockWrites_;
}

DeviceConfigRecord Appliance::Record() const {
    std::lock_guard lock(mutex_);
    return settings_.record;
}

DeviceConfigRecord Appliance::ActiveRecord() const {
    std::lock_guard lock(mutex_);
    return active_;
}

Identity Appliance::GetIdentity() const {
    std::lock_guard lock(mutex_);
    return settings_.identity;
}

std::string Appliance::RunningImage() const {
    std::lock_guard lock(mutex_);
    return inLoader_ ? FLASH_LOADER_IMAGE : settings_.identity.ApplicationImage;
}

bool Appliance::InFlashLoader() const {
    std::lock_guard lock(mutex_);
    return inLoader_;
}

uint32_t Appliance::SessionId() const {
    std::lock_guard lock(mutex_);
    return session_;
}

bool Appliance::Restarting() const {
    std::lock_guard lock(mutex_);
    return restarting_;
}

int Appliance::OversizedReplies() const {
    std::lock_guard lock(mutex_);
    return oversizedReplies_;
}

int Appliance::RestartCount() const {
    std::lock_guard lock(mutex_);
    return restartCount_;
}

int Appliance::RequestCount(uint16_t command) const {
    std::lock_guard lock(mutex_);
    auto it = requestCounts_.find(command);
    return it == requestCounts_.end() ? 0 : it->second;
}

bool Appliance::ApplicationValid() const {
    std::lock_guard lock(mutex_);
    return applicationValid_;
}

ApplianceSettings Appliance::Settings() const {
    std::lock_guard lock(mutex_);
    // The factory defaults live in defaults_, so the snapshot carries the current ones, including
    // any set by SetFactoryDefaults.
    ApplianceSettings snapshot = settings_;
    snapshot.factoryDefaults = defaults_;
    return snapshot;
}

std::string Appliance::Address() const {
    return environment_.Address();
}

// --- Control ---

void Appliance::SetFaults(uint16_t command, const CommandFaults& faults) {
    std::lock_guard lock(mutex_);
    // Resetting this command's counts makes ignoreFirst, nakFirst and truncateFirst count from the
    // next request.
    faults_[command] = faults;
    faultRequestCounts_.erase(command);
    truncatedCounts_.erase(command);
}

void Appliance::SetDefaultFaults(const CommandFaults& faults) {
    std::lock_guard lock(mutex_);
    defaultFaults_ = faults;
    faultRequestCounts_.clear();
    truncatedCounts_.clear();
}

void Appliance::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
    defaultFaults_ = {};
    faultRequestCounts_.clear();
    truncatedCounts_.clear();
}

void Appliance::SetIdentity(const Identity& identity) {
    std::lock_guard lock(mutex_);
    settings_.identity = identity;
}

void Appliance::SetPassword(const std::string& text) {
    // Delegates instead of locking, since mutex_ is not recursive and SetPasswordDigest takes it.
    SetPasswordDigest(PasswordDigest(text));
}

void Appliance::SetPasswordDigest(const std::string& digest) {
    std::lock_guard lock(mutex_);
    // Both records change, so the next login needs this password without a restart.
    settings_.record.Password = digest;
    active_.Password = digest;
}

void Appliance::SetRecord(const DeviceConfigRecord& record) {
    std::lock_guard lock(mutex_);
    settings_.record = record;
    // Setting active_ too skips ComeBack's address logic, so the appliance does not move.
    active_ = record;
}

void Appliance::SetFactoryDefaults(const DeviceConfigRecord& record) {
    std::lock_guard lock(mutex_);
    defaults_ = record;
}

void Appliance::SetStatus(const DeviceStatusRecord& status) {
    std::lock_guard lock(mutex_);
    settings_.status = status;
}

void Appliance::SetRestartMs(uint32_t ms) {
    std::lock_guard lock(mutex_);
    settings_.restartMs = ms;
}

void Appliance::SetDhcpAddress(const std::string& address) {
    std::lock_guard lock(mutex_);
    settings_.dhcpAddress = address;
}

void Appliance::SetRejectConfig(bool reject) {
    std::lock_guard lock(mutex_);
    settings_.rejectConfig = reject;
}

void Appliance::SetFailValidation(bool fail) {
    std::lock_guard lock(mutex_);
    settings_.failValidation = fail;
}

void Appliance::SetValidationImage(std::optional<FlashMemory> image) {
    std::lock_guard lock(mutex_);
    settings_.validationImage = std::move(image);
}

void Appliance::SetNextFirmwareVersion(const std::string& version) {
    std::lock_guard lock(mutex_);
    settings_.nextFirmwareVersion = version;
}

void Appliance::SetNextLoaderVersion(const std::string& version) {
    std::lock_guard lock(mutex_);
    settings_.nextLoaderVersion = version;
}

void Appliance::SetOlderAppliance(bool older) {
    // Replaces the whole unsupported set: false also clears tags set through
    // SetUnsupportedConfigTags.
    SetUnsupportedConfigTags(older ? OlderApplianceMissingTags() : std::set<uint16_t>{});
}

void Appliance::SetIgnoredConfigTags(const std::set<uint16_t>& tags) {
    std::lock_guard lock(mutex_);
    settings_.ignoredConfigTags = tags;
}

void Appliance::SetUnsupportedConfigTags(const std::set<uint16_t>& tags) {
    std::lock_guard lock(mutex_);
    settings_.unsupportedConfigTags = tags;
}

void Appliance::OmitLoginTag(uint16_t tag, bool omit) {
    std::lock_guard lock(mutex_);
    Include(settings_.omittedLoginTags, tag, omit);
}

void Appliance::OmitStatusTag(uint16_t tag, bool omit) {
    std::lock_guard lock(mutex_);
    Include(settings_.omittedStatusTags, tag, omit);
}

}  // namespace ostrel::sim
