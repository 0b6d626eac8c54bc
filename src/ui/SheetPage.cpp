/*
 * Base of the sheet's pages: holds the navigator and the shared link, emits modifiedChanged on
 * real changes, re-aligns value columns when shown, and records an applied configuration change in
 * the window history before reporting it.
 */
#include "ui/SheetPage.h"

#include "app/ChangeRecord.h"
#include "app/ConfigChange.h"
#include "link/ZelkManager.h"
#include "platform/Prompter.h"
#include "ui/SheetLink.h"
#include "ui/WindowHistory.h"

namespace ostrel {

SheetPage::SheetPage(PageNavigator& navigator, SheetLink& link, const char* objectName)
    : navigator_(navigator), link_(link) {
    setObjectName(objectName);
}

void SheetPage::SetModified(bool modified) {
    // Setting the same value again emits nothing.
    if (modified_ != modified) {
        modified_ = modified;
        emit modifiedChanged();
    }
}

void SheetPage::SetValueColumns(std::vector<std::vector<LabelledValue>> columns) {
    valueColumns_ = std::move(columns);
}

void SheetPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    for (const auto& column : valueColumns_) {
        // Aligned on every show, since the columns are only laid out once the page is visible.
        AlignValueColumn(this, column);
    }
}

CZelkManager& SheetPage::Manager() {
    return link_.Manager();
}

Prompter& SheetPage::GetPrompter() {
    return link_.GetPrompter();
}

LinkWaits& SheetPage::Waits() {
    return link_.Waits();
}

// Here the status text is discarded.
void SheetPage::SetStatus(const QString& /*text*/) {}

void SheetPage::EndAppliedChange(const std::string& address, const DeviceConfigRecord& before,
                                 const DeviceConfigRecord& sent, bool reloaded) {
    std::vector<const ConfigKey*> notTaken;
    // Keys not taken are compared only when the configuration was reloaded after the change;
    // otherwise the list stays empty.
    if (reloaded) {
        notTaken = KeysNotTaken(before, sent, Manager().DeviceConfig);
    }
    RecordWindowChange(GetPrompter(), app::ConfigHistoryEntry(
                                          app::CONFIG_SET_COMMAND, address, before, sent,
                                          app::AppliedWithRestart(true, "", reloaded, notTaken)));
    // The warning follows the history entry and replaces the success status.
    if (!notTaken.empty()) {
        SetStatus("Some changes were not taken by the Ostrel device");
        GetPrompter().ShowMessage(NotTakenText(notTaken, true), "Configuration update",
                                  MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    SetStatus("Changes have been applied");
}

}  // namespace ostrel
