#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ApplianceEnvironment.h"
#include "ApplianceSettings.h"
#include "CommandFaults.h"
#include "FlashMemory.h"
#include "WireLog.h"
#include "link/DataStream.h"

namespace ostrel::sim {

// One simulated Ostrel appliance: its management service, flash loader and
// flash. It consumes datagrams (Receive) and answers through its environment,
// which also supplies the time and the timers for reply delays and restarts.
//
// Sessions: a login with the right password digest (any login when the
// appliance has no password) issues a fresh non-zero session id; every other
// request, the recovery broadcast aside, is ignored unless it carries the
// current id. A restart, factory reset or recovery broadcast forgets the
// session, keeps the appliance silent for restartMs and then brings it back
// with the stored configuration in effect (address, DHCP, password).
//
// Thread safety: every public operation takes the appliance's lock.
class Appliance {
  public:
    Appliance(ApplianceEnvironment& environment, ApplianceSettings settings);
    ~Appliance();
    Appliance(const Appliance&) = delete;
    Appliance& operator=(const Appliance&) = delete;

    // One datagram from `sourceAddress`:`sourcePort`.
    void Receive(const uint8_t* data, size_t length, const std::string& sourceAddress,
                 uint16_t sourcePort);

    // --- Inspection ---
    std::vector<WireEntry> WireLog() const;
    // Only the received (or sent) datagrams.
    std::vector<WireEntry> WireLog(WireDirection direction) const;
    void ClearWireLog();
    FlashMemory Flash() const;
    std::vector<BlockWriteOutcome> BlockWrites() const;
    // The stored configuration (what CMD_GET_CONFIG reports).
    DeviceConfigRecord Record() const;
    // The configuration in effect since the last start (address, password).
    DeviceConfigRecord ActiveRecord() const;
    Identity GetIdentity() const;
    // The running image's name: the application's, or "FlashLoader".
    std::string RunningImage() const;
    bool InFlashLoader() const;
    // The current session id; 0 when there is none (ids are never 0).
    uint32_t SessionId() const;
    // Silent between a restart (or factory reset) and its return.
    bool Restarting() const;
    // Completed restarts (returns from silence).
    int RestartCount() const;
    // Requests of `command` that reached the appliance (for the login and the
    // recovery broadcast all of them, otherwise those with the current session).
    int RequestCount(uint16_t command) const;
    // Replies not sent because their frame would not fit one datagram
    // (MAX_DATAGRAM_PAYLOAD).
    int OversizedReplies() const;
    // The application image has been validated and not touched since.
    bool ApplicationValid() const;
    // A snapshot of the live settings (identity, stored record, ...).
    ApplianceSettings Settings() const;
    std::string Address() const;

    // --- Control ---
    // Faults for one command; their counts ("the first N") start now.
    void SetFaults(uint16_t command, const CommandFaults& faults);
    // Faults for every command that has none of its own; counts start now.
    void SetDefaultFaults(const CommandFaults& faults);
    void ClearFaults();
    void SetIdentity(const Identity& identity);
    // Keeps only the digest; an empty or blank text means no password.
    void SetPassword(const std::string& text);
    void SetPasswordDigest(const std::string& digest);
    // Replaces the stored and the active record at once (no address move).
    void SetRecord(const DeviceConfigRecord& record);
    void SetFactoryDefaults(const DeviceConfigRecord& record);
    void SetStatus(const DeviceStatusRecord& status);
    void SetRestartMs(uint32_t ms);
    void SetDhcpAddress(const std::string& address);
    void SetRejectConfig(bool reject);
    void SetFailValidation(bool fail);
    // Validation succeeds only while the flash holds every page of `image`
    // (the image the test writes); std::nullopt turns the check off.
    void SetValidationImage(std::optional<FlashMemory> image);
    void SetNextFirmwareVersion(const std::string& version);
    void SetNextLoaderVersion(const std::string& version);
    // An older appliance: neither reports nor accepts TcpMTU, NoNetMon,
    // DefDuplex, SimTesting, DisWebConfig, DefaultDSCP and the proxy.
    void SetOlderAppliance(bool older);
    void SetUnsupportedConfigTags(const std::set<uint16_t>& tags);
    // CMD_SET_CONFIG is acknowledged, but these fields keep their stored
    // values (see ApplianceSettings::ignoredConfigTags).
    void SetIgnoredConfigTags(const std::set<uint16_t>& tags);
    void OmitLoginTag(uint16_t tag, bool omit = true);
    void OmitStatusTag(uint16_t tag, bool omit = true);
    // Puts bytes into the flash as they are (for a test's starting state).
    void PreloadFlash(uint32_t address, const std::vector<uint8_t>& data);

