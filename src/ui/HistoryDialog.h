#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "app/ChangeHistory.h"

class QLabel;
class QTableWidget;

namespace ostrel {

// The firmware page's "History…": the history lines of one appliance in a
// read-only table, oldest first, one row per change: time, operator,
// command, file, versions, outcome and reason. Without lines the table gives
// way to a text that says so; a file that could not be read, or damaged
// lines passed over, are said below the table.
class CHistoryDialog : public QDialog {
    Q_OBJECT
  public:
    CHistoryDialog(const std::string& address, const std::vector<app::HistoryEntry>& entries,
                   const std::vector<std::string>& notes, QWidget* parent = nullptr);

    // The column headings, in order.
    static QStringList Headings();
    static constexpr const char* EMPTY_TEXT = "No change of this appliance is on record.";

  private:
    QTableWidget* table_;
    QLabel* emptyText_;
    QLabel* notesText_;
};

// Reads the window's history and shows the lines of the appliance at
// `address` (with `mac`, when read) in a CHistoryDialog until it is closed.
void ShowApplianceHistory(const std::string& address, const std::string& mac, QWidget* parent);

}  // namespace ostrel
