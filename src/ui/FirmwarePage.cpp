#include "ui/FirmwarePage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "link/ModelName.h"
#include "link/StatusTexts.h"
#include "link/ZelkManager.h"
#include "ui/FirmwareUpload.h"
#include "ui/HyperLink.h"
#include "ui/LinkWaits.h"
#include "ui/PageActivation.h"

namespace ostrel {

namespace {
constexpr uint32_t LOGIN_TIMEOUT_MS = 2000;
constexpr uint32_t RESTART_LOGIN_TIMEOUT_MS = 90000;
}  // namespace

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
    CZelkManager& link = Manager();
    SetStatusLine("Restarting device...");
    const std::string target = WaitTarget(link.DeviceAddress);
    LinkScope busy(Waits(), ReadWait("Connecting to " + target + "…"));
    if (!link.Reconnect(LOGIN_TIMEOUT_MS)) {
        SetStatusLine("Lost contact with device");
        return;
    }
    if (link.Restart(true)) {
        SetStatusLine("Restart command sent to device");
    }
    busy.Next(RestartWait(target, RESTART_LOGIN_TIMEOUT_MS));
    if (!link.WaitAndReconnect(RESTART_LOGIN_TIMEOUT_MS)) {
        return;
    }
    RefreshDeviceInfo();
    SetStatusLine("Device has restarted");
}

void CFirmwarePage::OnUpgrade() {
    CZelkManager& link = Manager();
    // The link is held for the whole upgrade: the programming worker owns it
    // while the dialog is open.
    const std::string target = WaitTarget(link.DeviceAddress);
    LinkScope busy(Waits(), ReadWait("Connecting to " + target + "…"));
    if (!link.Reconnect(LOGIN_TIMEOUT_MS)) {
        return;
    }
    const bool autoRestart = autoRestartCheck_->isChecked();
    const bool upgraded = RunUpgradeDialog(link, autoRestart, this);
    // The worker has ended (the dialog waits for it); the appliance may run
    // new firmware now. After a restart into it the appliance may still be
    // on its way back (the worker's own wait may have ended on a lossy
    // link): keep logging in for as long as a restart can take.
    if (upgraded && autoRestart) {
        busy.Next(RestartWait(target, CZelkManager::LONGEST_RESTART_MS));
        link.Reconnect(CZelkManager::LONGEST_RESTART_MS);
    } else {
        link.Reconnect(LOGIN_TIMEOUT_MS);
    }
    RefreshDeviceInfo();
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
    connectionLink_->SetAddress(QString::asprintf("%s:%u", link.DeviceAddress.c_str(),
                                                  unsigned{link.DeviceConfig.WebserverPort}));
}

}  // namespace ostrel
