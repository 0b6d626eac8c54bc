// doctor: the checks of app/Doctor on what this machine's readers find, and
// with an address a login probe; this file gathers, runs and prints.
#include "app/Doctor.h"
#include "cli/CliContext.h"

namespace ostrel::cli {

namespace {

// State text is padded, or cut, to this width so check names line up, and advice lines are
// indented by the same amount.
constexpr size_t STATE_COLUMN = 17;  // "could not check" and a space or two

void Print(CliOutput& output, const app::DoctorCheck& check) {
    std::string state = app::CheckStateText(check.State);
    state.resize(STATE_COLUMN, ' ');
    output.Text(state + check.Name + ": " + check.Finding);
    if (!check.Advice.empty()) {
        output.Text(std::string(STATE_COLUMN, ' ') + "to do: " + check.Advice);
    }
}

// The advice key is present only when the check gives advice.
Json CheckJson(const app::DoctorCheck& check) {
    Json entry = {{"check", check.Name},
                  {"state", app::CheckStateName(check.State)},
                  {"finding", check.Finding}};
    if (!check.Advice.empty()) {
        entry["advice"] = check.Advice;
    }
    return entry;
}

// The link is quiet for the whole function, since the scope lives until return. Milliseconds
// counts link-clock ticks around LogIn only, and the code and responder fields are copied from the
// context after LogIn returns.
app::LoginProbe ProbeLogin(CliContext& context) {
    app::LoginProbe probe;
    probe.Address = context.Address;
    Clock& clock = context.Environment.LinkClock;
    auto link = context.MakeLink();
    // The link's own messages would only repeat the check's line.
    CZelkManager::QuietScope quiet(*link);
    const uint32_t start = clock.Tick();
    std::string error;
    probe.LoggedIn = context.LogIn(*link, error);
    probe.Milliseconds = TicksSince(clock, start);
    probe.Code = context.LoginCode;
    probe.Failure = error;
    probe.AnsweredBy = context.AnsweredBy;
    return probe;
}

}  // namespace

int CommandDoctor(CliContext& context) {
    // Any positional argument switches on the login probe and makes it the address.
    const bool probe = !context.Options.Arguments.empty();
    int status = EXIT_DONE;
    if (probe) {
        // The address, a source port and the device password are all settled before any check
        // runs, so a bad argument prints no check lines.
        if (!context.TakeAddress(status) || !context.ReserveSourcePorts(1, status)) {
            return status;
        }
        if (std::string error; !ReadDevicePassword(context, error)) {
            return context.Fail(app::ResultCode::BadFile, error);
        }
    }
    CliEnvironment& environment = context.Environment;
    const auto interfaces = environment.Interfaces.Interfaces();
    std::vector<app::DoctorCheck> checks;
    // An empty address is passed when there is no probe.
    checks.push_back(app::CheckInterfaces(interfaces, probe ? context.Address : ""));
    checks.push_back(app::CheckSharedSubnets(interfaces));
    // A platform without a route reader gets an empty optional, and the check itself decides how
    // to report that.
    checks.push_back(app::CheckDefaultRoute(environment.ReadRoutes ? environment.ReadRoutes()
                                                                   : std::optional<std::string>()));
    // Missing firewall access gives an empty rule list; the command's port and source port are
    // what the rules are judged against.
    checks.push_back(app::CheckFirewall(
        environment.ReadFirewall ? environment.ReadFirewall() : std::vector<FirewallRuleText>{},
        context.PortNumber, context.SourcePort));
    if (probe) {
        // The login check runs only with an address, and always last.
        checks.push_back(app::CheckLogin(ProbeLogin(context)));
    }

    Json list = Json::array();
    int problems = 0;
    int warnings = 0;
    // Checks are printed and listed in the order they were run; only Problem and Warning states
    // are counted.
    for (const auto& check : checks) {
        Print(context.Output, check);
        list.push_back(CheckJson(check));
        problems += check.State == app::CheckState::Problem ? 1 : 0;
        warnings += check.State == app::CheckState::Warning ? 1 : 0;
    }
    Json fields = {{"checks", list}, {"problems", problems}, {"warnings", warnings}};
    // Only problems fail the command; warnings alone still exit as done, with the counts in the
    // JSON.
    if (app::AnyProblem(checks)) {
        return context.Fail(
            app::ResultCode::Problems,
            std::to_string(problems) + (problems == 1 ? " problem found" : " problems found"),
            fields);
    }
    return context.Finish(EXIT_DONE, fields);
}

}  // namespace ostrel::cli
