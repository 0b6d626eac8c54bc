// inventory: one row per appliance of a batch script (or of those discovery
// finds), read side by side, with its drift from a baseline configuration
// file. What is read, compared and how it ends is app::Inventory's; this file
// parses and prints.
#include <algorithm>

#include "app/BatchParallel.h"
#include "app/BatchRun.h"
#include "app/DiscoveryTargets.h"
#include "app/Inventory.h"
#include "cli/CliContext.h"
#include "link/BroadcastDiscovery.h"
#include "link/StatusTexts.h"

namespace ostrel::cli {

namespace {

// Appliances read at once unless --parallel says otherwise.
constexpr int DEFAULT_PARALLEL = 32;

// A row that was not read has no values worth showing, so each identity field becomes JSON null
// rather than an empty string; the text is passed in separately so that one helper serves every
// column.
Json TextOrNull(const app::InventoryRow& row, const std::string& text) {
    return row.Read ? Json(text) : Json(nullptr);
}

// Builds one appliance's JSON entry. An unread row returns early with its error and code text, so
// it never carries a drift object, whatever `compared` says.
Json RowJson(const app::InventoryRow& row, bool compared) {
    Json entry = {{"address", row.Address},
                  {"mac", TextOrNull(row, row.Mac)},
                  {"serial", TextOrNull(row, row.Serial)},
                  {"uniqueName", TextOrNull(row, row.UniqueName)},
                  {"model", TextOrNull(row, row.Model)},
                  {"firmware", TextOrNull(row, row.Firmware)},
                  {"loader", TextOrNull(row, row.Loader)},
                  {"runTime", row.Read ? Json(row.RunTimeSeconds) : Json(nullptr)}};
    if (!row.Read) {
        entry["error"] = row.Error;
        entry["code"] = app::ResultCodeText(row.Code);
        return entry;
    }
    // Without --baseline the "drift" key is left out entirely, so an empty drift object means
    // compared and matching, never "not compared".
    if (compared) {
        Json drift = Json::object();
        for (const auto& key : row.Drift) {
            // Drift entries are keyed by name, so a key that appears twice in Drift keeps only its
            // last baseline/actual pair.
            drift[key.Key] = {{"baseline", key.Baseline}, {"actual", key.Actual}};
        }
        entry["drift"] = drift;
    }
    return entry;
}

// An appliance's row is settled: read, or not read and why.
Json SettledEvent(const app::InventoryRow& row, size_t settled, size_t total) {
    Json event = {{"event", "appliance"},
                  {"address", row.Address},
                  {"read", row.Read},
                  {"settled", settled},
                  {"total", total}};
    if (!row.Read) {
        event["error"] = row.Error;
        event["code"] = app::ResultCodeText(row.Code);
    }
    return event;
}

using Cells = std::vector<std::string>;

// The cells follow PrintTable's header order, with all drift entries joined into the last cell:
// two drifted keys give "A: x -> y; B: p -> q".
Cells RowCells(const app::InventoryRow& row) {
    std::string drift;
    for (const auto& key : row.Drift) {
        drift += (drift.empty() ? "" : "; ") + key.Key + ": " + key.Baseline + " -> " + key.Actual;
    }
    return {row.Address, row.Mac,      row.Serial, row.UniqueName,
            row.Model,   row.Firmware, row.Loader, FormatRunTime(row.RunTimeSeconds),
            drift};
}

// Pads to the column width plus a two-space gap. Text longer than the width gets just the gap,
// because std::min keeps the unsigned subtraction from wrapping. For example, "abc" at width 5
// becomes "abc" followed by four spaces.
std::string Padded(const std::string& text, size_t width) {
    return text + std::string(width - std::min(width, text.size()) + 2, ' ');
}

// The plain-text table: columns as wide as their widest value, the drift
// last; an appliance not read has why after its address.
void PrintTable(CliOutput& output, const std::vector<app::InventoryRow>& rows, bool compared) {
    const Cells header = {"ADDRESS", "MAC",      "SERIAL",
                          "NAME",    "MODEL",    "FIRMWARE",
                          "LOADER",  "RUN TIME", compared ? "DRIFT" : ""};
    // There is one width per header column. An unread row widens only the address column, so its
    // error text, printed unpadded, never stretches later columns.
    std::vector<size_t> widths(header.size(), 0);
    auto widen = [&widths](const Cells& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            widths[i] = std::max(widths[i], cells[i].size());
        }
    };
    widen(header);
    for (const auto& row : rows) {
        widen(row.Read ? RowCells(row) : Cells{row.Address});
    }
    auto line = [&](const Cells& cells) {
        std::string text;
        for (size_t i = 0; i < cells.size(); ++i) {
            // The last cell is not padded, so a line ends with its final value.
            text += i + 1 < cells.size() ? Padded(cells[i], widths[i]) : cells[i];
        }
        // Strips trailing blanks. This matters without a baseline, where the last header is empty
        // and the padding of RUN TIME would otherwise remain. On an all-space line
        // find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        output.Text(text);
    };
    line(header);
    for (const auto& row : rows) {
        if (row.Read) {
            line(RowCells(row));
        } else {
            // The address is padded to the address column, so the reason starts where the MAC
            // column does.
            output.Text(Padded(row.Address, widths[0]) + "not read: " + row.Error);
        }
    }
}

// The appliances to read: the script's lines, or those discovery finds.
// False with the failure already finished and its status in `status`.
bool TakeTargets(CliContext& context, std::vector<app::InventoryTarget>& targets, int& status) {
    if (context.Options.Has("discover")) {
        const DiscoveryResult found =
            DiscoverByBroadcast(context.Transports(), context.Environment.LinkClock,
                                app::DiscoveryTargets(context.Environment.Interfaces.Interfaces()),
                                context.PortNumber, context.Password, app::DISCOVERY_LISTEN_MS);
        // The failure still carries an empty "appliances" array, so JSON output has the same shape
        // as a run that read nothing.
        if (found.NothingSent()) {
            status = context.Fail(app::ResultCode::NoAnswer,
                                  "No probe could be sent (" + found.Errors.back() + ")",
                                  {{"appliances", Json::array()}});
            return false;
        }
        // Partial send failures are only notes; reading goes on with whatever appliances answered.
        for (const auto& error : found.Errors) {
            context.Output.Note("Send failed: " + error);
        }
        targets = app::InventoryTargetsOfDiscovery(found.Devices, context.Password);
        return true;
    }
    // Arguments[0] exists here because CommandInventory has already refused a run with neither a
    // script nor --discover.
    const std::string& scriptPath = context.Options.Arguments[0];
    std::vector<std::string> script;
    if (!context.ReadScript(scriptPath, script, status)) {
        return false;
    }
    targets = app::InventoryTargetsOfScript(script, context.Password);
    return true;
}

}  // namespace

