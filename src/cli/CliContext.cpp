/*
 * Implements CliContext, the shared state each command handler works with. Finish and Fail build
 * one result object starting with ok, command, address and answeredBy, and hand it to CliOutput;
 * Fail also maps a result code to an exit status. Transports, ReserveSourcePorts and
 * UnitTransports choose the sockets links use. These are the environment's own, sockets bound to
 * --source-port, or one port per concurrent unit taken from a SourcePortPlaces pool and given back
 * when that unit's factory is destroyed. TakeAddress sets Address before LogIn uses it together
 * with Port and Password, recording AnsweredBy or LoginCode.
 */
#include "cli/CliContext.h"

#include "app/AddressInput.h"
#include "app/BatchRun.h"
#include "app/ChangeHistory.h"
#include "app/GuardedNetworkChange.h"
#include "app/SourcePorts.h"
#include "platform/DottedDecimal.h"

namespace ostrel::cli {

namespace {

// "ok" and "command" are always present; "address" and "answeredBy" appear only once set, so a
// failure before TakeAddress carries no address.
Json ResultStart(const CliContext& context, bool ok) {
    Json result;
    result["ok"] = ok;
    result["command"] = context.Options.Command;
    if (!context.Address.empty()) {
        result["address"] = context.Address;
    }
    if (!context.AnsweredBy.empty()) {
        result["answeredBy"] = context.AnsweredBy;
    }
    return result;
}

// The transports of one unit's link, at the port of its place, which it
// gives back when the link is done.
class PlaceTransports : public TransportFactory {
  public:
    // places.Take() runs while bound_ is initialised, after places_, so the factory binds to a
    // port taken from the pool. The destructor gives that same port back, so the place is held
    // exactly as long as this object lives.
    PlaceTransports(TransportFactory& inner, app::SourcePortPlaces& places)
        : places_(places), bound_(inner, places.Take()) {}
    ~PlaceTransports() override { places_.Give(bound_.LocalPort()); }
    std::unique_ptr<DatagramTransport> CreateDatagramSocket() override {
        return bound_.CreateDatagramSocket();
    }
    std::unique_ptr<DatagramTransport> CreateBoundDatagramSocket(uint16_t localPort) override {
        return bound_.CreateBoundDatagramSocket(localPort);
    }

  private:
    app::SourcePortPlaces& places_;
    BoundTransports bound_;
};

// The environment's transports as they are.
class SameTransports : public TransportFactory {
  public:
    // Plain forwarding, so UnitTransports can return an owning pointer even without --source-port;
    // destroying it leaves the environment's factory alive.
    explicit SameTransports(TransportFactory& inner) : inner_(inner) {}
    std::unique_ptr<DatagramTransport> CreateDatagramSocket() override {
        return inner_.CreateDatagramSocket();
    }
    std::unique_ptr<DatagramTransport> CreateBoundDatagramSocket(uint16_t localPort) override {
        return inner_.CreateBoundDatagramSocket(localPort);
    }

