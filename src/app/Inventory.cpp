/*
 * Reads each appliance's identity and settings for an inventory and compares the settings with a
 * baseline file. Targets come from batch script lines or from discovery. ReadInventory gives them
 * to worker threads that each claim the next index, read one row through a link the hooks lend,
 * and report the row under a lock as it settles. InventoryBaseline::Read keeps only the keys a
 * baseline file sets, apart from per-unit ones, and DriftOf compares just those. InventoryEndOf
 * turns the rows into one result code and message, and the CSV helpers write the rows out.
 */
#include "app/Inventory.h"

#include <strings.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/BatchParallel.h"
#include "app/ConfigChange.h"
#include "app/DeviceSession.h"
#include "app/ResultCodeOf.h"
#include "config/ConfigFields.h"
#include "config/Ini.h"
#include "link/Sha.h"
#include "link/ZelkManager.h"
#include "platform/MacAddressText.h"
#include "platform/TextDecoding.h"
#include "programming/BatchScript.h"

namespace ostrel::app {

namespace {

using R = DeviceConfigRecord;

// What a password that differs from the baseline's shows when both are
// set: its value is never shown, but the row must not read "(set)" twice.
constexpr const char* OTHER_PASSWORD = "(another)";
// The error of a row skipped because a stop was wanted.
constexpr const char* INTERRUPTED = "Interrupted before it was read";

// ReadText's answer for a key the file does not hold: no value read from a
// line of an INI file can hold a line break.
constexpr const char* NO_SUCH_KEY = "\n";

// Rethrows to recover the type: a std::exception gives its decoded what(), anything else a plain
// text.
std::string ExceptionText(std::exception_ptr caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const std::exception& error) {
        return "Unexpected error: " + DecodeExternalText(error.what());
    } catch (...) {
    }
    return "Unexpected error";
}

// A folder or a file that cannot be opened fails here with a plain reason, before CIni reads it.
bool IsReadableFile(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored) && std::ifstream(path).is_open();
}

// Digests are compared in any letter case, as the appliance may report them.
bool SameValue(const ConfigKey& key, const std::string& a, const std::string& b) {
    return key.Kind == KeyKind::Password ? strcasecmp(a.c_str(), b.c_str()) == 0 : a == b;
}

// These characters would split or end a CSV field, so a field holding one is quoted.
bool NeedsQuotes(const std::string& text) {
    return text.find_first_of(",\"\r\n") != std::string::npos;
}

}  // namespace

// Only appliance lines make targets; a line's own password wins over the default one.
std::vector<InventoryTarget> InventoryTargetsOfScript(const std::vector<std::string>& lines,
                                                      const std::string& password) {
    std::vector<InventoryTarget> targets;
    for (const auto& text : lines) {
        const BatchLine line = ParseBatchLine(text);
        if (line.IsAppliance) {
            targets.push_back({line.Address, line.Password.empty() ? password : line.Password});
        }
    }
    return targets;
}

std::vector<InventoryTarget> InventoryTargetsOfDiscovery(
    const std::vector<DiscoveredDevice>& devices, const std::string& password) {
    std::vector<InventoryTarget> targets;
    for (const auto& device : devices) {
        targets.push_back({device.Address, password});
    }
    return targets;
}

// Values that differ on every unit by nature; comparing them would report every appliance as
// drifted.
bool IsPerUnitKey(const ConfigKey& key) {
    return key.Field == ConfigKeyField{&R::BoardIP} || key.Kind == KeyKind::UniqueName ||
           key.Kind == KeyKind::Mac || key.Field == ConfigKeyField{&R::SerialNumber};
}

