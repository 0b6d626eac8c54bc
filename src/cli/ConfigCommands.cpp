// config get, config set and config apply: read the record first, change
// only what differs.
#include <strings.h>

#include <filesystem>
#include <fstream>

#include "cli/CliContext.h"
#include "cli/ConfigKeys.h"
#include "config/Ini.h"
#include "config/ValueList.h"
#include "link/Sha.h"

namespace ostrel::cli {

namespace {

constexpr const char* RETRIEVE_FAILED =
    "Failed to retrieve configuration from device. Please reconnect and try again.";
constexpr const char* LIST_PREFIX = "file@";
constexpr size_t LIST_PREFIX_LENGTH = 5;

// Logs in and reads the record. On failure the result is finished.
bool ReadRecord(CliContext& context, CZelkManager& link, int& exitStatus) {
    std::string error;
    if (!context.LogIn(link, error)) {
        exitStatus = context.Fail(EXIT_FAILED, error);
        return false;
    }
    if (!link.GetConfiguration()) {
        exitStatus = context.Fail(EXIT_FAILED, RETRIEVE_FAILED);
        return false;
    }
    return true;
}

// Shows the difference and, unless it is empty or a dry run, sends the
// wanted record.
int SendDifferences(CliContext& context, CZelkManager& link, const DeviceConfigRecord& wanted) {
    const auto differences = DiffConfig(link.DeviceConfig, wanted);
    const bool dryRun = context.Options.Has("dry-run");
    Json changed = Json::array();
    for (const auto& d : differences) {
        changed.push_back(d.Key);
        context.Output.Text(d.Key + ": " + d.Old + " -> " + d.New);
        context.Output.Event(
            {{"event", "difference"}, {"key", d.Key}, {"old", d.Old}, {"new", d.New}});
    }
    Json fields = {{"changed", changed}};
    if (dryRun) {
        fields["dryRun"] = true;
    }
    if (differences.empty()) {
        context.Output.Text("Nothing to change");
        return context.Finish(EXIT_DONE, fields);
    }
    if (dryRun) {
        context.Output.Text("Dry run: nothing sent");
        return context.Finish(EXIT_DONE, fields);
    }
    link.DeviceConfig = wanted;
    context.Prompter.TakeMessages();
    if (!link.SetConfiguration(false)) {
        const std::string reason = context.Prompter.LastMessage();
        return context.Fail(EXIT_FAILED, reason.empty() ? "The configuration was not sent" : reason,
                            fields);
    }
    context.Output.Text("Configuration sent");
    return context.Finish(EXIT_DONE, fields);
}

bool IsReadableFile(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) {
        return false;
    }
    std::ifstream file(path);
    return file.is_open();
}

}  // namespace

int CommandConfigGet(CliContext& context) {
    int status = EXIT_DONE;
    if (!context.TakeAddress(status)) {
        return status;
    }
    auto link = context.MakeLink();
    if (!ReadRecord(context, *link, status)) {
        return status;
    }
    Json config = Json::object();
    for (const auto& key : ConfigKeys()) {
        if (!key.Has(SHOWN)) {
            continue;
        }
        context.Output.Text(std::string(key.Name) + " = " +
                            FormatConfigValue(link->DeviceConfig, key));
        config[key.Name] = ConfigValueJson(link->DeviceConfig, key);
    }
    Json fields = Json::object();
    if (context.Options.Has("ini")) {
        const std::filesystem::path path = std::filesystem::absolute(context.Options.Value("ini"));
        CIni ini(path.string(), CONFIG_FILE_SECTION, 1, path.parent_path());
        DeviceConfigRecord record = link->DeviceConfig;
        ExchangeConfigurationKeys(ini, false, record);
        if (!IsReadableFile(path.string())) {
            return context.Fail(EXIT_FAILED, "cannot write '" + path.string() + "'");
        }
        context.Output.Note("Wrote " + path.string());
        fields["ini"] = path.string();
    }
    fields["config"] = config;
    return context.Finish(EXIT_DONE, fields);
}

