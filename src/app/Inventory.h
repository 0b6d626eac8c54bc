#pragma once

// The inventory of a fleet: one row per appliance with what it says of
// itself (its addresses, serial number, unique name, model, versions and run
// time), read side by side, and, against a baseline device configuration
// file, the keys whose values differ (drift). The command line's `ostrel
// inventory` prints it; which keys are compared, how a value is shown and
// how the whole inventory ends are decided here.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ResultCode.h"
#include "app/RetryPolicy.h"
#include "link/BroadcastDiscovery.h"
#include "link/DeviceRecords.h"
#include "link/Frame.h"

namespace ostrel {
class CZelkManager;
struct ConfigKey;
}  // namespace ostrel

namespace ostrel::app {

// One appliance to read: its address and the password to log in with.
struct InventoryTarget {
    std::string Address;
    std::string Password;
};

// The appliance lines of a batch script (already read and checked:
// ReadBatchScript), in order. A line's own password is used; a line without
// one uses `password` (the command's password from its usual sources).
std::vector<InventoryTarget> InventoryTargetsOfScript(const std::vector<std::string>& lines,
                                                      const std::string& password);
// The appliances discovery found, each at its own address, with `password`.
std::vector<InventoryTarget> InventoryTargetsOfDiscovery(
    const std::vector<DiscoveredDevice>& devices, const std::string& password);

// A key whose value on the appliance differs from the baseline's, each
// value as it is shown (ShownConfigValue: a password as "(set)" or
// "(empty)", never its digest).
struct DriftedKey {
    std::string Key;
    std::string Baseline;
    std::string Actual;
};

// Keys that belong to one unit and so differ from unit to unit by design:
// its address, unique name, MAC address and serial number. Never compared.
bool IsPerUnitKey(const ConfigKey& key);

// A baseline: a device configuration file (section OstrelCtCommission) read
// with the configuration file's own reader. Compared are the keys the file
// gives, except per-unit keys (IsPerUnitKey) and keys given as value lists
// (a unique name "file@LIST", whose value differs per unit). A key the file
// does not hold is not part of the baseline.
class InventoryBaseline {
  public:
    // Reads the file. False with `error` ("cannot read 'x.ini'", the reason
    // the file is not text, or that it gives no key to compare).
    bool Read(const std::filesystem::path& path, std::string& error);

    // The keys compared, in catalogue order.
    const std::vector<const ConfigKey*>& Keys() const { return keys_; }

    // The compared keys whose values in `actual` (a record as read from an
    // appliance) differ from the baseline's, both as a read leaves them
    // (ValueAsRead: an empty URL is the dotted TargetIP). Passwords are
    // compared as the appliance keeps them (digests; the file may hold
    // either). A setting
    // the appliance does not report (IsReported) cannot be compared and is
    // left out.
    std::vector<DriftedKey> DriftOf(const DeviceConfigRecord& actual) const;

  private:
    DeviceConfigRecord record_;
    std::vector<const ConfigKey*> keys_;
};

// One row of the inventory.
struct InventoryRow {
    std::string Address;
    // The appliance was logged in to and its configuration record read; the
    // fields below are known only then.
    bool Read = false;
    std::string Mac;  // "00-1B-7A-01-02-03"
    std::string Serial;
    std::string UniqueName;
    std::string Model;
    std::string Firmware;
    std::string Loader;
    uint32_t RunTimeSeconds = 0;
    // Against a baseline: the keys that differ (none when it matches).
    std::vector<DriftedKey> Drift;
    // Not read: why ("Invalid password", "Failed To Connect To Ostrel
    // device", ...) and its stable code.
    std::string Error;
    ResultCode Code = ResultCode::Ok;
};

// How each appliance is read.
struct InventoryReading {
    std::string Port = MANAGEMENT_PORT;
    // How logins and reads are tried (--retries, --timeout).
    RetryPolicy Retries;
    // Compared against when set.
    const InventoryBaseline* Baseline = nullptr;
};

// Reads one appliance on `link`: a reading session's login (the password in
// its device form), then its configuration record, each tried as the
// policy says; then the drift against the baseline.
InventoryRow ReadInventoryRow(CZelkManager& link, const InventoryTarget& target,
                              const InventoryReading& reading);

// What reading the fleet asks of its front.
struct InventoryHooks {
    // Runs `work` on a link of its own for one appliance, made on the thread
    // that reads it and closed when `work` returns.
    std::function<void(const std::function<void(CZelkManager&)>& work)> UseLink;
    // True once no further appliance may be started (Ctrl+C); those not
    // started end unread, cancelled.
    std::function<bool()> StopWanted;
    // Told as each appliance's row is settled (read, not read or cancelled),
    // with how many of the `total` are settled now: one call at a time, on
    // the thread that read it.
    std::function<void(const InventoryRow& row, size_t settled, size_t total)> OnRowSettled;
};

// Reads every target, up to `parallel` (1 to MOST_PARALLEL_UNITS) at once,
// each on a link of its own. One row per target, in the targets' order.
std::vector<InventoryRow> ReadInventory(const std::vector<InventoryTarget>& targets,
                                        const InventoryReading& reading, int parallel,
                                        const InventoryHooks& hooks);

// How an inventory ends: Ok; the code of the first appliance that could not
// be read (exit status 1), its error naming how many were not; else Drift
// when any appliance differs from the baseline (exit status 3).
struct InventoryEnd {
    ResultCode Code = ResultCode::Ok;
    std::string Error;
    int Unread = 0;
    int Drifted = 0;
};
InventoryEnd InventoryEndOf(const std::vector<InventoryRow>& rows);

// The rows as CSV (RFC 4180): a header line, then one line per row. A field
// holding a comma, a quote or a line break is quoted, its quotes doubled;
// the drift column lists the keys that differ, separated by blanks. A field
// that a spreadsheet would take for a formula (it begins with =, +, -, @, a
// tab or a carriage return: an appliance names itself) gets a leading
// apostrophe, so opening the file runs nothing. Other bytes are written as
// they are; nothing here throws on text.
std::string InventoryCsvHeader();
std::string InventoryCsvLine(const InventoryRow& row);
// One CSV field as written.
std::string CsvField(const std::string& text);

}  // namespace ostrel::app
