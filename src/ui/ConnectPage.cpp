#include "ui/ConnectPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>
#include <cctype>

#include "app/AddressInput.h"
#include "app/BatchGuard.h"
#include "app/DeviceSession.h"
#include "link/Sha.h"
#include "link/ZelkManager.h"
#include "platform/NetworkInterfaces.h"
#include "platform/Prompter.h"
#include "ui/BatchProgDlg.h"
#include "ui/DeviceTextField.h"
#include "ui/FoundDevicesTable.h"
#include "ui/HyperLink.h"
#include "ui/LinkWaits.h"
#include "ui/OperatorSettings.h"
#include "ui/PageNavigator.h"
#include "ui/RememberedChoices.h"
#include "ui/SheetLink.h"
#include "ui/VersionText.h"

namespace ostrel {

namespace {

constexpr const char* LIMITED_BROADCAST = "255.255.255.255";

constexpr const char* RECOVERY_QUESTION_CAPTION = "Device recovery options";
constexpr const char* RECOVERY_QUESTION =
    "If the network configuration of your Ostrel device prevents you communicating with it or "
    "you \ndo not know the password you may need to reset the device to its factory default "
    "configuration.\n\nIf your device does not have a reset button or you cannot physically "
    "access the device you can\nsend a 'Set Factory Defaults' broadcast message over your "
    "network. \n\nPlease note that this will affect ALL Ostrel devices on your local network so "
    "it may be preferable\nto connect the device directly to an Ethernet port on your "
    "computer.\n\nThe default network configuration is to use DHCP which will fail over to IP "
    "address 192.168.0.98\n\nDo you wish to send 'Set Factory Defaults' to your network?\n";
constexpr const char* RECOVERY_SENT_CAPTION = "Device recovery attempted";
constexpr const char* RECOVERY_FAILED_CAPTION = "Device recovery failed";
constexpr const char* SEARCH_FAILED_CAPTION = "Search failed";
constexpr const char* RECOVERY_SENT =
    "'Set Factory Defaults' message has been broadcast.\n\nClick 'Search' to find your device "
    "once it has restarted";

std::string WithReason(const std::string& text, const std::string& reason) {
    return reason.empty() ? text : text + "\n\n" + reason;
}

// The remembered addresses, most recent first: only those that name an
// appliance, each once, at most RECENT_ADDRESS_LIMIT.
QStringList RecentAddresses(QSettings& settings) {
    QStringList recent;
    for (const QString& address : settings.value(settings_key::RECENT_ADDRESSES).toStringList()) {
        if (recent.size() < CZelkConnectPage::RECENT_ADDRESS_LIMIT &&
            IsApplianceAddress(address.toStdString()) && !recent.contains(address)) {
            recent << address;
        }
    }
    return recent;
}

std::string Trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

}  // namespace

CZelkConnectPage::CZelkConnectPage(PageNavigator& navigator, SheetLink& link)
    : SheetPage(navigator, link, "connectPage") {
    BuildControls();
    const QString version = VersionText();
    if (!version.isEmpty()) {
        titleLabel_->setText(version);
    }
    homeLink_->SetUrl(HOME_PAGE_URL, true);
    helpLink_->SetUrl(QUICK_START_URL, true);
    SkipIfInstalled = RememberedSkipIfInstalled();
    LoadRemembered();
    UpdateData(false);
    RememberSkipIfInstalled(skipInstalledCheck_);
    SetTabOrder();
}

// The operator starts by naming the appliance.
void CZelkConnectPage::showEvent(QShowEvent* event) {
    SheetPage::showEvent(event);
    if (!focusPlaced_) {
        focusPlaced_ = true;
        addressCombo_->setFocus(Qt::OtherFocusReason);
    }
}

void CZelkConnectPage::LoadRemembered() {
    const auto settings = OpenOperatorSettings();
    const QString port = settings->value(settings_key::PORT).toString().trimmed();
    if (!port.isEmpty()) {
        Port = port.toStdString();
    }
    const QStringList recent = RecentAddresses(*settings);
    for (const QString& address : recent) {
        AddAddressSorted(address);
    }
    if (!recent.isEmpty()) {
        Address = recent.front().toStdString();
    }
}

void CZelkConnectPage::RememberConnection() {
    const CZelkManager& link = Manager();
    // Only an address that answered a login with its identity.
    if (link.ModelName.empty() || link.DeviceAddress() == LIMITED_BROADCAST ||
        !IsCompleteIpv4(link.DeviceAddress())) {
        return;
    }
    const auto settings = OpenOperatorSettings();
    const QString address = QString::fromStdString(link.DeviceAddress());
    QStringList recent = RecentAddresses(*settings);
    recent.removeAll(address);
    recent.prepend(address);
    while (recent.size() > RECENT_ADDRESS_LIMIT) {
        recent.removeLast();
    }
    settings->setValue(settings_key::RECENT_ADDRESSES, recent);
    settings->setValue(settings_key::PORT, QString::fromStdString(link.ManagementPort()));
}

void CZelkConnectPage::UpdateData(bool toMembers) {
    if (toMembers) {
        Address = addressCombo_->currentText().toStdString();
        Port = portEdit_->text().toStdString();
        Password = passwordEdit_->text().toStdString();
        SkipIfInstalled = skipInstalledCheck_->isChecked() ? 1 : 0;
        CanaryCount = canarySpin_->value();
        FailureLimit = failureLimitEdit_->text().trimmed().toStdString();
    } else {
        addressCombo_->setCurrentText(QString::fromStdString(Address));
        portEdit_->setText(QString::fromStdString(Port));
        passwordEdit_->setText(QString::fromStdString(Password));
        skipInstalledCheck_->setChecked(SkipIfInstalled != 0);
        canarySpin_->setValue(CanaryCount);
        failureLimitEdit_->setText(QString::fromStdString(FailureLimit));
    }
    // The page shows the password in the form the appliance takes it.
    Password = DevicePasswordText(Password);
}

void CZelkConnectPage::SetStatusText(const char* text) {
    statusLabel_->setText(text);
    // The link blocks this thread next: show the text now.
    statusLabel_->repaint();
}

void CZelkConnectPage::UpdateStatusLine() {
    const CZelkManager& link = Manager();
    statusLabel_->setToolTip(QString());
    if (!link.IsConnected()) {
        statusLabel_->setText("Idle");
        return;
    }
    if (link.ModelName.empty() || link.DeviceAddress() == LIMITED_BROADCAST) {
        statusLabel_->setText("Connected");
        return;
    }
    std::string what = link.ModelName;
    if (!link.FirmwareVersion.empty()) {
        what += " " + link.FirmwareVersion;
    }
    const QString text =
        QString::fromStdString("Connected to " + what + " at " + link.DeviceAddress());
    statusLabel_->setText(text);
    statusLabel_->setToolTip(text);
}

// The operator may have left the link anywhere on another page; this page
// shows where it points unless that is the limited broadcast.
bool CZelkConnectPage::OnSetActive() {
    Navigator().SetActivationBlocked(false);
    // Until the link has been pointed anywhere the remembered address stays.
    const std::string& address = Manager().DeviceAddress();
    if (!address.empty()) {
        Address = address == LIMITED_BROADCAST ? std::string() : address;
    }
    UpdateStatusLine();
    UpdateData(false);
    return true;
}

// The page being entered next logs in with these values. An address that
// cannot name an appliance is refused here, before anything is sent to it.
bool CZelkConnectPage::OnKillActive() {
    UpdateData(true);
    Address = Trimmed(Address);
    if (!CheckAddress() || !CheckPassword()) {
        return false;
    }
    Manager().SetTarget(Address, Port, Password);
    return true;
}

// OK and Apply connect when this page is the one shown. While another page is
// shown its own apply is what the operator asked for, and a connect (or, with
// no address, a search) from here would move the link away under it.
bool CZelkConnectPage::OnApply() {
    if (Navigator().IsShown(*this)) {
        OnConnect();
    }
    return true;
}

void CZelkConnectPage::OnEnterKey() {
    OnConnect();
}

void CZelkConnectPage::OnConnect() {
    UpdateData(true);
    Address = Trimmed(Address);
    if (Address.empty()) {
        OnSearch();
        return;
    }
    if (!CheckAddress() || !CheckPassword()) {
        return;
    }
    WaitCursorScope cursor(GetPrompter());
    SetStatusText("Connecting....");
    LinkScope busy(Waits(), ReadWait("Connecting to " + Address + "…"));
    if (app::DeviceSession(Manager(), false).LogIn(Address, Port, Password)) {
        // A broadcast login learns the address from the appliance that answered.
        Address = Manager().DeviceAddress();
        UpdateData(false);
        foundTable_->MarkAddress(QString::fromStdString(Address));
        RememberConnection();
    }
    UpdateStatusLine();
}

bool CZelkConnectPage::CheckAddress() {
    if (Address.empty() || IsApplianceAddress(Address)) {
        return true;
    }
    GetPrompter().ShowMessage(BadApplianceAddressMessage(Address), APPLICATION_TITLE,
                              MessageButtons::Ok, MessageIcon::Warning);
    addressCombo_->setFocus();
    return false;
}

// A password the appliance cannot store is refused before anything is sent.
bool CZelkConnectPage::CheckPassword() {
    return AcceptDeviceText(GetPrompter(), {passwordEdit_, "Password", 0});
}

void CZelkConnectPage::AddAddressSorted(const QString& address) {
    int at = 0;
    while (at < addressCombo_->count() &&
           QString::compare(addressCombo_->itemText(at), address, Qt::CaseInsensitive) <= 0) {
        ++at;
    }
    addressCombo_->insertItem(at, address);
}

// Lists the appliances that answer a sweep of the local networks; does not
// connect.
void CZelkConnectPage::OnSearch() {
    if (!CheckPassword()) {
        return;
    }
    WaitCursorScope cursor(GetPrompter());
    SetStatusText("Searching....");
    UpdateData(true);
    std::vector<std::string> found;
    {
        LinkScope busy(Waits(), ReadWait("Searching for Ostrel devices…"));
        found = Manager().Discover(Port, Password,
                                   UpBroadcastAddresses(Link().Interfaces().Interfaces()));
    }
    const CZelkManager::SendReport& sends = Manager().LastSends;
    if (sends.NothingSent()) {
        // Nothing was searched: the typed address stays, and the operator
        // learns why instead of reading "0 device(s) found".
        GetPrompter().ShowMessage(WithReason("The search could not send anything, so no device "
                                             "was searched for.",
                                             sends.failure),
                                  SEARCH_FAILED_CAPTION, MessageButtons::Ok, MessageIcon::Warning);
        UpdateStatusLine();
        return;
    }
    if (found.size() != 1) {
        std::string text = std::to_string(found.size()) + " device(s) found";
        if (found.empty() && sends.failed > 0) {
            text += "\n\n" + std::to_string(sends.failed) + " of " +
                    std::to_string(sends.attempted) +
                    " search requests could not be sent: " + sends.failure;
        }
        GetPrompter().ShowMessage(text, APPLICATION_TITLE, MessageButtons::Ok,
                                  found.empty() ? MessageIcon::Warning : MessageIcon::Information);
    }
    addressCombo_->clear();
    Address.clear();
    for (const auto& address : found) {
        AddAddressSorted(QString::fromStdString(address));
    }
    // The table shows what each one is; the list is not opened over it.
    foundTable_->ShowDevices(Manager().DeviceDetails);
    if (addressCombo_->count() > 0) {
        addressCombo_->setCurrentIndex(0);
        Address = addressCombo_->itemText(0).toStdString();
    }
    UpdateData(false);
    foundTable_->MarkAddress(QString::fromStdString(Address));
    UpdateStatusLine();
}

void CZelkConnectPage::OnAddressPicked(int index) {
    Address = addressCombo_->itemText(index).toStdString();
    UpdateData(false);
    OnConnect();
}

void CZelkConnectPage::OnDevicePicked(const QString& address) {
    addressCombo_->setCurrentText(address);
    OnConnect();
}

void CZelkConnectPage::OnDeviceRecovery() {
    // Every appliance that hears the broadcast is reset: Enter means No.
    if (GetPrompter().AskWithDefault(RECOVERY_QUESTION, RECOVERY_QUESTION_CAPTION,
                                     MessageButtons::YesNo, MessageIcon::None,
                                     MessageAnswer::No) != MessageAnswer::Yes) {
        return;
    }
    UpdateData(true);
    bool sent = false;
    {
        LinkScope busy(Waits(), ChangeWait("Sending 'Set Factory Defaults'…"));
        sent = Manager().BroadcastRecovery(Port);
    }
    if (!sent) {
        GetPrompter().ShowMessage(WithReason("The 'Set Factory Defaults' message could not be "
                                             "sent, so no device has been reset.",
                                             Manager().LastSends.failure),
                                  RECOVERY_FAILED_CAPTION, MessageButtons::Ok,
                                  MessageIcon::Warning);
        return;
    }
    GetPrompter().ShowMessage(RECOVERY_SENT, RECOVERY_SENT_CAPTION, MessageButtons::Ok,
                              MessageIcon::Information);
}

void CZelkConnectPage::OnBatchProgram() {
    // The guard is checked before anything is asked.
    app::BatchGuard guard;
    guard.Canary = canarySpin_->value();
    std::string error;
    if (!app::ParseFailureLimit(failureLimitEdit_->text().trimmed().toStdString(),
                                guard.MaxFailures, error)) {
        error[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(error[0])));
        GetPrompter().ShowMessage(error + ".", APPLICATION_TITLE, MessageButtons::Ok,
                                  MessageIcon::Warning);
        failureLimitEdit_->setFocus();
        failureLimitEdit_->selectAll();
        return;
    }
    const std::string script = ChooseBatchScript(Manager());
    if (script.empty()) {
        return;
    }
    UpdateData(true);
    // The batch's worker owns the link while the batch window is open.
    const LinkWait batchWait = ChangeWait("Batch programming…");
    LinkScope busy(Waits(), batchWait);
    // Each line's logins are a wait of their own, not counted from the first.
    RunBatchProgramming(
        Manager(), script, SkipIfInstalled, [&busy, &batchWait] { busy.Next(batchWait); }, guard);
}

}  // namespace ostrel
