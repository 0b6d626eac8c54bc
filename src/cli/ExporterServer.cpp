/*
 * Serves the exporter's HTTP routes with a cpp-httplib server owned through a unique_ptr. The
 * constructor registers /probe, /metrics and / together with error and exception handlers. A
 * /probe request is first judged by CheckProbeTarget against the allowed networks and the
 * interfaces, and only an allowed target goes to the shared SharedProbes. Callers must Bind before
 * Serve; Serve blocks until Stop is called from another thread. ParseListenAddress turns
 * ADDRESS:PORT text into the values Bind takes.
 */
#include "cli/ExporterServer.h"

#include <httplib.h>

#include <charconv>

#include "app/PrometheusText.h"
#include "platform/DottedDecimal.h"

namespace ostrel::cli {

namespace {

// The Prometheus text exposition format's content type, used for both metrics routes.
constexpr const char* METRICS_TYPE = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* TEXT_TYPE = "text/plain; charset=utf-8";
constexpr int HTTP_BAD_REQUEST = 400;
constexpr int HTTP_FORBIDDEN = 403;
constexpr int HTTP_NOT_FOUND = 404;
constexpr int HTTP_INTERNAL_ERROR = 500;
// Threads answering requests: scrapes of many targets wait for their
// probes at once (the probes themselves are limited separately).
constexpr size_t REQUEST_THREADS = 64;
constexpr const char* INDEX_TEXT =
    "ostrel exporter\n"
    "  /probe?target=ADDRESS  an appliance's metrics\n"
    "  /metrics               the exporter's own metrics\n";

}  // namespace

ExporterServer::ExporterServer(app::SharedProbes& probes, std::vector<app::Ipv4Network> allowed,
                               std::vector<NetworkInterface> interfaces)
    : probes_(probes),
      allowed_(std::move(allowed)),
      interfaces_(std::move(interfaces)),
      server_(std::make_unique<httplib::Server>()) {
    // httplib calls this factory to build the pool that runs the request handlers.
    server_->new_task_queue = [] { return new httplib::ThreadPool(REQUEST_THREADS); };
    server_->Get("/probe", [this](const httplib::Request& request, httplib::Response& response) {
        // A missing target parameter becomes an empty string, and CheckProbeTarget judges that
        // like any other text.
        const std::string target =
            request.has_param("target") ? request.get_param_value("target") : "";
        const app::TargetCheck check = app::CheckProbeTarget(target, allowed_, interfaces_);
        if (!check.Allowed) {
            // A refused target is counted in the exporter's own metrics and answered with 400 or
            // 403 and the reason as its body, without any probe.
            probes_.CountRefused();
            response.status = check.BadRequest ? HTTP_BAD_REQUEST : HTTP_FORBIDDEN;
            response.set_content(check.Reason + "\n", TEXT_TYPE);
            return;
        }
        // The request thread blocks here until SharedProbes returns a result for this target.
        response.set_content(app::ProbeMetricsText(probes_.Probe(target)), METRICS_TYPE);
    });
    server_->Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(app::ExporterMetricsText(probes_.Read()), METRICS_TYPE);
    });
    server_->Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(INDEX_TEXT, TEXT_TYPE);
    });
    // Only 404 answers get a body from this handler: the index text, so a wrong path shows the
    // valid ones.
    server_->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.status == HTTP_NOT_FOUND) {
            response.set_content(std::string("not found\n") + INDEX_TEXT, TEXT_TYPE);
        }
    });
    // An exception escaping any handler becomes a 500 with a fixed body instead of reaching the
    // server loop.
    server_->set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            response.status = HTTP_INTERNAL_ERROR;
            response.set_content("internal error\n", TEXT_TYPE);
        });
}

ExporterServer::~ExporterServer() = default;

// bind_to_any_port returns the port it chose or a negative value; a chosen port is mapped to the
// requested port on success or to -1 on failure. Either way, a result of zero or below means the
// bind failed.
bool ExporterServer::Bind(const std::string& address, uint16_t port, std::string& error) {
    const int bound = port == 0 ? server_->bind_to_any_port(address)
                                : (server_->bind_to_port(address, port) ? port : -1);
    if (bound <= 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) +
                " (the port is in use, or the address is not this machine's)";
        return false;
    }
    // Stores the port actually bound, so BoundPort reports the real port when 0 was asked for.
    port_ = static_cast<uint16_t>(bound);
    return true;
}

// Uses the socket Bind opened, so it must follow a successful Bind.
bool ExporterServer::Serve() {
    return server_->listen_after_bind();
}

void ExporterServer::Stop() {
    server_->stop();
}

bool ParseListenAddress(const std::string& text, std::string& address, uint16_t& port,
                        std::string& error) {
    const size_t colon = text.rfind(':');
    uint32_t value = 0;
    unsigned number = 0;
    bool ok = colon != std::string::npos;
    if (ok) {
        address = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        ok = !HasLeadingZero(address) && ParseIpv4(address, value) && !digits.empty() &&
             result.ec == std::errc() && result.ptr == digits.data() + digits.size() &&
             number <= UINT16_MAX;
    }
    if (!ok) {
        error = "'" + text + "' is not a listening address (ADDRESS:PORT, such as 127.0.0.1:9877)";
        return false;
    }
    port = static_cast<uint16_t>(number);
    return true;
}

}  // namespace ostrel::cli
