// What the "Network Configuration" page does: loading the appliance's record
// into the controls, applying changes with a restart, the password digests,
// factory defaults, restart, the result server link and configuring from a
// file. The controls themselves are built in NetworkConfigPageLayout.cpp.

#include "ui/NetworkConfigPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/AddressInput.h"
#include "app/ChangeRecord.h"
#include "app/ConfigChange.h"
#include "app/DeviceSession.h"
#include "app/GuardedNetworkChange.h"
#include "config/ConfigFields.h"
#include "link/DeviceRecords.h"
#include "link/RestartAddress.h"
#include "link/ServerUrl.h"
#include "link/Sha.h"
#include "link/ZelkManager.h"
#include "platform/DottedDecimal.h"
#include "platform/MacAddressText.h"
#include "ui/ConnectPage.h"
#include "ui/DeviceTextField.h"
#include "ui/HyperLink.h"
#include "ui/LinkWaits.h"
#include "ui/OperatorSettings.h"
#include "ui/PageActivation.h"
#include "ui/PageNavigator.h"
#include "ui/WindowHistory.h"

namespace ostrel {

namespace {

constexpr const char* SERVER_ADMIN_PATH = "/lumetra/admin";
constexpr int DEFAULT_WEB_PORT = 80;
constexpr int CONNECT_PAGE = 0;

// The link holds the appliance's texts as UTF-8 (DeviceText.h converts them
// at the wire).
QString FromDevice(const std::string& text) {
    return QString::fromStdString(text);
}

std::string ToDevice(const QString& text) {
    return text.toStdString();
}

// One "%d" number at the start of the text.
bool ScanDecimal(const std::string& text, int32_t& value) {
    int32_t numbers[4] = {0, 0, 0, 0};
    if (ScanDottedNumbers(text, numbers) < 1) {
        return false;
    }
    value = numbers[0];
    return true;
}

// A port or other 16-bit value typed in decimal: its low 16 bits, 0 when the
// text holds no number.
uint16_t Decimal16(const std::string& text) {
    int32_t value = 0;
    ScanDecimal(text, value);
    return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
}

}  // namespace

CZelkCfgPage::CZelkCfgPage(PageNavigator& navigator, SheetLink& link)
    : SheetPage(navigator, link, "networkConfigPage") {
    BuildControls();
    ConnectControls();
    // The same quick-start guide as the Connect page's "On-Line Help".
    c_.onlineHelp->SetUrl(CZelkConnectPage::QUICK_START_URL, true);
}

// --- Sheet protocol ---

bool CZelkCfgPage::OnSetActive() {
    if (!ActivateWithReads(*this,
                           {{[this] { return LoadConfiguration(); }, CONFIGURATION_READ_FAILED}})) {
        return false;
    }
    UpdateControlStates();
    return true;
}

bool CZelkCfgPage::OnKillActive() {
    if (modified_ && GetPrompter().ShowMessage(
                         "Apply changes before leaving?", "The configuration has been changed",
                         MessageButtons::YesNo, MessageIcon::None) == MessageAnswer::Yes) {
        leaving_ = true;
        const bool applied = ApplyChanges();
        leaving_ = false;
        if (!applied) {
            // Nothing reached the appliance: the page stays shown with what
            // the operator was told.
            return false;
        }
    }
    SetModified(false);
    if (connectPagePending_) {
        // The appliance did not come back: the Connect page is shown instead
        // of the page the operator picked, once this change of pages is over.
        connectPagePending_ = false;
        QMetaObject::invokeMethod(
            this, [this] { ShowConnectPage(); }, Qt::QueuedConnection);
        return false;
    }
    return true;
}

bool CZelkCfgPage::OnApply() {
    return !modified_ || ApplyChanges();
}

void CZelkCfgPage::OnEnterKey() {
    // Enter moves on to the next control, as Tab does.
    focusNextChild();
}

// --- Loading and the page state ---

bool CZelkCfgPage::LoadConfiguration() {
    if (!Manager().GetConfiguration()) {
        return false;
    }
    const DeviceConfigRecord& record = Manager().DeviceConfig;
    m_.BoardAddress = FormatDottedAddress(record.BoardIP);
    m_.SubnetMask = FormatDottedAddress(record.SubnetMask);
    m_.DefaultGateway = FormatDottedAddress(record.DefGateway);
    m_.DnsServer = FormatDottedAddress(record.DNSServer);
    m_.DhcpServer = FormatDottedAddress(record.DHCPServer);
    m_.WebserverPort = std::to_string(record.WebserverPort);
    m_.TargetPort = std::to_string(record.TargetPort);
    m_.AgentName = record.GroupName;
    m_.UniqueName = record.UniqueName;
    m_.TargetUrl = record.TargetDNSName;
    m_.AgentPassword = record.TargetPassword;
    m_.Password = record.Password;
    m_.FirmwareVersion = record.ConfigVersion;
    m_.SerialNumber = record.SerialNumber;
    m_.UseDhcp = record.UseDHCP != 0 ? 1 : 0;
    m_.AutoUpdate = record.AutoFWUpd != 0 ? 1 : 0;
    m_.MacAddress = FormatMacAddress(record.MACAddress);

    // An appliance that does not report the setting cannot have it changed.
    const bool reportsWebConfig = record.DisWebConfig >= 0;
    m_.DisableWebConfig = reportsWebConfig && record.DisWebConfig != 0 ? 1 : 0;
    c_.disableWebConfig->setEnabled(reportsWebConfig);

    EnableProxyControls(record.HasProxy != 0);
    if (record.HasProxy != 0) {
        m_.ProxyHost = record.ProxyHost;
        m_.ProxyPort = std::to_string(record.ProxyPort);
        m_.ProxyUser = record.ProxyUser;
        m_.ProxyPassword = record.ProxyPassword;
    } else {
        m_.ProxyHost.clear();
        m_.ProxyPort.clear();
        m_.ProxyUser.clear();
        m_.ProxyPassword.clear();
    }

    c_.connectionLink->SetAddress(FromDevice(Manager().DeviceAddress()) + ":" +
                                  QString::number(record.WebserverPort));
    ExchangeFields(Direction::ToControls);

    // A freshly loaded page is clean.
    SetModifiedFlag(false);
    SetModified(false);
    return true;
}

void CZelkCfgPage::MarkModified() {
    SetStatus({});
    SetModifiedFlag(true);
    SetModified(true);
}

void CZelkCfgPage::SetModifiedFlag(bool modified) {
    modified_ = modified;
    c_.applyChanges->setEnabled(modified);
    // "Cancel Changes" is available only after a change.
    c_.cancelChanges->setEnabled(modified);
}

void CZelkCfgPage::UpdateControlStates() {
    const bool makeChanges = c_.makeChanges->isChecked();
    const bool dhcp = c_.useDhcp->isChecked();
    for (QWidget* fixedAddress :
         {static_cast<QWidget*>(c_.boardAddress), static_cast<QWidget*>(c_.subnetMask),
          static_cast<QWidget*>(c_.defaultGateway)}) {
        fixedAddress->setEnabled(makeChanges && !dhcp);
    }
    for (QWidget* setting :
         {static_cast<QWidget*>(c_.useDhcp), static_cast<QWidget*>(c_.macAddress),
          static_cast<QWidget*>(c_.dnsServer), static_cast<QWidget*>(c_.webserverPort)}) {
        setting->setEnabled(makeChanges);
    }
}

void CZelkCfgPage::EnableProxyControls(bool enable) {
    for (QWidget* proxy :
         {static_cast<QWidget*>(c_.proxyGroup), static_cast<QWidget*>(c_.proxyPortLabel),
          static_cast<QWidget*>(c_.proxyHost), static_cast<QWidget*>(c_.proxyPort),
          static_cast<QWidget*>(c_.proxyAuthGroup), static_cast<QWidget*>(c_.proxyUserLabel),
          static_cast<QWidget*>(c_.proxyPasswordLabel), static_cast<QWidget*>(c_.proxyUser),
          static_cast<QWidget*>(c_.proxyPassword)}) {
        proxy->setEnabled(enable);
    }
}

void CZelkCfgPage::SetStatus(const QString& text) {
    c_.statusLine->setText(text);
}

// --- Data exchange ---

bool CZelkCfgPage::CheckAddresses() {
    using R = DeviceConfigRecord;
    struct AddressField {
        QLineEdit* edit;
        uint32_t R::*field;
    };
    const AddressField fields[] = {
        {c_.boardAddress, &R::BoardIP},      {c_.subnetMask, &R::SubnetMask},
        {c_.defaultGateway, &R::DefGateway}, {c_.dnsServer, &R::DNSServer},
        {c_.dhcpServer, &R::DHCPServer},
    };
    for (const AddressField& field : fields) {
        const std::string text = field.edit->text().trimmed().toStdString();
        if (!IsCompleteIpv4(text)) {
            GetPrompter().ShowMessage(BadIpv4AddressMessage(ConfigKeyOf(field.field).Label, text),
                                      APPLICATION_TITLE, MessageButtons::Ok, MessageIcon::Warning);
            // The box gets back the last address that was accepted (what the
            // record holds).
            field.edit->setText(
                FromDevice(FormatDottedAddress(Manager().DeviceConfig.*field.field)));
            field.edit->setFocus();
            field.edit->selectAll();
            return false;
        }
    }
    return true;
}

bool CZelkCfgPage::ExchangeFields(Direction direction) {
    using R = DeviceConfigRecord;
    struct TextField {
        QLineEdit* edit;
        std::string& member;
        // The key whose text the appliance stores as it stands (its label
        // and limit); none for a text that is read as a number or an
        // address, or never sent.
        const ConfigKey* key = nullptr;
    };
    const TextField texts[] = {
        {c_.boardAddress, m_.BoardAddress},
        {c_.subnetMask, m_.SubnetMask},
        {c_.defaultGateway, m_.DefaultGateway},
        {c_.dnsServer, m_.DnsServer},
        {c_.dhcpServer, m_.DhcpServer},
        {c_.macAddress, m_.MacAddress},
        {c_.webserverPort, m_.WebserverPort},
        {c_.targetUrl, m_.TargetUrl, &ConfigKeyOf(&R::TargetDNSName)},
        {c_.targetPort, m_.TargetPort},
        {c_.password, m_.Password, &ConfigKeyOf(&R::Password)},
        {c_.uniqueName, m_.UniqueName, &ConfigKeyOf(&R::UniqueName)},
        {c_.agentName, m_.AgentName, &ConfigKeyOf(&R::GroupName)},
        {c_.agentPassword, m_.AgentPassword, &ConfigKeyOf(&R::TargetPassword)},
        {c_.proxyHost, m_.ProxyHost, &ConfigKeyOf(&R::ProxyHost)},
        {c_.proxyPort, m_.ProxyPort, &ConfigKeyOf(&R::ProxyPort)},
        {c_.proxyUser, m_.ProxyUser, &ConfigKeyOf(&R::ProxyUser)},
        {c_.proxyPassword, m_.ProxyPassword, &ConfigKeyOf(&R::ProxyPassword)},
        {c_.firmwareVersion, m_.FirmwareVersion},
        {c_.serialNumber, m_.SerialNumber},
    };
    struct CheckField {
        QCheckBox* check;
        int& member;
    };
    const CheckField checks[] = {
        {c_.useDhcp, m_.UseDhcp},
        {c_.autoUpdate, m_.AutoUpdate},
        {c_.disableWebConfig, m_.DisableWebConfig},
    };

    if (direction == Direction::ToMembers) {
        // All or nothing: a text the appliance cannot take changes no member,
        // and its box gets back the last value that could.
        for (const TextField& field : texts) {
            if (field.key != nullptr &&
                !AcceptDeviceText(GetPrompter(),
                                  {field.edit, field.key->Label, field.key->Limit})) {
                field.edit->setText(FromDevice(field.member));
                return false;
            }
        }
        for (const TextField& field : texts) {
            field.member = ToDevice(field.edit->text());
        }
        for (const CheckField& field : checks) {
            field.member = field.check->isChecked() ? 1 : 0;
        }
    } else {
        for (const TextField& field : texts) {
            ShowLimitedText({field.edit, nullptr, field.key != nullptr ? field.key->Limit : 0},
                            field.member);
        }
        for (const CheckField& field : checks) {
            field.check->setChecked(field.member != 0);
        }
    }
    // A password typed with spaces is the password typed with plus signs.
    m_.Password = DevicePasswordText(m_.Password);
    m_.AgentPassword = DevicePasswordText(m_.AgentPassword);
    return true;
}

// --- Passwords ---

bool CZelkCfgPage::EncodePassword() {
    return EncodeMember(m_.Password, true);
}

bool CZelkCfgPage::EncodeAgentPassword() {
    return EncodeMember(m_.AgentPassword, false);
}

bool CZelkCfgPage::EncodeMember(std::string& password, bool isLoginPassword) {
    if (!ExchangeFields(Direction::ToMembers)) {
        return false;
    }
    // The logins after the coming restart use the new device password.
    if (isLoginPassword && !IsPasswordDigest(password)) {
        Manager().UsePassword(password);
    }
    // An empty text stays empty; 40 characters are taken to be a digest.
    if (!password.empty() && !IsPasswordDigest(password)) {
        password = PasswordDigest(password);
        MarkModified();
        ExchangeFields(Direction::ToControls);
    }
    return true;
}

// --- Applying ---

bool CZelkCfgPage::ApplyChanges() {
    // A refused value keeps the page as it is, changes and all.
    if (!ExchangeFields(Direction::ToMembers) || !CheckAddresses()) {
        return false;
    }
    SetModifiedFlag(false);
    SetModified(false);

    // What the appliance held, for the check after the reload.
    const DeviceConfigRecord before = Manager().DeviceConfig;

    // Neither password leaves the page as typed text.
    EncodeAgentPassword();
    EncodePassword();
    ExchangeFields(Direction::ToMembers);

    DeviceConfigRecord& record = Manager().DeviceConfig;
    record.BoardIP = DottedAddressValue(m_.BoardAddress);
    record.SubnetMask = DottedAddressValue(m_.SubnetMask);
    record.DefGateway = DottedAddressValue(m_.DefaultGateway);
    record.DHCPServer = DottedAddressValue(m_.DhcpServer);
    record.DNSServer = DottedAddressValue(m_.DnsServer);
    record.WebserverPort = Decimal16(m_.WebserverPort);
    record.GroupName = m_.AgentName;
    m_.UniqueName = DeviceUniqueName(m_.UniqueName);
    record.UniqueName = m_.UniqueName;
    record.TargetDNSName = m_.TargetUrl;
    record.TargetPort = Decimal16(m_.TargetPort);
    record.TargetPassword = m_.AgentPassword;
    record.UseDHCP = m_.UseDhcp != 0 ? 1 : 0;
    record.Password = m_.Password;
    record.AutoFWUpd = m_.AutoUpdate != 0 ? 1 : 0;
    record.DisWebConfig = m_.DisableWebConfig != 0 ? 1 : 0;

    MacAddress mac{};
    if (ScanMacAddress(m_.MacAddress, mac) < static_cast<int>(mac.size())) {
        GetPrompter().Tell("Bad MAC Address");
        // The box gets back the address the appliance has; the page's other
        // changes stay waiting for the next Apply.
        m_.MacAddress = FormatMacAddress(record.MACAddress);
        c_.macAddress->setText(FromDevice(m_.MacAddress));
        c_.macAddress->setFocus();
        SetModifiedFlag(true);
        SetModified(true);
        return false;
    }
    record.MACAddress = mac;
    if (record.HasProxy != 0) {
        record.ProxyHost = m_.ProxyHost;
        record.ProxyPort = Decimal16(m_.ProxyPort);
        record.ProxyUser = m_.ProxyUser;
        record.ProxyPassword = m_.ProxyPassword;
    }

    if (c_.confirmAddress->isChecked() && app::ChangesNetworkAddress(before, record)) {
        return ApplyGuarded(before, record);
    }

    SetStatus("Applying changes...");
    const std::string address = Manager().DeviceAddress();
    const std::string target = WaitTarget(address);
    LinkScope busy(Waits(), ChangeWait("Applying changes to " + target + "…"));
    if (!Manager().SetConfiguration(false)) {
        RecordWindowChange(GetPrompter(),
                           app::ConfigHistoryEntry(
                               app::CONFIG_SET_COMMAND, address, before, record,
                               app::AppliedWithRestart(false, Manager().LastError, false, {})));
        // Nothing was stored: the changes stay pending, so that OK and Apply
        // try again instead of closing over them.
        SetModifiedFlag(true);
        SetModified(true);
        return false;
    }
    const DeviceConfigRecord sent = record;
    SetStatus("Changes accepted, restarting Ostrel device...");
    app::DeviceSession(Manager(), false).RequestRestart();
    Manager().ExpectAt(AddressAfterRestart(record));
    busy.Next(RestartWait(target, app::DeviceSession::RESTART_WAIT_MS));
    const bool reloaded = ReloadAfterRestart(app::DeviceSession::RESTART_WAIT_MS);
    EndAppliedChange(address, before, sent, reloaded);
    return true;
}

bool CZelkCfgPage::ApplyGuarded(const DeviceConfigRecord& before,
                                const DeviceConfigRecord& wanted) {
    SetStatus("Applying changes...");
    const std::string target = WaitTarget(Manager().DeviceAddress());
    const std::string seconds = std::to_string(app::DEFAULT_CONFIRM_SECONDS);
    LinkScope busy(Waits(), ChangeWait("Applying changes to " + target + " and waiting up to " +
                                       seconds + " s for it at its new address…"));
    const auto folder = WindowSavedSettingsFolder();
    const std::string address = Manager().DeviceAddress();
    const app::GuardResult result =
        app::GuardedNetworkChange(Manager(), before, wanted, app::DEFAULT_CONFIRM_SECONDS)
            .Run(folder);
    RecordWindowChange(GetPrompter(), app::ConfigHistoryEntry(app::CONFIG_SET_COMMAND, address,
                                                              before, wanted, result));
    switch (result.Outcome) {
        case app::GuardOutcome::Failed:
            // Nothing was restarted: the changes stay pending.
            SetModifiedFlag(true);
            SetModified(true);
            GetPrompter().ShowMessage(result.Report, "Configuration update", MessageButtons::Ok,
                                      MessageIcon::Warning);
            return false;
        case app::GuardOutcome::Confirmed:
            LoadConfiguration();
            SetStatus("Changes have been applied");
            GetPrompter().ShowMessage(result.Report, "Configuration update", MessageButtons::Ok,
                                      MessageIcon::None);
            return true;
        case app::GuardOutcome::Reverted:
            LoadConfiguration();
            SetStatus("Changes were undone");
            GetPrompter().ShowMessage(result.Report, "Configuration update", MessageButtons::Ok,
                                      MessageIcon::Warning);
            return true;
        case app::GuardOutcome::NotReverted:
            break;
    }
    std::string text = result.Report;
    for (const auto& step : result.RecoverySteps) {
        text += "\n\n" + step;
    }
    SetStatus("The Ostrel device does not answer");
    GetPrompter().ShowMessage(text, "Configuration update", MessageButtons::Ok,
                              MessageIcon::Warning);
    ShowConnectPage();
    return true;
}

bool CZelkCfgPage::ReloadAfterRestart(uint32_t timeoutMs) {
    if (app::DeviceSession(Manager(), false).WaitUntilBack(timeoutMs)) {
        return LoadConfiguration();
    }
    ShowConnectPage();
    return false;
}

void CZelkCfgPage::ShowConnectPage() {
    if (leaving_) {
        // Within a change of pages: done by OnKillActive when it is over.
        connectPagePending_ = true;
        return;
    }
    Navigator().ShowPage(CONNECT_PAGE);
}

// --- Buttons ---

void CZelkCfgPage::OnCancelChanges() {
    // Without a reconnect; a failed read leaves the page as it is.
    LinkScope busy(Waits(),
                   ReadWait("Reading from " + WaitTarget(Manager().DeviceAddress()) + "…"));
    LoadConfiguration();
}

void CZelkCfgPage::OnRestartDevice() {
    SetStatus("Restarting device...");
    const std::string address = Manager().DeviceAddress();
    const DeviceConfigRecord before = Manager().DeviceConfig;
    const std::string target = WaitTarget(address);
    LinkScope busy(Waits(), ChangeWait("Restarting " + target + "…"));
    const bool requested = app::DeviceSession(Manager(), false).RequestRestart();
    busy.Next(RestartWait(target, app::DeviceSession::RESTART_WAIT_MS));
    const bool back = ReloadAfterRestart(app::DeviceSession::RESTART_WAIT_MS);
    RecordWindowChange(GetPrompter(), app::DeviceChangeHistoryEntry(
                                          app::RESTART_COMMAND, address, before, requested && back,
                                          !requested ? "the restart was not acknowledged"
                                          : back     ? "the appliance answers again"
                                                     : "no answer after restart"));
    SetStatus("Device has restarted");
}

void CZelkCfgPage::OnSetFactoryDefaults() {
    // The question names the appliance it resets, and Enter means Cancel.
    if (GetPrompter().AskWithDefault(
            "WARNING - This will restore the device to the factory default configuration \n"
            "after which you may no longer be able to communicate with the device.\n\n" +
                ApplianceName(Manager()),
            "Restore Device to Factory Defaults - Are you sure?", MessageButtons::OkCancel,
            MessageIcon::Warning, MessageAnswer::Cancel) != MessageAnswer::Ok) {
        return;
    }
    SetStatus("Setting default configuration...");
    const std::string address = Manager().DeviceAddress();
    const DeviceConfigRecord before = Manager().DeviceConfig;
    const std::string target = WaitTarget(address);
    LinkScope busy(Waits(), ChangeWait("Setting factory defaults on " + target + "…"));
    app::DeviceSession session(Manager(), false);
    const bool reset = session.RequestFactoryReset();
    SetStatus("Default configuration has been set");
    // The values from before the reset are gone from the appliance: the page
    // shows what it has now.
    WaitCursorScope waitCursor(GetPrompter());
    busy.Next(
        {"Reconnecting to " + target + "…", app::DeviceSession::FACTORY_RESET_RECONNECT_MS, true});
    const bool back = session.ReconnectAfterFactoryReset();
    RecordWindowChange(GetPrompter(),
                       app::DeviceChangeHistoryEntry(
                           app::FACTORY_RESET_COMMAND, address, before, reset,
                           !reset ? "the factory reset was not acknowledged"
                           : back ? "the appliance answers again"
                                  : "the appliance did not answer at " + address + " afterwards"));
    if (!back) {
        ShowConnectPage();
        return;
    }
    busy.Next(ReadWait("Reading from " + target + "…"));
    LoadConfiguration();
    UpdateControlStates();
}

void CZelkCfgPage::OnGoTo() {
    SetStatus({});
    if (!ExchangeFields(Direction::ToMembers) || m_.TargetUrl.empty()) {
        return;
    }
    int32_t port = 0;
    if (!ScanDecimal(m_.TargetPort, port) || port <= 0) {
        port = DEFAULT_WEB_PORT;
    }
    // The Prompter opens only http:// and https:// addresses.
    OpenWebLink(GetPrompter(), BuildServerUrl(m_.TargetUrl, port) + SERVER_ADMIN_PATH);
}

void CZelkCfgPage::OnConfigureFromFile() {
    SetStatus({});
    const std::string caption =
        "Configuration sent to device " + Manager().DeviceConfig.SerialNumber;
    const std::string target = WaitTarget(Manager().DeviceAddress());
    LinkScope busy(Waits(), ChangeWait("Configuring " + target + " from a file…"));
    const std::string address = Manager().DeviceAddress();
    ConfigChange change(Manager());
    const int mode = change.ConfigureFromFile();
    if (change.FileSent()) {
        RecordWindowChange(GetPrompter(), app::ConfigHistoryEntry(
                                              app::CONFIG_APPLY_COMMAND, address, change.Current(),
                                              change.Wanted(), *change.FileSent(),
                                              app::SourceOf(change.ExchangedFile())));
    }
    if (mode == 1) {
        GetPrompter().ShowMessage(
            "\nNOTE: You may not be able to communicate with the device after restart\n"
            "if the IP settings have changed",
            caption, MessageButtons::Ok, MessageIcon::Warning);
    }
    // Also after a cancelled choice or a written template.
    LoadConfiguration();
}

}  // namespace ostrel
