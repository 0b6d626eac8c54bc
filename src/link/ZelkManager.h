#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/BlockAckTimeout.h"
#include "link/BroadcastDiscovery.h"
#include "link/DataStream.h"
#include "link/DeviceRecords.h"
#include "link/Sha.h"
#include "platform/Clock.h"
#include "platform/DatagramTransport.h"
#include "platform/Prompter.h"

namespace ostrel {

class CIni;
class SocketPump;

// The test server name (tag 13) as GetConfiguration keeps it: trimmed, and
// an empty one shown as the dotted TargetIP.
std::string TargetNameAsRead(const DeviceConfigRecord& record);

// The device link: the one object through which the utility talks to
// appliances, and the holder of the connected appliance's identity,
// configuration and status records. Its operations are spread over files by
// concern: ZelkExchange.cpp (send and wait primitives), ZelkDiscovery.cpp
// (sweep and recovery broadcast), ZelkSession.cpp (login, restart, factory
// defaults), ZelkConfig.cpp, ZelkStatus.cpp and ZelkFlash.cpp. Device
// configuration files are applied by the application layer (ConfigChange).
//
// Used by one thread at a time (the GUI thread, or the programming worker
// while it owns the link; while WriteFlashBlocks has handed its exchange to a
// SocketPump, the pump's thread, and the owner waits for it);
// AbortRequested is the one value written across threads.
//
// Stop requests. Every wait of the link (replies, logins, the loader start,
// erase, block writes, validation, restart waits, the sweep) looks at
// AbortRequested at each poll slice (POLL_INTERVAL_MS unless SetPollSlice
// chose another) and ends with failure, sending nothing more, once it is
// non-zero. Who sets it: the programming engine's RequestStop (another
// thread), or the GUI thread while a wait pumps events (a wait window's
// Cancel). Who clears it: only the start
// of an outermost link operation (OperationScope; every public operation
// opens one), never a step inside it. A caller that chains several operations
// (restart, reconnect, reload) and wants one Cancel to end them all holds an
// OperationScope across the chain; the programming engine holds one for its
// whole run. An aborted operation shows no message box of its own.
class CZelkManager {
  public:
    CZelkManager(TransportFactory& transports, Clock& clock, Prompter& prompter);
    ~CZelkManager();
    CZelkManager(const CZelkManager&) = delete;
    CZelkManager& operator=(const CZelkManager&) = delete;

    // --- Link state ---
    // Which appliance the link talks to, on which port, with which password,
    // in which session. Readable by all; changed only by the link's own
    // operations (Connect, Discover, ...) and the named operations below.
    const std::string& DeviceAddress() const { return deviceAddress_; }
    const std::string& ManagementPort() const { return managementPort_; }
    const std::string& LoginPassword() const { return loginPassword_; }
    uint32_t SessionId() const { return sessionId_; }
    bool IsQuiet() const { return quietMode_ != 0; }

    // The appliance the next Reconnect logs in to: what the operator typed on
    // the Connect page (the password in its device form, DevicePasswordText).
    void SetTarget(const std::string& address, const std::string& port,
                   const std::string& password);
    // After a change of its address settings, the appliance is looked for at
    // `address` (empty or not a specific address: by broadcast).
    void ExpectAt(const std::string& address) { deviceAddress_ = address; }
    // Later logins use `password` (the device password was changed; a digest
    // taken from a configuration file is used as it stands).
    void UsePassword(const std::string& password) { loginPassword_ = password; }
    // Takes up a session the appliance granted to an earlier login (tools and
    // tests that log in once and reuse the session).
    void ResumeSession(uint32_t sessionId) { sessionId_ = sessionId; }

    // While one lives, the link shows no message boxes of its own: failures
    // are left in LastError for the caller to report.
    class QuietScope {
      public:
        explicit QuietScope(CZelkManager& link) : link_(link), before_(link.quietMode_) {
            link_.quietMode_ = 1;
        }
        ~QuietScope() { link_.quietMode_ = before_; }
        QuietScope(const QuietScope&) = delete;
        QuietScope& operator=(const QuietScope&) = delete;

      private:
        CZelkManager& link_;
        int before_;
    };

