/*
 * Rewrites bind failures from the wrapped factory as SocketExceptions that name the fixed local
 * UDP port, both when BoundTransports opens its socket and when LocalPortRefusal probes a port
 * ahead of use.
 */
#include "platform/BoundTransports.h"

#include <string>

namespace ostrel {

namespace {

SocketException Named(uint16_t localPort, const SocketException& e) {
    std::string reason = e.what();
    // "Bind failed (bind()): Address already in use" -> "Address already in use"
    if (const auto colon = reason.find("): "); colon != std::string::npos) {
        // colon + 3 skips the three characters of "): "; a reason without them is kept whole.
        reason.erase(0, colon + 3);
    }
    return SocketException("local UDP port " + std::to_string(localPort) +
                           " cannot be used: " + reason);
}

}  // namespace

std::unique_ptr<DatagramTransport> BoundTransports::CreateDatagramSocket() {
    try {
        return inner_.CreateBoundDatagramSocket(localPort_);
    } catch (const SocketException& e) {
        throw Named(localPort_, e);
    }
}

std::string LocalPortRefusal(TransportFactory& transports, uint16_t localPort) {
    try {
        // The probe socket is closed at once, so it does not keep holding the port.
        auto socket = transports.CreateBoundDatagramSocket(localPort);
        socket->Close();
    } catch (const SocketException& e) {
        // Only a SocketException becomes a reason; any other exception passes on to the caller.
        return Named(localPort, e).what();
    }
    return {};
}

}  // namespace ostrel