bool InventoryBaseline::Read(const std::filesystem::path& path, std::string& error) {
    // Cleared first, so a failed read leaves no keys from an earlier baseline.
    keys_.clear();
    record_ = {};
    if (!IsReadableFile(path)) {
        error = "cannot read '" + path.string() + "'";
        return false;
    }
    CIni ini(path.string(), CONFIG_FILE_SECTION, 1, path.parent_path());
    ExchangeConfigurationKeys(ini, true, record_);
    // A file that is not text fails with CIni's own reason.
    if (!ini.NotTextReason().empty()) {
        error = ini.NotTextReason();
        return false;
    }
    // Passwords are kept as the appliance keeps them.
    record_.Password = StoredPassword(record_.Password);
    record_.TargetPassword = StoredPassword(record_.TargetPassword);
    for (const auto& key : ConfigKeys()) {
        if (!key.Has(IN_FILE) || IsPerUnitKey(key)) {
            continue;
        }
        // The sentinel tells a missing key from one set to an empty value, which is still
        // compared.
        const std::string value = ini.ReadText(key.Name, NO_SUCH_KEY);
        if (value == NO_SUCH_KEY) {
            continue;
        }
        // Only a unique name is taken from a value list; per unit, so
        // already left out, but a list never stands for one value.
        if (key.Kind == KeyKind::UniqueName && NamesValueList(value)) {
            continue;
        }
        keys_.push_back(&key);
    }
    // A baseline that compares nothing would pass every appliance, so it is refused.
    if (keys_.empty()) {
        error = std::string("'")
                    .append(path.string())
                    .append("' gives none of the keys an inventory compares (section [")
                    .append(CONFIG_FILE_SECTION)
                    .append("]; write one with config get --ini)");
        return false;
    }
    return true;
}

std::vector<DriftedKey> InventoryBaseline::DriftOf(const DeviceConfigRecord& actual) const {
    std::vector<DriftedKey> drift;
    for (const ConfigKey* key : keys_) {
        const std::string baseline = ValueAsRead(record_, *key);
        const std::string value = ValueAsRead(actual, *key);
        // Keys this appliance does not report are skipped rather than shown as drift.
        if (!IsReported(*key, actual) || SameValue(*key, baseline, value)) {
            continue;
        }
        DriftedKey drifted{key->Name, baseline, value};
        if (key->Kind == KeyKind::Password) {
            drifted.Baseline = ShownConfigValue(record_, *key, false);
            drifted.Actual = ShownConfigValue(actual, *key, false);
            // Both sides can show the same text, such as both set, so the actual side reads
            // "(another)" instead.
            if (drifted.Actual == drifted.Baseline) {
                drifted.Actual = OTHER_PASSWORD;
            }
        }
        drift.push_back(std::move(drifted));
    }
    return drift;
}

InventoryRow ReadInventoryRow(CZelkManager& link, const InventoryTarget& target,
                              const InventoryReading& reading) {
    InventoryRow row;
    row.Address = target.Address;
    // Logs in through a reading session with the caller's retry count; a failed login gives a row
    // with Read false and the session's reason and code.
    DeviceSession session(link, true, SessionUse::Reading, reading.Retries);
    if (!session.LogIn(target.Address, reading.Port, target.Password)) {
        row.Error = session.Failure();
        row.Code = session.FailureCode();
        return row;
    }
    ConfigChange change(link);
    if (const ConfigResult read = session.ReadConfiguration(change); !read.Ok()) {
        // A login again that failed for good says more than the read.
        row.Error = session.FailureCode() != ResultCode::Ok ? session.Failure() : read.Reason;
        row.Code = session.FailureCode() != ResultCode::Ok ? session.FailureCode() : CodeOf(read);
        return row;
    }
    const DeviceConfigRecord& record = change.Current();
    // Set only after a successful read; an unread row keeps its identity fields empty, and its
    // runTime CSV field stays blank.
    row.Read = true;
    row.Mac = FormatMacAddress(record.MACAddress);
    row.Serial = record.SerialNumber;
    row.UniqueName = record.UniqueName;
    row.Model = link.ModelName;
    row.Firmware = link.FirmwareVersion;
    row.Loader = link.LoaderVersion;
    row.RunTimeSeconds = record.RunTime;
    if (reading.Baseline != nullptr) {
        row.Drift = reading.Baseline->DriftOf(record);
    }
    return row;
}

