#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ProbeTargets.h"
#include "app/SharedProbes.h"
#include "platform/NetworkInterfaces.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace ostrel::cli {

// The exporter's HTTP side, in Prometheus's multi-target form:
//   GET /probe?target=ADDRESS  the appliance's metrics (403 for a target
//                              it may not probe, 400 for no address)
//   GET /metrics               the exporter's own counters
// Probes go through `probes`, which shares and limits them.
class ExporterServer {
  public:
    ExporterServer(app::SharedProbes& probes, std::vector<app::Ipv4Network> allowed,
                   std::vector<NetworkInterface> interfaces);
    ~ExporterServer();
    ExporterServer(const ExporterServer&) = delete;
    ExporterServer& operator=(const ExporterServer&) = delete;

    // Binds to `address` (dotted IPv4) and `port`, 0 for any free port.
    // False with `error` when that fails.
    bool Bind(const std::string& address, uint16_t port, std::string& error);
    uint16_t BoundPort() const { return port_; }
    // Answers requests until Stop (from any thread).
    bool Serve();
    void Stop();

  private:
    app::SharedProbes& probes_;
    std::vector<app::Ipv4Network> allowed_;
    std::vector<NetworkInterface> interfaces_;
    std::unique_ptr<httplib::Server> server_;
    uint16_t port_ = 0;
};

// "127.0.0.1:9877" into its address and port (0 allowed: any free port).
bool ParseListenAddress(const std::string& text, std::string& address, uint16_t& port,
                        std::string& error);

}  // namespace ostrel::cli