    // Whose answers count as the appliance's.
    //  - AnyOnBroadcast (reading; the default): a target that is no single
    //    host (the limited broadcast, a multicast or 0.x address, or an
    //    address ending in .255, which the link itself uses as a subnet
    //    broadcast) takes the first appliance that answers; a single host
    //    only its own answers.
    //  - DeviceAddressOnly (changing an appliance): the operation names one
    //    appliance. Connect refuses, before sending anything, a target that
    //    is not one dotted IPv4 host address (empty, a host name, 0.x,
    //    multicast, 255.255.255.255), and every answer (login, loader boot,
    //    replies) must come from DeviceAddress and the management port, an
    //    address ending in .255 included: an appliance that really has such
    //    an address on a wider network is reached, a stranger that heard
    //    the subnet broadcast is ignored.
    //
    // The rule is set for what follows (a front's login for reading or for
    // changing, DeviceSession), and while a OneApplianceScope lives it is
    // DeviceAddressOnly whatever was set: an upgrade run or a batch unit
    // holds one for as long as it may use the link. Both may be read by the
    // thread that owns the link while another sets them.
    enum class AnswerRule { AnyOnBroadcast, DeviceAddressOnly };
    void SetAnswerRule(AnswerRule rule) { answerRule_.store(rule); }
    // The rule in effect now.
    AnswerRule GetAnswerRule() const {
        return oneApplianceHolds_.load() > 0 ? AnswerRule::DeviceAddressOnly : answerRule_.load();
    }
    class OneApplianceScope {
      public:
        explicit OneApplianceScope(CZelkManager& link) : link_(link) { ++link_.oneApplianceHolds_; }
        ~OneApplianceScope() { --link_.oneApplianceHolds_; }
        OneApplianceScope(const OneApplianceScope&) = delete;
        OneApplianceScope& operator=(const OneApplianceScope&) = delete;

      private:
        CZelkManager& link_;
    };
    // The sender of the last login or loader answer that the sender check
    // turned away since the last Connect began; empty when none was.
    const std::string& TurnedAwaySender() const { return turnedAwaySender_; }
    // Why the last request the link sent did not go out (the system's
    // reason, such as an unreachable network); empty when it went out.
    const std::string& LastSendFailure() const { return lastSendFailure_; }
    // Why the last Connect to a specific address could not send one login
    // (LastError then says only that it failed to connect); empty when a
    // login went out.
    const std::string& LoginSendFailure() const { return loginSendFailure_; }

    uint32_t LastSendTick = 0;
    std::atomic<int> AbortRequested{0};
    std::string LastError;
    std::vector<std::string> DeviceList;

    // --- Identity from the last login ---
    std::string FirmwareVersion;  // tag 2
    std::string ModelName;        // tag 21
    std::string RunningImage;     // tag 22
    std::string LoaderVersion;    // tag 32; kept when a login reply omits it

    // --- Records ---
    DeviceConfigRecord DeviceConfig;
    DeviceStatusRecord DeviceStatus;

    // Marks one link operation. The outermost scope clears AbortRequested
    // when it begins; nested ones leave it alone. Used by the thread that
    // owns the link.
    class OperationScope {
      public:
        explicit OperationScope(CZelkManager& link);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

      private:
        CZelkManager& link_;
    };
    // A stop has been requested since the outermost operation began.
    bool Aborted() const { return AbortRequested.load() != 0; }

    // How long one login waits for its answer (Connect, Reconnect).
    static constexpr uint32_t LOGIN_TIMEOUT_MS = 2000;
    // How long a login, a configuration read and a status read wait for
    // their answer: a Connect resends its login after this long, and
    // GetConfiguration and GetStatus give up after it. ANSWER_WAIT_MS unless
    // a caller that tries again after a loss chose its own wait per try.
    static constexpr uint32_t ANSWER_WAIT_MS = 2000;
    void SetAnswerWait(uint32_t ms) { answerWaitMs_ = ms; }
    uint32_t AnswerWait() const { return answerWaitMs_; }
    // How the last Connect ended. Only NoAnswer may be a loss on the way
    // (the login or its answer dropped); the others are definite.
    enum class LoginEnd {
        Accepted,         // the appliance granted a session
        PasswordRefused,  // it answered, refusing the password
        NotOneAppliance,  // refused before sending: the target names no one appliance
        NoSocket,         // no socket could be opened; nothing was sent
        NoAnswer,         // nothing usable came back within the time-out
        Stopped,          // a stop was requested
    };
    LoginEnd LastLoginEnd() const { return lastLoginEnd_; }
    // The longest an appliance takes to come back after a restart, a factory
    // reset or an upgrade: WaitAndReconnect keeps sending logins (every
    // 2000 ms) until it has passed.
    static constexpr uint32_t LONGEST_RESTART_MS = 90000;
    // How long a restart or factory-reset request waits for its
    // acknowledgement, and the pause before WaitAndReconnect's first login.
    static constexpr uint32_t RESET_REPLY_MS = 5000;
    static constexpr uint32_t RECONNECT_PAUSE_MS = 2000;

    // Connected = a socket exists.
    bool IsConnected() const { return socket_ != nullptr; }

