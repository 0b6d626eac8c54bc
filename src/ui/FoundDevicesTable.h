#pragma once

#include <QTableWidget>
#include <vector>

#include "link/BroadcastDiscovery.h"

namespace ostrel {

// The appliances the last search found, one row each: address, model,
// firmware version, running image and loader version, as their answers to
// the search said, and the local interface each answer came in on. Rows are in address order (by number, so .9 comes before
// .10). Selecting a row names its appliance; a double click picks it.
class FoundDevicesTable : public QTableWidget {
    Q_OBJECT
  public:
    enum Column { ADDRESS, MODEL, FIRMWARE, IMAGE, LOADER, INTERFACE, COLUMN_COUNT };
    // What the model column says of an appliance that refused the password.
    static constexpr const char* REFUSED_TEXT = "(password refused)";

    explicit FoundDevicesTable(QWidget* parent = nullptr);

    // Replaces the rows with `devices`.
    void ShowDevices(const std::vector<DiscoveredDevice>& devices);
    // Marks the row of `address`, if there is one, without announcing it.
    void MarkAddress(const QString& address);
    QString AddressAt(int row) const;

  signals:
    // The operator moved to the row of `address`.
    void addressSelected(const QString& address);
    // The operator double-clicked the row of `address`.
    void addressPicked(const QString& address);
};

}  // namespace ostrel
