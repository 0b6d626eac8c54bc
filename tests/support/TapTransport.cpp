/*
 * Wraps each socket of a VirtualHost in a TapSocket that sends through the TapHost's onSend hook
 * and sendRefusal, while every other call passes straight to the inner socket. TapSocket holds
 * references to the host's hook and string, not copies, so a test can change them after the
 * sockets are made and live sockets follow the change. The TapHost must therefore outlive its
 * sockets.
 */
#include "support/TapTransport.h"

namespace ostrel::testsupport {

namespace {
class TapSocket : public DatagramTransport {
  public:
    TapSocket(std::unique_ptr<DatagramTransport> inner, TapHost::SendHook& hook,
              const std::string& refusal)
        : inner_(std::move(inner)), hook_(hook), refusal_(refusal) {}
    int SetNonBlocking(int on) override { return inner_->SetNonBlocking(on); }
    void SendTo(const uint8_t* data, int length, const std::string& host, uint16_t port) override {
        // Cleared on each send, so LastSendFailure reports only the latest one.
        lastFailure_.clear();
        // The hook runs before the refusal check: a datagram it drops leaves no failure even when
        // sendRefusal is set, and an empty hook lets every datagram through.
        if (hook_ && !hook_(data, length)) {
            return;
        }
        if (!refusal_.empty()) {
            lastFailure_ = refusal_;
            return;
        }
        inner_->SendTo(data, length, host, port);
    }
    std::string LastSendFailure() const override { return lastFailure_; }
    int ReceiveFrom(uint8_t* buffer, int capacity, std::string& from, uint16_t& port) override {
        return inner_->ReceiveFrom(buffer, capacity, from, port);
    }
    int ReceiveFromVia(uint8_t* buffer, int capacity, std::string& from, uint16_t& port,
                       DatagramArrival& arrival) override {
        return inner_->ReceiveFromVia(buffer, capacity, from, port, arrival);
    }
    bool WaitReadable(uint32_t timeoutMs) override { return inner_->WaitReadable(timeoutMs); }
    void Close() override { inner_->Close(); }

  private:
    std::unique_ptr<DatagramTransport> inner_;
    TapHost::SendHook& hook_;
    const std::string& refusal_;
    std::string lastFailure_;
};
}  // namespace

std::unique_ptr<DatagramTransport> TapHost::CreateDatagramSocket() {
    return std::make_unique<TapSocket>(inner_.CreateDatagramSocket(), onSend, sendRefusal);
}

std::unique_ptr<DatagramTransport> TapHost::CreateBoundDatagramSocket(uint16_t localPort) {
    return std::make_unique<TapSocket>(inner_.CreateBoundDatagramSocket(localPort), onSend,
                                       sendRefusal);
}

uint16_t CommandOf(const uint8_t* data, int length) {
    // The code is read big-endian from bytes 4 and 5: 0x00 then 0x04 gives 4.
    return length >= 6 ? static_cast<uint16_t>((data[4] << 8) | data[5]) : 0;
}

}  // namespace ostrel::testsupport