    // --- Exchange primitives ---
    bool OpenSocket();
    void CloseSocket();
    bool SendFrame(const CDataStream& stream);
    int ReceiveDatagram(CDataStream& stream, std::string& sourceAddress, uint16_t& sourcePort);
    bool ReceiveReply(CDataStream& stream, uint16_t& code, std::string* sourceAddress = nullptr,
                      uint16_t* sourcePort = nullptr);
    bool WaitAnyReply(CDataStream& stream, uint16_t& code, uint32_t timeoutMs);
    bool WaitForReply(uint16_t expectedCode, uint32_t timeoutMs);
    // Both return whether a request went out: false, without touching
    // LastSendTick, when there is no socket.
    bool SendRequest(uint16_t command);
    bool SendLogin();

    // --- Discovery and recovery ---
    bool PollDiscoveryReply(bool acceptRefusals);
    // Asks the appliances that refused a password-less probe again, each at
    // its own address with `password`; drops those that still refuse.
    void AskRefusersWithPassword(const std::string& password);
    const std::vector<std::string>& Discover(const std::string& port, const std::string& password);
    // The sweep, then one probe to each of `moreTargets` (the directed
    // broadcasts of this machine's own networks) that the sweep did not
    // already probe, before the listening window.
    const std::vector<std::string>& Discover(const std::string& port, const std::string& password,
                                             const std::vector<std::string>& moreTargets);
    // The identity each appliance in DeviceList gave with its answer, in the
    // same order (a refusal carries none).
    std::vector<DiscoveredDevice> DeviceDetails;
    // False when the request could not be sent (see LastSends).
    bool BroadcastRecovery(const std::string& port);

    // What the last Discover or BroadcastRecovery sent: how many datagrams it
    // tried (with a socket), how many of them failed, and the last failure's
    // reason. These two report failed sends here instead of one message box
    // per send.
    struct SendReport {
        int attempted = 0;
        int failed = 0;
        std::string failure;
        bool NothingSent() const { return failed == attempted; }
    };
    SendReport LastSends;

    // --- Session ---
    bool Connect(const std::string& address, const std::string& port, const std::string& password,
                 uint32_t timeoutMs);
    bool Reconnect(uint32_t timeoutMs);
    bool WaitAndReconnect(uint32_t timeoutMs);
    bool Restart(bool wait);
    // Restart(true) for a lossy link: the request goes up to `sends` times
    // at even intervals within the RESET_REPLY_MS its acknowledgement is
    // waited for, until one is acknowledged. Only for an appliance that
    // forgets the session as it restarts, so that it ignores a resend that
    // arrives after the restart began.
    bool RestartResending(int sends);
    bool SetFactoryDefaults(bool wait);

    // --- Records ---
    bool GetConfiguration();
    bool SetConfiguration(bool shortForm);
    // The CMD_SET_CONFIG frame of DeviceConfig with its texts encoded. False,
    // with the operator's message in `refusal`, when a text cannot be encoded
    // or the frame would not fit one FRAME_CAPACITY datagram (the message
    // then names the texts to shorten).
    bool BuildConfigRequest(CDataStream& request, std::string& refusal) const;
    bool GetStatus();

    // --- Flash and boot ---
    bool BootLoader();
    bool EraseFlash(uint32_t firstAddress, uint32_t lastAddress);
    // One block, sent again until acknowledged as BlockWriteAttempts says;
    // false when it never was (or a stop was requested).
    bool WriteFlashBlock(uint32_t address, const uint8_t* data, uint32_t count);
    // One block of an image: `Size` bytes at `Data` for flash `Address`.
    struct FlashBlock {
        uint32_t Address = 0;
        const uint8_t* Data = nullptr;
        uint32_t Size = 0;
    };
    // Writes `blocks` in order, each as WriteFlashBlock does, up to the first
    // that fails; returns how many were written. `written(n)` is told after
    // each, on the thread that drives the writes (this one, or the pump's).
    size_t WriteFlashBlocks(const std::vector<FlashBlock>& blocks,
                            const std::function<void(size_t written)>& written);
    // From now on WriteFlashBlocks hands its exchange to `pump` (null: none)
    // whenever the transport can be watched, instead of waiting on this
    // link's thread. The pump must outlive every such call.
    void UseSocketPump(SocketPump* pump) { pump_ = pump; }
    bool ValidateFirmware();
    // The acknowledgement wait of block writes as measured so far.
    const BlockAckTimeout& BlockWriteTimeout() const { return blockAckTimeout_; }

    // Ports, for the pages and the programming engine.
    Clock& GetClock() { return clock_; }
    Prompter& GetPrompter() { return prompter_; }

    // Folder against which relative configuration and list file names are
    // resolved; the program's folder unless set otherwise (tests).
    std::filesystem::path ProgramFolder;