int CommandConfigSet(CliContext& context) {
    int status = EXIT_DONE;
    if (!context.TakeAddress(status)) {
        return status;
    }
    // Every assignment is checked before anything is sent.
    std::vector<std::pair<const ConfigKey*, std::string>> assignments;
    for (size_t i = 1; i < context.Options.Arguments.size(); ++i) {
        const std::string& text = context.Options.Arguments[i];
        const size_t eq = text.find('=');
        if (eq == std::string::npos || eq == 0) {
            return context.Fail(EXIT_USAGE, "'" + text + "' is not KEY=VALUE");
        }
        const ConfigKey* key = FindConfigKey(text.substr(0, eq));
        if (key == nullptr) {
            return context.Fail(EXIT_USAGE, "unknown key '" + text.substr(0, eq) + "'");
        }
        DeviceConfigRecord scratch;
        std::string error;
        if (!ParseConfigValue(*key, text.substr(eq + 1), scratch, error)) {
            return context.Fail(EXIT_USAGE, error);
        }
        assignments.emplace_back(key, text.substr(eq + 1));
    }

    auto link = context.MakeLink();
    if (!ReadRecord(context, *link, status)) {
        return status;
    }
    DeviceConfigRecord wanted = link->DeviceConfig;
    for (const auto& [key, value] : assignments) {
        std::string error;
        ParseConfigValue(*key, value, wanted, error);
        if (!CheckReported(*key, link->DeviceConfig, wanted, error)) {
            return context.Fail(EXIT_FAILED, error);
        }
    }
    return SendDifferences(context, *link, wanted);
}

int CommandConfigApply(CliContext& context) {
    int status = EXIT_DONE;
    if (!context.TakeAddress(status)) {
        return status;
    }
    const std::filesystem::path path = std::filesystem::absolute(context.Options.Arguments[1]);
    if (!IsReadableFile(path.string())) {
        return context.Fail(EXIT_USAGE, "cannot read '" + context.Options.Arguments[1] + "'");
    }
    CIni ini(path.string(), CONFIG_FILE_SECTION, 1, path.parent_path());
    if (ini.ReadText("TargetDNSName").empty()) {
        return context.Fail(EXIT_USAGE, "'" + context.Options.Arguments[1] +
                                            "' holds no device configuration (its TargetDNSName "
                                            "is empty); write one with config get --ini");
    }

    auto link = context.MakeLink();
    if (!ReadRecord(context, *link, status)) {
        return status;
    }
    const DeviceConfigRecord& current = link->DeviceConfig;
    DeviceConfigRecord wanted = current;
    ExchangeConfigurationKeys(ini, true, wanted);
    wanted.TargetPassword = StoredPassword(wanted.TargetPassword);
    wanted.Password = StoredPassword(wanted.Password);
    const bool uniqueNameFromList =
        strncasecmp(wanted.UniqueName.c_str(), LIST_PREFIX, LIST_PREFIX_LENGTH) == 0;
    for (const auto& key : ConfigKeys()) {
        if (!key.Has(SETTABLE) ||
            FormatConfigValue(current, key) == FormatConfigValue(wanted, key)) {
            continue;
        }
        if (key.Kind == KeyKind::UniqueName && uniqueNameFromList) {
            continue;  // the list's value is checked once it is taken
        }
        std::string error;
        if (!CheckConfigRange(key, wanted, error)) {
            return context.Fail(EXIT_USAGE, error);
        }
        if (!CheckReported(key, current, wanted, error)) {
            return context.Fail(EXIT_FAILED, error);
        }
    }
    if (uniqueNameFromList) {
        const std::string list = CIni::ResolveFileName(wanted.UniqueName.substr(LIST_PREFIX_LENGTH),
                                                       1, path.parent_path());
        if (context.Options.Has("dry-run")) {
            // A dry run gives no value out of the list.
            context.Output.Note("UniqueName: the next value of " + list);
            wanted.UniqueName = current.UniqueName;
        } else {
            wanted.UniqueName = TakeNextValueFromList(list, context.Prompter);
            std::string error;
            if (!CheckConfigRange(*FindConfigKey("UniqueName"), wanted, error)) {
                return context.Fail(EXIT_USAGE, error);
            }
        }
    }
    return SendDifferences(context, *link, wanted);
}

}  // namespace ostrel::cli