  private:
    struct Peer {
        std::string address;
        uint16_t port;
    };
    struct Reply {
        uint16_t code = 0;
        uint32_t sessionId = 0;
        std::vector<uint8_t> payload;
    };

    // One datagram as it arrived: its command when it was carried out, else 0.
    uint16_t Handle(const uint8_t* data, size_t length, const Peer& peer);
    // Commands (all run under the lock).
    void Dispatch(uint16_t command, uint32_t requestSession, CDataStream& in, const Peer& peer);
    Reply Login(CDataStream& in);
    Reply GetConfig(uint32_t session);
    std::vector<uint8_t> ConfigPayload(const DeviceConfigRecord& record);
    Reply SetConfig(CDataStream& in, uint32_t session);
    Reply GetStatus(uint32_t session);
    Reply BootLoader(CDataStream& in, uint32_t session);
    Reply EraseFlash(CDataStream& in, uint32_t session);
    Reply WriteBlock(CDataStream& in, uint32_t session);
    Reply Validate(uint32_t session);
    void Recovery(CDataStream& in);

    // Restarts and sessions.
    void BeginRestart();
    void ComeBack();
    uint32_t NewSession();
    bool PasswordAccepted(CDataStream& in) const;
    uint32_t RunTimeSeconds();
    // May the running program erase or write this range?
    bool FlashRangeAllowed(uint32_t first, uint32_t last) const;
    // The flash holds the validation image (or none is set).
    bool ImageIntact() const;
    // Records what an erase or an acknowledged write did to the images.
    void TouchFlash(uint32_t first, uint32_t last, bool written);

    // Replies and their faults.
    const CommandFaults& FaultsFor(uint16_t command) const;
    bool Chance(double probability);
    void SendReply(uint16_t command, const Peer& peer, const Reply& reply);
    void Transmit(const std::vector<uint8_t>& datagram, const Peer& peer, uint32_t delayMs);
    void SendNow(const std::vector<uint8_t>& datagram, const Peer& peer);
    void Log(WireDirection direction, const Peer& peer, const uint8_t* data, size_t length);
    void ScheduleOwn(uint32_t delayMs, std::function<void()> action);

    mutable std::mutex mutex_;
    ApplianceEnvironment& environment_;
    ApplianceSettings settings_;
    DeviceConfigRecord defaults_;
    DeviceConfigRecord active_;
    FlashMemory flash_;
    std::mt19937_64 random_;

    uint32_t session_ = 0;
    bool restarting_ = false;
    // Reached nowhere after an address change (AddressChangeReach::AnswersNowhere).
    bool unreachable_ = false;
    bool inLoader_ = false;
    bool applicationValid_ = true;
    bool validatedSinceRestart_ = false;
    bool loaderWritten_ = false;
    int restartCount_ = 0;
    uint64_t startedAtMs_ = 0;

    std::map<uint16_t, CommandFaults> faults_;
    CommandFaults defaultFaults_;
    std::map<uint16_t, int> requestCounts_;
    // Since the command's faults were set: requests seen, replies cut short.
    std::map<uint16_t, int> faultRequestCounts_;
    std::map<uint16_t, int> truncatedCounts_;
    int oversizedReplies_ = 0;

    std::deque<WireEntry> wireLog_;
    std::vector<BlockWriteOutcome> blockWrites_;
    uint64_t nextTimerToken_ = 1;
    std::map<uint64_t, ApplianceEnvironment::TimerId> timers_;
};

}  // namespace ostrel::sim