    // Longest single wait on the transport unless SetPollSlice chose
    // another. Every wait blocks on the socket until a datagram is readable,
    // in slices of at most this length; between slices the clock gets a
    // zero-length Sleep, so a clock that keeps the window painting gets its
    // turn during long waits.
    static constexpr uint32_t POLL_INTERVAL_MS = 50;
    // A link whose waits no window paints through and no operator watches
    // closely (a batch unit's, on a thread of its own) may wait in longer
    // slices, which wake its thread less often; a stop request then takes
    // up to one slice to end a wait.
    void SetPollSlice(uint32_t ms) { pollSliceMs_ = ms > 0 ? ms : 1; }

  private:
    // Blocks until a datagram is readable or min(ms, the poll slice) have
    // passed. Without a socket (or when the transport returns early) it
    // sleeps instead, so every window still lasts its full length.
    void AwaitDatagram(uint32_t ms);
    // Milliseconds left of a window of windowMs that began at `start`; 0 once
    // it has closed or a stop has been requested, so every wait loop built on
    // it ends within one poll slice of a stop request.
    uint32_t TimeLeft(uint32_t start, uint32_t windowMs);
    // Sleeps `ms` in poll slices; false (early) when a stop is requested.
    bool Pause(uint32_t ms);
    // Whether a datagram that filled `stream` may have been longer: such a
    // reply is read as cut. Replies are received into REPLY_CAPACITY bytes,
    // one more than any datagram holds, so only a cut one fills them.
    static bool FilledBuffer(const CDataStream& stream) {
        return stream.Capacity() > 0 && stream.Length() >= stream.Capacity();
    }
    // Polls replies until windowMs have passed since LastSendTick, handing
    // each valid reply (read position after the header) to `examine`, which
    // returns true to end the poll. Returns whether `examine` ended it.
    bool PollReplies(uint32_t windowMs,
                     const std::function<bool(CDataStream& reply, uint16_t code)>& examine);
    // The sender check: while DeviceAddress is a unicast IPv4 address a reply
    // counts only when it comes from that address and the management port;
    // under AnswerRule::DeviceAddressOnly an address ending in .255 counts as
    // unicast too.
    bool IsFromDevice(const std::string& address, uint16_t port) const;
    uint16_t ManagementPortNumber() const;
    // Receives one datagram and reads its magic (which must be FRAME_MAGIC)
    // and code, leaving the read position at the session field. No session
    // check: the answers to a login or a loader boot carry a new session.
    // With `checkSender` the answer must also pass IsFromDevice (a login to a
    // unicast address, a loader boot); without it (the sweep) it may come from
    // anyone.
    bool ReceiveAnswer(CDataStream& stream, uint16_t& code, std::string& sourceAddress,
                       bool checkSender = false);
    // Drops the datagrams already waiting on the socket.
    void DropQueuedDatagrams();
    // The CMD_WRITE_BLOCK request for one block.
    CDataStream BlockRequest(uint32_t address, const uint8_t* data, uint32_t count) const;
    // WriteFlashBlocks' exchange as a SocketPump drives it (ZelkPumpedFlash.cpp).
    class BlockWrites;
    // Sends a request without payload under the current SessionId.
    bool SendHeaderOnly(uint16_t command);

    std::string deviceAddress_;
    DatagramArrival lastArrival_;  // where the last datagram received came in
    std::string managementPort_;
    std::string loginPassword_;
    uint32_t sessionId_ = 0;
    int quietMode_ = 0;
    std::atomic<AnswerRule> answerRule_{AnswerRule::AnyOnBroadcast};
    std::atomic<int> oneApplianceHolds_{0};
    std::string turnedAwaySender_;
    std::string lastSendFailure_;
    std::string loginSendFailure_;
    uint32_t answerWaitMs_ = ANSWER_WAIT_MS;
    uint32_t pollSliceMs_ = POLL_INTERVAL_MS;
    LoginEnd lastLoginEnd_ = LoginEnd::NoAnswer;

    // Set while Discover or BroadcastRecovery collects send failures in
    // LastSends (ZelkDiscovery.cpp).
    class CollectSends;
    bool collectingSends_ = false;
    TransportFactory& transports_;
    Clock& clock_;
    Prompter& prompter_;
    std::unique_ptr<DatagramTransport> socket_;
    int operationDepth_ = 0;
    // How long a block write waits before it sends the block again.
    BlockAckTimeout blockAckTimeout_;
    SocketPump* pump_ = nullptr;
    // The service lookup of ManagementPort, remembered for the text it was
    // made for (the service database does not change during a run).
    mutable std::string resolvedPortText_;
    mutable uint16_t resolvedPort_ = 0;
    mutable bool portResolved_ = false;
};

}  // namespace ostrel