int CommandInventory(CliContext& context) {
    const bool discover = context.Options.Has("discover");
    // Exactly one source is allowed. Both --discover and a script (true == true) is refused, and
    // so is neither (false == false).
    if (discover == !context.Options.Arguments.empty()) {
        return context.Fail(app::ResultCode::Usage,
                            "inventory needs either a SCRIPT or --discover");
    }
    const bool csv = context.Options.Has("csv");
    if (csv && context.Output.IsJson()) {
        return context.Fail(app::ResultCode::Usage, "--csv and --json cannot be used together");
    }
    int parallel = DEFAULT_PARALLEL;
    if (context.Options.Has("parallel") &&
        !app::ParseParallel(context.Options.Value("parallel"), parallel)) {
        return context.Fail(app::ResultCode::Usage, app::ParallelUsage());
    }
    // Checked before any appliance is contacted, so a --parallel the process cannot support is
    // refused up front.
    if (std::string error; !app::AllowOpenFilesForParallel(parallel, error)) {
        return context.Fail(app::ResultCode::Refused, error);
    }
    app::InventoryBaseline baseline;
    const bool compared = context.Options.Has("baseline");
    // The baseline file is read only when --baseline is given, and a file that cannot be read ends
    // the command as BadFile.
    if (std::string error; compared && !baseline.Read(context.Options.Value("baseline"), error)) {
        return context.Fail(app::ResultCode::BadFile, error);
    }
    std::vector<app::InventoryTarget> targets;
    if (int status = EXIT_DONE; !TakeTargets(context, targets, status)) {
        return status;
    }
    // One source port is reserved per reader that can run at once. With parallel 32 and 5 targets
    // that is 5; with no targets it is still 1.
    const int readers = std::min(parallel, std::max(1, static_cast<int>(targets.size())));
    if (int status = EXIT_DONE; !context.ReserveSourcePorts(readers, status)) {
        return status;
    }

    app::InventoryReading reading;
    reading.Port = context.Port;
    reading.Retries = context.Options.Retry;
    reading.Baseline = compared ? &baseline : nullptr;
    // This is a snapshot of the signal counter. StopWanted asks for a stop when any signal arrives
    // after this point, and ignores any counted earlier.
    const int interruptsAtStart = context.Environment.Interrupted.load();
    app::InventoryHooks hooks;
    // Each call builds a fresh link on the context's unit transports. That link lives only for the
    // duration of `work`, so readers never share one.
    hooks.UseLink = [&context](const std::function<void(CZelkManager&)>& work) {
        // With --source-port, at the port of this reader's place among those
        // running at once.
        const auto transports = context.UnitTransports();
        CZelkManager link(*transports, context.Environment.LinkClock, context.Prompter);
        work(link);
    };
    hooks.StopWanted = [&context, interruptsAtStart] {
        return context.Environment.Interrupted.load() != interruptsAtStart;
    };
    // Each settled row produces a JSON event and refreshes the live progress line, for example
    // "Reading appliances: 3 of 10".
    hooks.OnRowSettled = [&context](const app::InventoryRow& row, size_t settled, size_t total) {
        context.Output.Event(SettledEvent(row, settled, total));
        context.Output.Live("Reading appliances: " + std::to_string(settled) + " of " +
                            std::to_string(total));
    };
    const std::vector<app::InventoryRow> rows =
        app::ReadInventory(targets, reading, parallel, hooks);

    // The JSON array is built whatever the output format, because both Fail and Finish receive it
    // in `fields`.
    Json appliances = Json::array();
    for (const auto& row : rows) {
        appliances.push_back(RowJson(row, compared));
    }
    // CSV comes from the app's own header and line functions rather than the table. With no rows,
    // only the header is printed.
    if (csv) {
        context.Output.Text(app::InventoryCsvHeader());
        for (const auto& row : rows) {
            context.Output.Text(app::InventoryCsvLine(row));
        }
    } else if (rows.empty()) {
        context.Output.Text(discover ? "No appliance answered" : "The script names no appliance");
    } else {
        PrintTable(context.Output, rows, compared);
    }
    // InventoryEndOf decides the exit outcome; the unread and drifted counts travel with it either
    // way.
    const app::InventoryEnd end = app::InventoryEndOf(rows);
    const Json fields = {
        {"appliances", appliances}, {"unread", end.Unread}, {"drifted", end.Drifted}};
    if (end.Code != app::ResultCode::Ok) {
        return context.Fail(end.Code, end.Error, fields);
    }
    return context.Finish(EXIT_DONE, fields);
}

}  // namespace ostrel::cli
