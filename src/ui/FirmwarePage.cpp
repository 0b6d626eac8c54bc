#include "ui/FirmwarePage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ChangeRecord.h"
#include "app/DeviceSession.h"
#include "app/UpgradeRun.h"
#include "link/ModelName.h"
#include "link/StatusTexts.h"
#include "link/ZelkManager.h"
#include "platform/MacAddressText.h"
#include "ui/FirmwareUpload.h"
#include "ui/HistoryDialog.h"
#include "ui/HyperLink.h"
#include "ui/LinkWaits.h"
#include "ui/PageActivation.h"
#include "ui/WindowHistory.h"

namespace ostrel {

CFirmwarePage::CFirmwarePage(PageNavigator& navigator, SheetLink& link)
    : SheetPage(navigator, link, "firmwarePage") {
    BuildControls();
    supportLink_->SetLinkText("Marquenton Tavrolin(tm)");
    supportLink_->SetUrl(SUPPORT_URL, true);
    autoRestartCheck_->setChecked(true);
    autoRestartCheck_->setEnabled(false);
}

bool CFirmwarePage::OnSetActive() {
    // Refused while blocked, or (blocking) when the login fails; the page
    // reads no data there: its own reading may fail without refusing.
    if (!ActivateWithReads(*this, {})) {
        return false;
    }
    // Placeholders for an appliance whose application does not answer
    // configuration requests (RefreshDeviceInfo then changes nothing).
    currentVersionText_ = "Unknown - the application may be corrupt";
    runTimeText_ = "-";
    ShowDeviceInfo();
    RefreshDeviceInfo();
    SetConnectionLink();
    UpdateHistoryButton();
    return true;
}

bool CFirmwarePage::RefreshDeviceInfo() {
    CZelkManager& link = Manager();
    if (!link.GetConfiguration()) {
        return false;
    }
    currentVersionText_ = QString::fromStdString(link.DeviceConfig.ConfigVersion);
    deviceModelText_ = QString::fromStdString(ShortModelName(link.ModelName));
    runTimeText_ = QString::fromStdString(FormatRunTime(link.DeviceConfig.RunTime));
    SetConnectionLink();
    ShowDeviceInfo();
    return true;
}

void CFirmwarePage::OnRestartDevice() {
    app::DeviceSession session(Manager(), false);
    SetStatusLine("Restarting device...");
    const std::string target = WaitTarget(Manager().DeviceAddress());
    LinkScope busy(Waits(), ReadWait("Connecting to " + target + "…"));
    if (!session.Refresh()) {
        SetStatusLine("Lost contact with device");
        UpdateHistoryButton();
        return;
    }
    // The record as the page last read it names the appliance in the history.
    const DeviceConfigRecord before = Manager().DeviceConfig;
    const std::string address = Manager().DeviceAddress();
    const bool requested = session.RequestRestart();
    if (requested) {
        SetStatusLine("Restart command sent to device");
    }
    busy.Next(RestartWait(target, app::DeviceSession::RESTART_WAIT_MS));
    const bool back = session.WaitUntilBack();
    RecordWindowChange(GetPrompter(), app::DeviceChangeHistoryEntry(
                                          app::RESTART_COMMAND, address, before, requested && back,
                                          !requested ? "the restart was not acknowledged"
                                          : back     ? "the appliance answers again"
                                                     : "no answer after restart"));
    UpdateHistoryButton();
    if (!back) {
        return;
    }
    RefreshDeviceInfo();
    SetStatusLine("Device has restarted");
}

void CFirmwarePage::OnUpgrade() {
    CZelkManager& link = Manager();
    app::DeviceSession session(link, false);
    // The link is held for the whole upgrade: the programming worker owns it
    // while the dialog is open.
    const std::string target = WaitTarget(link.DeviceAddress());
    LinkScope busy(Waits(), ReadWait("Connecting to " + target + "…"));
    if (!session.Refresh()) {
        return;
    }
    const bool autoRestart = autoRestartCheck_->isChecked();
    const bool upgraded = RunUpgradeDialog(link, autoRestart, this, [&] {
        busy.Next(RestartWait(target, app::AFTER_UPGRADE_WAIT_MS));
    });
    // The worker has ended (the dialog waits for it); the appliance may run
    // new firmware now. After a restart into it the dialog has waited for
    // the appliance to answer again, for as long as a restart can take, to
    // confirm its version.
    if (!(upgraded && autoRestart)) {
        session.Refresh();
    }
    RefreshDeviceInfo();
    UpdateHistoryButton();
}

void CFirmwarePage::OnHistory() {
    CZelkManager& link = Manager();
    const MacAddress& mac = link.DeviceConfig.MACAddress;
    ShowApplianceHistory(link.DeviceAddress(), mac == MacAddress{} ? "" : FormatMacAddress(mac),
                         this);
}

void CFirmwarePage::UpdateHistoryButton() {
    historyButton_->setEnabled(Manager().IsConnected());
}

void CFirmwarePage::ShowDeviceInfo() {
    currentVersionEdit_->setText(currentVersionText_);
    deviceModelEdit_->setText(deviceModelText_);
    runTimeEdit_->setText(runTimeText_);
}

void CFirmwarePage::SetStatusLine(const char* text) {
    statusLine_->setText(text);
    statusLine_->repaint();
}

void CFirmwarePage::SetConnectionLink() {
    CZelkManager& link = Manager();
    connectionLink_->SetAddress(QString::asprintf("%s:%u", link.DeviceAddress().c_str(),
                                                  unsigned{link.DeviceConfig.WebserverPort}));
}

}  // namespace ostrel