  private:
    TransportFactory& inner_;
};

}  // namespace

CliContext::~CliContext() = default;

// The bound factory is created once and reused, so every link of one command binds the same
// SourcePort.
TransportFactory& CliContext::Transports() {
    if (SourcePort == 0) {
        return Environment.Transports;
    }
    if (!bound_) {
        bound_ = std::make_unique<BoundTransports>(Environment.Transports, SourcePort);
    }
    return *bound_;
}

bool CliContext::ReserveSourcePorts(int units, int& exitStatus) {
    if (SourcePort == 0) {
        return true;
    }
    // The range check comes first, then one bind test per port. For example, --source-port 40000
    // with 3 units tests 40000, 40001 and 40002.
    if (const std::string error = app::SourcePortRangeError(SourcePort, units); !error.empty()) {
        exitStatus = Fail(app::ResultCode::Usage, error);
        return false;
    }
    for (int unit = 0; unit < units; ++unit) {
        const auto port = static_cast<uint16_t>(SourcePort + unit);
        if (const std::string refusal = LocalPortRefusal(Environment.Transports, port);
            !refusal.empty()) {
            exitStatus = Fail(app::ResultCode::Usage, refusal + " (--source-port)");
            return false;
        }
    }
    // The pool is sized to units and replaces any earlier one.
    places_ = std::make_unique<app::SourcePortPlaces>(SourcePort, units);
    return true;
}

std::unique_ptr<TransportFactory> CliContext::UnitTransports() {
    if (SourcePort == 0) {
        return std::make_unique<SameTransports>(Environment.Transports);
    }
    // Without an earlier ReserveSourcePorts, a one-place pool at SourcePort is made here with no
    // bind check.
    if (!places_) {
        places_ = std::make_unique<app::SourcePortPlaces>(SourcePort, 1);
    }
    return std::make_unique<PlaceTransports>(Environment.Transports, *places_);
}

int CliContext::Finish(int exitStatus, const Json& fields) {
    Json result = ResultStart(*this, exitStatus == EXIT_DONE);
    // Fields are copied after the start keys, so a field named "ok" or "command" overrides them.
    for (const auto& [key, value] : fields.items()) {
        result[key] = value;
    }
    Output.Result(result);
    return exitStatus;
}

int CliContext::Fail(app::ResultCode code, const std::string& error, const Json& fields) {
    if (code == app::ResultCode::Ok) {
        code = app::ResultCode::Internal;  // a failure always has a code
    }
    Json result = ResultStart(*this, false);
    for (const auto& [key, value] : fields.items()) {
        result[key] = value;
    }
    // "error" and "code" are written after fields, so a caller's fields cannot replace them.
    result["error"] = error;
    result["code"] = app::ResultCodeText(code);
    Output.Error(error);
    Output.Result(result);
    return app::ExitStatusOf(code);
}

std::unique_ptr<CZelkManager> CliContext::MakeLink() {
    return std::make_unique<CZelkManager>(Transports(), Environment.LinkClock, Prompter);
}

bool CliContext::ReadScript(const std::string& path, std::vector<std::string>& lines,
                            int& exitStatus) {
    std::string error;
    // A Refused read carries its own message in error; an Unreadable file gets a generic one.
    switch (app::ReadBatchScript(path, lines, error)) {
        case BatchScriptRead::Read:
            return true;
        case BatchScriptRead::Unreadable:
            exitStatus = Fail(app::ResultCode::BadFile, "cannot read '" + path + "'");
            return false;
        case BatchScriptRead::Refused:
            break;
    }
    exitStatus = Fail(app::ResultCode::BadFile, error);
    return false;
}

bool CliContext::TakeAddress(int& exitStatus) {
    const std::string& text = Options.Arguments.at(0);
    uint32_t address = 0;
    if (HasLeadingZero(text)) {
        exitStatus = Fail(app::ResultCode::Usage, LeadingZeroMessage(text));
        return false;
    }
    // A broadcast, multicast or 0.x address would log in to whichever
    // appliance answers first.
    if (!ParseIpv4(text, address) || (address >> 24) == 0 || (address >> 24) >= 224) {
        exitStatus = Fail(app::ResultCode::Usage,
                          "'" + text + "' is not an appliance address (dotted IPv4)");
        return false;
    }
    // Only changing commands are also checked against this machine's interfaces; reading commands
    // accept such addresses.
    if (ChangesAppliance()) {
        if (const std::string refusal =
                ChangeTargetRefusal(text, Environment.Interfaces.Interfaces());
            !refusal.empty()) {
            exitStatus = Fail(app::ResultCode::Usage, refusal);
            return false;
        }
    }
    Address = text;
    return true;
}

bool CliContext::ChangesAppliance() const {
    const CommandEntry* command = FindCommand(Options.Command);
    return command != nullptr && command->changesAppliance;
}

std::filesystem::path CliContext::HistoryPath() const {
    // Without a GetVariable function the default history path is used.
    if (!Environment.GetVariable) {
        return app::DefaultHistoryPath();
    }
    return app::HistoryPath(Environment.GetVariable);
}

std::filesystem::path CliContext::SavedSettingsFolder() const {
    // The lambda turns a missing GetVariable into "variable not set".
    return app::SavedSettingsFolder([this](const std::string& name) {
        return Environment.GetVariable ? Environment.GetVariable(name)
                                       : std::optional<std::string>();
    });
}

app::DeviceSession CliContext::Session(CZelkManager& link) const {
    return app::DeviceSession(
        link, true, ChangesAppliance() ? app::SessionUse::Changing : app::SessionUse::Reading,
        Options.Retry);
}

bool CliContext::LogIn(CZelkManager& link, std::string& error) {
    const bool changing = ChangesAppliance();
    app::DeviceSession session = Session(link);
    if (!session.LogIn(Address, Port, Password)) {
        error = session.Failure();
        LoginCode = session.FailureCode();
        return false;
    }
    if (!changing) {
        AnsweredBy = session.AnsweredBy();
        if (AnsweredBy != Address) {
            Output.Note(AnsweredBy + " answered for " + Address);
        }
    }
    return true;
}

}  // namespace ostrel::cli
