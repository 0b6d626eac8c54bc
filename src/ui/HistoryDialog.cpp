/*
 * Shows one appliance's recorded changes in a read-only, modal dialog. ShowApplianceHistory reads
 * the window's change history, turns its warnings and read error into notes, keeps only the
 * entries that app::ApplianceHistory matches to the address and MAC, and runs CHistoryDialog until
 * it is closed. The dialog fills a seven-column table whose cells follow the order of Headings.
 * Either the table or a centred empty-text label is shown, never both, and the notes appear joined
 * below them.
 */
#include "ui/HistoryDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <iterator>

#include "ui/WindowHistory.h"

namespace ostrel {

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// "V5.2.0.17 → V5.2.0.20", one side alone when the other is unknown.
std::string VersionsText(const app::HistoryEntry& entry) {
    if (entry.VersionBefore.empty() || entry.VersionAfter.empty()) {
        return entry.VersionBefore.empty() ? entry.VersionAfter : entry.VersionBefore;
    }
    return entry.VersionBefore + " \u2192 " + entry.VersionAfter;
}

}  // namespace

QStringList CHistoryDialog::Headings() {
    return {"Time", "Operator", "Command", "File", "Versions", "Outcome", "Reason"};
}

CHistoryDialog::CHistoryDialog(const std::string& address,
                               const std::vector<app::HistoryEntry>& entries,
                               const std::vector<std::string>& notes, QWidget* parent)
    : QDialog(parent) {
    setObjectName("historyDialog");
    setWindowTitle(Text("History of " + address));

    // The column count comes from Headings, so the cells array below must list the same seven
    // values in the same order, or texts land under the wrong heading.
    table_ = new QTableWidget(static_cast<int>(entries.size()), Headings().size(), this);
    table_->setObjectName("historyTable");
    table_->setHorizontalHeaderLabels(Headings());
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
        const app::HistoryEntry& entry = entries[static_cast<size_t>(row)];
        const std::string cells[] = {entry.Time,          entry.Operator, entry.Command, entry.File,
                                     VersionsText(entry), entry.Outcome,  entry.Reason};
        for (int column = 0; column < static_cast<int>(std::size(cells)); ++column) {
            auto* item = new QTableWidgetItem(Text(cells[column]));
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            // The whole text on hovering: a path or a reason may be long.
            item->setToolTip(item->text());
            table_->setItem(row, column, item);
        }
    }
    table_->resizeColumnsToContents();
    // The table and emptyText_ each take stretch 1 in the layout, so whichever of the two is
    // visible fills the dialog's height.
    table_->setVisible(!entries.empty());

    emptyText_ = new QLabel(EMPTY_TEXT, this);
    emptyText_->setObjectName("historyEmptyText");
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setVisible(entries.empty());

    std::string noteText;
    for (const std::string& note : notes) {
        // A separator goes only before notes after the first, so {"a", "b"} becomes "a\nb" with no
        // leading newline.
        noteText += (noteText.empty() ? "" : "\n") + note;
    }
    notesText_ = new QLabel(Text(noteText), this);
    notesText_->setObjectName("historyNotesText");
    // Plain text keeps a warning or error that contains markup from being rendered as rich text.
    notesText_->setTextFormat(Qt::PlainText);
    notesText_->setWordWrap(true);
    notesText_->setVisible(!notes.empty());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName("historyButtons");
    // The Close button emits rejected, so exec returns once it is pressed.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addWidget(emptyText_, 1);
    layout->addWidget(notesText_);
    layout->addWidget(buttons);
    resize(760, 360);
}

void ShowApplianceHistory(const std::string& address, const std::string& mac, QWidget* parent) {
    const app::ChangeHistory::Reading reading = app::ChangeHistory(WindowHistoryPath()).Read();
    std::vector<std::string> notes = reading.Warnings;
    // The read error goes after the warnings, so it shows as the last note line.
    if (!reading.Error.empty()) {
        notes.push_back(reading.Error);
    }
    CHistoryDialog dialog(address, app::ApplianceHistory(reading.Entries, address, mac), notes,
                          parent);
    // exec blocks here, and the dialog on the stack is destroyed once it returns.
    dialog.exec();
}

}  // namespace ostrel
