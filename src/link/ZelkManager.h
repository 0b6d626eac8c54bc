#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/DataStream.h"
#include "link/DeviceRecords.h"
#include "link/Sha.h"
#include "platform/Clock.h"
#include "platform/DatagramTransport.h"
#include "platform/Prompter.h"

namespace ostrel {

class CIni;

// The device link: the one object through which the utility talks to
// appliances, and the holder of the connected appliance's identity,
// configuration and status records. Its operations are spread over files by
// concern: ZelkExchange.cpp (send and wait primitives), ZelkDiscovery.cpp
// (sweep and recovery broadcast), ZelkSession.cpp (login, restart, factory
// defaults), ZelkConfig.cpp, ZelkStatus.cpp, ZelkFlash.cpp and
// ZelkConfigFile.cpp (device configuration files).
//
// Used by one thread at a time (the GUI thread, or the programming worker
// while it owns the link); AbortRequested is the one value written across
// threads.
class CZelkManager {
  public:
    CZelkManager(TransportFactory& transports, Clock& clock, Prompter& prompter);
    ~CZelkManager();
    CZelkManager(const CZelkManager&) = delete;
    CZelkManager& operator=(const CZelkManager&) = delete;

    // --- Link state ---
    std::string DeviceAddress;
    std::string ManagementPort;
    std::string LoginPassword;
    uint32_t SessionId = 0;
    uint32_t LastSendTick = 0;
    std::atomic<int> AbortRequested{0};
    int QuietMode = 0;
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
    void SendRequest(uint16_t command);
    void SendLogin();

    // --- Discovery and recovery ---
    bool PollDiscoveryReply(bool acceptRefusals);
    const std::vector<std::string>& Discover(const std::string& port, const std::string& password);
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
    bool SetFactoryDefaults(bool wait);

    // --- Records ---
    bool GetConfiguration();
    bool SetConfiguration(bool shortForm);
    bool GetStatus();

    // --- Flash and boot ---
    bool BootLoader();
    bool EraseFlash(uint32_t firstAddress, uint32_t lastAddress);
    bool WriteFlashBlock(uint32_t address, const uint8_t* data, uint32_t count);
    bool ValidateFirmware();

    // --- Device configuration file ---
    int ConfigureFromFile();
    int ExchangeConfigurationFile(CIni& ini);
    void ExchangeAddress(CIni& ini, bool read, uint32_t& field, const std::string& key);
    std::string TakeNextListValue(const std::string& listFileName);

    // Ports, for the pages and the programming engine.
    Clock& GetClock() { return clock_; }
    Prompter& GetPrompter() { return prompter_; }

    // Folder against which relative configuration and list file names are
    // resolved; the program's folder unless set otherwise (tests).
    std::filesystem::path ProgramFolder;

    // Longest single wait on the transport. Every wait blocks on the socket
    // until a datagram is readable, in slices of at most this length; between
    // slices the clock gets a zero-length Sleep, so a clock that keeps the
    // window painting gets its turn during long waits.
    static constexpr uint32_t POLL_INTERVAL_MS = 50;

  private:
    // Blocks until a datagram is readable or min(ms, POLL_INTERVAL_MS) have
    // passed. Without a socket (or when the transport returns early) it
    // sleeps instead, so every window still lasts its full length.
    void AwaitDatagram(uint32_t ms);
    // Milliseconds left of a window of windowMs that began at `start`; 0 once
    // it has closed.
    uint32_t TimeLeft(uint32_t start, uint32_t windowMs);
    // Polls replies until windowMs have passed since LastSendTick, handing
    // each valid reply (read position after the header) to `examine`, which
    // returns true to end the poll. Returns whether `examine` ended it.
    bool PollReplies(uint32_t windowMs,
                     const std::function<bool(CDataStream& reply, uint16_t code)>& examine);
    // The sender check: while DeviceAddress is a unicast IPv4 address a reply
    // counts only when it comes from that address and the management port.
    bool IsFromDevice(const std::string& address, uint16_t port) const;
    uint16_t ManagementPortNumber() const;
    // Receives one datagram and reads its magic (which must be FRAME_MAGIC)
    // and code, leaving the read position at the session field. No session
    // or sender check: the answers to a login or a loader boot carry a new
    // session, from whoever answers.
    bool ReceiveAnswer(CDataStream& stream, uint16_t& code, std::string& sourceAddress);
    // Drops the datagrams already waiting on the socket.
    void DropQueuedDatagrams();
    // Sends a request without payload under the current SessionId.
    bool SendHeaderOnly(uint16_t command);

    // Set while Discover or BroadcastRecovery collects send failures in
    // LastSends (ZelkDiscovery.cpp).
    class CollectSends;
    bool collectingSends_ = false;
    TransportFactory& transports_;
    Clock& clock_;
    Prompter& prompter_;
    std::unique_ptr<DatagramTransport> socket_;
    // The service lookup of ManagementPort, remembered for the text it was
    // made for (the service database does not change during a run).
    mutable std::string resolvedPortText_;
    mutable uint16_t resolvedPort_ = 0;
    mutable bool portResolved_ = false;
};

}  // namespace ostrel