std::vector<InventoryRow> ReadInventory(const std::vector<InventoryTarget>& targets,
                                        const InventoryReading& reading, int parallel,
                                        const InventoryHooks& hooks) {
    // Rows are made in advance and each index is written by one worker only, so the result keeps
    // the targets' order whatever order they finish in.
    std::vector<InventoryRow> rows(targets.size());
    std::atomic<size_t> next{0};
    std::mutex settling;
    size_t settled = 0;
    // The count goes up under the lock, so the hook sees 1, 2 … N in turn. A hook that throws
    // neither stops the worker nor leaves the count short.
    auto settle = [&](const InventoryRow& row) {
        std::lock_guard lock(settling);
        ++settled;
        try {
            if (hooks.OnRowSettled) {
                hooks.OnRowSettled(row, settled, rows.size());
            }
        } catch (...) {
            // A report that failed to go out leaves the reading as it is.
        }
    };
    auto work = [&] {
        for (;;) {
            const size_t index = next.fetch_add(1);
            if (index >= targets.size()) {
                return;
            }
            InventoryRow& row = rows[index];
            // Checked before each target, so after a stop every remaining target still gets a
            // Cancelled row and is settled.
            if (hooks.StopWanted && hooks.StopWanted()) {
                row.Address = targets[index].Address;
                row.Error = INTERRUPTED;
                row.Code = ResultCode::Cancelled;
            } else {
                try {
                    hooks.UseLink([&](CZelkManager& link) {
                        row = ReadInventoryRow(link, targets[index], reading);
                    });
                } catch (...) {
                    // Reset first, so no half-filled fields from the failed read remain.
                    row = {};
                    row.Address = targets[index].Address;
                    row.Error = ExceptionText(std::current_exception());
                    row.Code = ResultCode::Internal;
                }
            }
            settle(row);
        }
    };
    // Never more threads than targets: 3 targets with parallel 8 give 3 threads, and no targets
    // give none.
    const size_t threads =
        std::min(targets.size(), static_cast<size_t>(std::clamp(parallel, 1, MOST_PARALLEL_UNITS)));
    std::vector<std::thread> workers;
    workers.reserve(threads);
    try {
        for (size_t i = 0; i < threads; ++i) {
            workers.emplace_back(work);
        }
    } catch (...) {
        // No further thread could be started; those running read the rest.
        if (workers.empty()) {
            work();
        }
    }
    for (auto& worker : workers) {
        worker.join();
    }
    return rows;
}

// Unread rows win over drift, and the code comes from the first unread row in target order.
InventoryEnd InventoryEndOf(const std::vector<InventoryRow>& rows) {
    InventoryEnd end;
    const InventoryRow* firstUnread = nullptr;
    for (const auto& row : rows) {
        if (!row.Read) {
            ++end.Unread;
            if (firstUnread == nullptr) {
                firstUnread = &row;
            }
        } else if (!row.Drift.empty()) {
            ++end.Drifted;
        }
    }
    if (firstUnread != nullptr) {
        end.Code = firstUnread->Code;
        // An appliance that could not be read fails the inventory (exit
        // status 1), whatever the reason was.
        if (end.Code == ResultCode::Ok || ExitStatusOf(end.Code) != 1) {
            end.Code = ResultCode::Internal;
        }
        end.Error = std::to_string(end.Unread) + " of " + std::to_string(rows.size()) +
                    " appliance(s) could not be read; " + firstUnread->Address + ": " +
                    firstUnread->Error;
        return end;
    }
    // Reached only when every row was read.
    if (end.Drifted > 0) {
        end.Code = ResultCode::Drift;
        end.Error = std::to_string(end.Drifted) + " of " + std::to_string(rows.size()) +
                    " appliance(s) differ from the baseline";
    }
    return end;
}

std::string CsvField(const std::string& raw) {
    // A leading =, +, -, @, tab or CR gets a quote mark so spreadsheets do not take the field as a
    // formula: "-5" is written '-5.
    const bool formula =
        !raw.empty() && std::string_view("=+-@\t\r").find(raw.front()) != std::string_view::npos;
    const std::string text = formula ? "'" + raw : raw;
    if (!NeedsQuotes(text)) {
        return text;
    }
    std::string field = "\"";
    // Quote characters are doubled inside the field: a"b becomes "a""b".
    for (const char c : text) {
        field += c;
        if (c == '"') {
            field += '"';
        }
    }
    return field + "\"";
}

std::string InventoryCsvHeader() {
    return "address,mac,serial,uniqueName,model,firmware,loader,runTime,drift,error";
}

std::string InventoryCsvLine(const InventoryRow& row) {
    std::string drift;
    for (const auto& key : row.Drift) {
        // Drifted key names share one field, separated by spaces.
        drift += (drift.empty() ? "" : " ") + key.Key;
    }
    const std::vector<std::string> fields = {
        row.Address, row.Mac,
        row.Serial,  row.UniqueName,
        row.Model,   row.Firmware,
        row.Loader,  row.Read ? std::to_string(row.RunTimeSeconds) : std::string(),
        drift,       row.Error};
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += CsvField(fields[i]);
    }
    return line;
}

}  // namespace ostrel::app
