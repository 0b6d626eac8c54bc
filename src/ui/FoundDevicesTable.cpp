/*
 * Fills and reads a read-only table of found appliances, one selectable row at a time. ShowDevices
 * copies the list, sorts it by address and rebuilds every row with signals blocked. MarkAddress
 * moves the current row silently in the same way. The operator's moves and double clicks become
 * address signals, read back from the address column through AddressAt.
 */
#include "ui/FoundDevicesTable.h"

#include <QHeaderView>
#include <algorithm>

#include "platform/DottedDecimal.h"

namespace ostrel {

namespace {

// The flags leave out Qt::ItemIsEditable, so no cell can be typed into.
QTableWidgetItem* MakeItem(const std::string& text) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// Addresses in numeric order; anything that is no dotted address after them,
// in text order.
bool AddressBefore(const DiscoveredDevice& a, const DiscoveredDevice& b) {
    uint32_t left = 0;
    uint32_t right = 0;
    const bool leftDotted = ParseIpv4(a.Address, left);
    const bool rightDotted = ParseIpv4(b.Address, right);
    if (leftDotted != rightDotted) {
        return leftDotted;
    }
    return leftDotted ? left < right : a.Address < b.Address;
}

}  // namespace

FoundDevicesTable::FoundDevicesTable(QWidget* parent) : QTableWidget(0, COLUMN_COUNT, parent) {
    setHorizontalHeaderLabels(
        {"Address", "Model", "Firmware", "Running image", "Loader", "Interface"});
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control instead of walking its cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every column as wide as its texts; the model takes what is left.
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(MODEL, QHeaderView::Stretch);
    horizontalHeader()->setHighlightSections(false);

    // Row -1 means no current cell, and no address is announced for it.
    connect(this, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0) {
            emit addressSelected(AddressAt(row));
        }
    });
    connect(this, &QTableWidget::cellDoubleClicked, this,
            [this](int row) { emit addressPicked(AddressAt(row)); });
}

void FoundDevicesTable::ShowDevices(const std::vector<DiscoveredDevice>& devices) {
    std::vector<DiscoveredDevice> rows = devices;
    // A stable sort keeps the search's order among rows with equal addresses.
    std::stable_sort(rows.begin(), rows.end(), AddressBefore);
    // The blocker keeps the clear and refill from emitting currentCellChanged, so a rebuild
    // announces no selection.
    const QSignalBlocker quiet(this);
    clearContents();
    setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < rowCount(); ++row) {
        const DiscoveredDevice& device = rows[static_cast<size_t>(row)];
        setItem(row, ADDRESS, MakeItem(device.Address));
        setItem(row, MODEL, MakeItem(device.Refused ? REFUSED_TEXT : device.ModelName));
        setItem(row, FIRMWARE, MakeItem(device.FirmwareVersion));
        setItem(row, IMAGE, MakeItem(device.RunningImage));
        setItem(row, LOADER, MakeItem(device.LoaderVersion));
        setItem(row, INTERFACE, MakeItem(device.Interface));
    }
}

void FoundDevicesTable::MarkAddress(const QString& address) {
    const QSignalBlocker quiet(this);
    for (int row = 0; row < rowCount(); ++row) {
        if (AddressAt(row) == address) {
            setCurrentCell(row, ADDRESS);
            return;
        }
    }
    // With no matching row, the current cell is cleared; the blocker keeps this silent too.
    setCurrentCell(-1, -1);
}

QString FoundDevicesTable::AddressAt(int row) const {
    const QTableWidgetItem* cell = item(row, ADDRESS);
    // A row without an address item yields an empty QString.
    return cell != nullptr ? cell->text() : QString();
}

}  // namespace ostrel
