// exporter: the appliances' status for Prometheus, probed when scraped.
#include <atomic>
#include <thread>

#include "app/ApplianceProbe.h"
#include "app/ProbeTargets.h"
#include "app/RetryPolicy.h"
#include "app/SharedProbes.h"
#include "cli/CliContext.h"
#include "cli/ExporterServer.h"

namespace ostrel::cli {

namespace {

// Listens on loopback only unless --listen says otherwise.
constexpr const char* DEFAULT_LISTEN = "127.0.0.1:9877";
constexpr size_t DEFAULT_MAX_PROBES = 8;
constexpr size_t MOST_PROBES = 1024;
// How often the server looks for Ctrl+C or a termination signal.
constexpr uint32_t STOP_CHECK_MS = 100;

// Allowing at most four digits keeps stoul from overflowing; "0" and 1025 to 9999 then fail the
// range test, although `count` has already been written by then.
bool ParseMaxProbes(const std::string& text, size_t& count) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    count = std::stoul(text);
    return count >= 1 && count <= MOST_PROBES;
}

// Networks are joined with ", " in the given order; an empty list gives an empty string.
std::string NetworksText(const std::vector<app::Ipv4Network>& networks) {
    std::string text;
    for (const auto& network : networks) {
        text += (text.empty() ? "" : ", ") + network.Text();
    }
    return text;
}

}  // namespace

int CommandExporter(CliContext& context) {
    std::string error;
    std::string address;
    uint16_t port = 0;
    if (!ParseListenAddress(
            context.Options.Has("listen") ? context.Options.Value("listen") : DEFAULT_LISTEN,
            address, port, error)) {
        return context.Fail(app::ResultCode::Usage, error);
    }
    size_t maxProbes = DEFAULT_MAX_PROBES;
    if (context.Options.Has("max-probes") &&
        !ParseMaxProbes(context.Options.Value("max-probes"), maxProbes)) {
        return context.Fail(app::ResultCode::Usage, "--max-probes needs a whole number from 1 to " +
                                            std::to_string(MOST_PROBES));
    }
    // The probe timeout must pass ParseTryTimeout and also stay within MOST_PROBE_TIMEOUT_MS.
    uint32_t timeoutMs = app::DEFAULT_PROBE_TIMEOUT_MS;
    if (context.Options.Has("timeout")) {
        if (!app::ParseTryTimeout(context.Options.Value("timeout"), timeoutMs, error) ||
            timeoutMs > app::MOST_PROBE_TIMEOUT_MS) {
            return context.Fail(app::ResultCode::Usage,
                                "--timeout needs a number of seconds above 0 and up to " +
                                    std::to_string(app::MOST_PROBE_TIMEOUT_MS / 1000));
        }
    }
    const std::vector<NetworkInterface> interfaces = context.Environment.Interfaces.Interfaces();
    std::vector<app::Ipv4Network> allowed;
    // --allow may be given several times, and one bad network fails the whole command. Without the
    // option, the networks of the local interfaces are allowed.
    if (const auto given = context.Options.Options.find("allow");
        given != context.Options.Options.end()) {
        for (const std::string& text : given->second) {
            app::Ipv4Network network;
            if (!app::ParseIpv4Network(text, network, error)) {
                return context.Fail(app::ResultCode::Usage, "--allow: " + error);
            }
            allowed.push_back(network);
        }
    } else {
        allowed = app::LocalNetworks(interfaces);
    }

    // Each probe builds its own link and uses the same timeout that SharedProbes is given as a
    // duration. The lambda holds `context` by reference, so the probes must not outlive this
    // function.
    app::SharedProbes probes(
        [&](const std::string& target) {
            auto link = context.MakeLink();
            return app::ProbeAppliance(*link, context.Environment.LinkClock,
                                       {target, context.Port, context.Password, timeoutMs});
        },
        maxProbes, std::chrono::milliseconds(timeoutMs));
    // `allowed` is copied into the server because it is still needed for the banner below.
    ExporterServer server(probes, allowed, interfaces);
    // A failed bind ends the command before the banner is printed or any thread is started.
    if (!server.Bind(address, port, error)) {
        return context.Fail(app::ResultCode::Refused, error);
    }
    // BoundPort is used so that a requested port of 0 shows the port actually bound.
    const std::string url = "http://" + address + ":" + std::to_string(server.BoundPort()) + "/";
    context.Output.Text("Listening on " + url + "; probing " +
                        (allowed.empty() ? std::string("no network") : NetworksText(allowed)));

    std::atomic<bool> served{false};
    // Checks for Ctrl+C or a termination signal every STOP_CHECK_MS and calls Stop while one is
    // pending. The thread ends once Serve has returned.
    std::thread watcher([&] {
        while (!served.load()) {
            if (context.Environment.Interrupted.load() != 0) {
                server.Stop();
            }
            context.Environment.WatchClock.Sleep(STOP_CHECK_MS);
        }
    });
    const bool ok = server.Serve();
    // Setting the flag before join lets the watcher leave within one check period.
    served = true;
    watcher.join();
    // Serve returning false after a stop signal is a normal end, and only an unrequested return
    // counts as a failure.
    if (!ok && context.Environment.Interrupted.load() == 0) {
        return context.Fail(app::ResultCode::Internal, "the exporter stopped answering on " + url);
    }
    return context.Finish(EXIT_DONE, {{"listened", url}});
}

}  // namespace ostrel::cli
