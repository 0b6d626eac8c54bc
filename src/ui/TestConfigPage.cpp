#include "ui/TestConfigPage.h"

#include <algorithm>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/ChangeRecord.h"
#include "app/ConfigChange.h"
#include "app/DeviceSession.h"
#include "config/ConfigFields.h"
#include "link/RestartAddress.h"
#include "link/StatusTexts.h"
#include "link/ZelkManager.h"
#include "platform/Prompter.h"
#include "ui/HyperLink.h"
#include "ui/LinkWaits.h"
#include "ui/PageActivation.h"
#include "ui/PageNavigator.h"
#include "ui/WindowHistory.h"

namespace ostrel {

namespace {

// The appliance restarts quickly after a change of its test settings.
constexpr uint32_t RESTART_RECONNECT_MS = 10000;
// Shown in the disabled MTU box when the appliance does not report its MTU.
constexpr int MTU_NOT_REPORTED_SHOWN = 1492;
constexpr uint16_t DSCP_NOT_REPORTED = 0xFFFF;

void ShowRadioIndex(QButtonGroup* group, int index) {
    // With an index that has no button, none is checked.
    group->setExclusive(false);
    for (auto* button : group->buttons()) {
        button->setChecked(group->id(button) == index);
    }
    group->setExclusive(true);
}

void EnableGroup(QButtonGroup* group, bool enabled) {
    for (auto* button : group->buttons()) {
        button->setEnabled(enabled);
    }
}

// A reported flag (-1 = not reported) as a radio index; reports whether it
// was reported.
bool RadioFromFlag(int16_t flag, int& index) {
    index = flag < 0 ? 0 : flag;
    return flag >= 0;
}

// A whole number typed in a box: optional white space around it and an
// optional sign. Numbers too long for 64 bits are clamped (they are out of
// every range the page accepts). Nothing when the text is not a number.
std::optional<long long> ReadInteger(const std::string& text) {
    size_t at = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+') {
        ++at;
    }
    if (at > end) {
        return std::nullopt;
    }
    long long number = 0;
    for (; at <= end; ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return std::nullopt;
        }
        number = std::min(number * 10 + (text[at] - '0'), 1000000000000LL);
    }
    return negative ? -number : number;
}

}  // namespace

CTestCfgPage::CTestCfgPage(PageNavigator& navigator, SheetLink& link)
    : SheetPage(navigator, link, "testConfigPage") {
    BuildControls();
    for (auto* edit : {rxWinSizeEdit_, txWinSizeEdit_, mtuEdit_, dscpEdit_}) {
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (!showing_) {
                MarkModified();
            }
        });
    }
    for (auto* group : {mtuModeGroup_, netMonGroup_, simTestingGroup_, duplexGroup_}) {
        connect(group, &QButtonGroup::buttonClicked, this, [this] { MarkModified(); });
    }
    connect(cancelChangesButton_, &QPushButton::clicked, this, [this] {
        LinkScope busy(Waits(),
                       ReadWait("Reading from " + WaitTarget(Manager().DeviceAddress()) + "…"));
        LoadConfiguration();
    });
}

bool CTestCfgPage::OnSetActive() {
    return ActivateWithReads(*this,
                             {{[this] { return LoadConfiguration(); }, CONFIGURATION_READ_FAILED}});
}

bool CTestCfgPage::OnKillActive() {
    if (leavingForConnectPage_) {
        // The page itself is sending the operator to the Connect page after
        // the appliance did not come back; its values were just validated.
        SetModified(false);
        return true;
    }
    sentToConnectPage_ = false;
    if (changesPending_) {
        MessageAnswer answer = GetPrompter().ShowMessage(
            "Apply changes before leaving?", "The configuration has been changed",
            MessageButtons::YesNo, MessageIcon::Question);
        if (answer == MessageAnswer::Yes) {
            ApplyChanges();
        }
    }
    if (sentToConnectPage_) {
        // The Connect page is already shown: the page the operator picked is
        // not activated on top of it.
        return false;
    }
    SetModified(false);
    return TakeValues();
}

bool CTestCfgPage::OnApply() {
    // A refused value keeps the sheet open, with its message shown.
    return !changesPending_ || ApplyChanges();
}

void CTestCfgPage::OnEnterKey() {
    // Enter moves on to the next control, as the Tab key does.
    focusNextChild();
}

bool CTestCfgPage::LoadConfiguration() {
    CZelkManager& manager = Manager();
    if (!manager.GetConfiguration()) {
        return false;
    }
    const DeviceConfigRecord& config = manager.DeviceConfig;
    values_.rxWinSize = config.TcpRxWinSize;
    values_.txWinSize = config.TcpTxWinSize;
    values_.mtuMode = config.ManualMSS;
    mtuEnabled_ = config.TcpMTU != 0;
    values_.mtu = mtuEnabled_ ? config.TcpMTU : MTU_NOT_REPORTED_SHOWN;
    netMonEnabled_ = RadioFromFlag(config.NoNetMon, values_.netMon);
    duplexEnabled_ = RadioFromFlag(config.DefDuplex, values_.duplex);
    dscpEnabled_ = config.DefaultDSCP != DSCP_NOT_REPORTED;
    values_.dscp = dscpEnabled_ ? config.DefaultDSCP : 0;
    simTestingEnabled_ = RadioFromFlag(config.SimTesting, values_.simTesting);
    version_ = QString::fromStdString(config.ConfigVersion);
    runTime_ = QString::fromStdString(FormatRunTime(config.RunTime));

    mtuEdit_->setEnabled(mtuEnabled_);
    EnableGroup(netMonGroup_, netMonEnabled_);
    EnableGroup(duplexGroup_, duplexEnabled_);
    for (QWidget* widget : {static_cast<QWidget*>(dscpEdit_), static_cast<QWidget*>(dscpLabel_),
                            static_cast<QWidget*>(dscpNote_)}) {
        widget->setEnabled(dscpEnabled_);
    }
    EnableGroup(simTestingGroup_, simTestingEnabled_);
    simTestingNote_->setEnabled(simTestingEnabled_);

    connectionLink_->SetAddress(QString("%1:%2")
                                    .arg(QString::fromStdString(manager.DeviceAddress()))
                                    .arg(config.WebserverPort));
    ShowValues();
    cancelChangesButton_->setEnabled(false);
    changesPending_ = false;
    SetModified(false);
    return true;
}

void CTestCfgPage::ShowValues() {
    showing_ = true;
    rxWinSizeEdit_->setText(QString::number(values_.rxWinSize));
    txWinSizeEdit_->setText(QString::number(values_.txWinSize));
    mtuEdit_->setText(QString::number(values_.mtu));
    dscpEdit_->setText(QString::number(values_.dscp));
    ShowRadioIndex(mtuModeGroup_, values_.mtuMode);
    ShowRadioIndex(netMonGroup_, values_.netMon);
    ShowRadioIndex(simTestingGroup_, values_.simTesting);
    ShowRadioIndex(duplexGroup_, values_.duplex);
    versionEdit_->setText(version_);
    runTimeEdit_->setText(runTime_);
    showing_ = false;
}

bool CTestCfgPage::TakeNumber(QLineEdit* edit, const ConfigKey& key, int& value) {
    std::optional<long long> number = ReadInteger(edit->text().toStdString());
    const ValueProblem problem = number ? CheckNumber(key, *number) : ValueProblem::NotInteger;
    if (problem == ValueProblem::None) {
        value = static_cast<int>(*number);
        return true;
    }
    GetPrompter().ShowMessage(ProblemText(key, problem), APPLICATION_TITLE, MessageButtons::Ok,
                              MessageIcon::Warning);
    edit->setFocus();
    edit->selectAll();
    return false;
}

bool CTestCfgPage::TakeValues() {
    Values taken = values_;
    using R = DeviceConfigRecord;
    if (!TakeNumber(rxWinSizeEdit_, ConfigKeyOf(&R::TcpRxWinSize), taken.rxWinSize) ||
        !TakeNumber(txWinSizeEdit_, ConfigKeyOf(&R::TcpTxWinSize), taken.txWinSize) ||
        !TakeNumber(mtuEdit_, ConfigKeyOf(&R::TcpMTU), taken.mtu) ||
        !TakeNumber(dscpEdit_, ConfigKeyOf(&R::DefaultDSCP), taken.dscp)) {
        return false;
    }
    taken.mtuMode = mtuModeGroup_->checkedId();
    taken.netMon = netMonGroup_->checkedId();
    taken.simTesting = simTestingGroup_->checkedId();
    taken.duplex = duplexGroup_->checkedId();
    values_ = taken;
    return true;
}

void CTestCfgPage::WriteRecord() {
    DeviceConfigRecord& config = Manager().DeviceConfig;
    config.TcpRxWinSize = static_cast<uint16_t>(values_.rxWinSize);
    config.TcpTxWinSize = static_cast<uint16_t>(values_.txWinSize);
    config.DefaultDSCP = static_cast<uint16_t>(values_.dscp);
    // A group with no button checked (the appliance reported a value the page
    // has no button for) leaves the reported value as it was.
    if (values_.mtuMode >= 0) {
        config.ManualMSS = static_cast<uint16_t>(values_.mtuMode);
    }
    if (values_.netMon >= 0) {
        config.NoNetMon = static_cast<int16_t>(values_.netMon);
    }
    if (values_.duplex >= 0) {
        config.DefDuplex = static_cast<int16_t>(values_.duplex);
    }
    if (values_.simTesting >= 0) {
        config.SimTesting = static_cast<int16_t>(values_.simTesting);
    }
    if (mtuEnabled_) {
        config.TcpMTU = static_cast<uint16_t>(values_.mtu);
    }
}

bool CTestCfgPage::ApplyChanges() {
    if (!TakeValues()) {
        return false;
    }
    // What the appliance held, for the check after the reload.
    const DeviceConfigRecord before = Manager().DeviceConfig;
    WriteRecord();
    SetStatus("Applying changes...");
    CZelkManager& manager = Manager();
    const std::string address = manager.DeviceAddress();
    const std::string target = WaitTarget(address);
    LinkScope busy(Waits(), ChangeWait("Applying changes to " + target + "…"));
    if (!manager.SetConfiguration(false)) {
        RecordWindowChange(
            GetPrompter(),
            app::ConfigHistoryEntry(app::CONFIG_SET_COMMAND, address, before, manager.DeviceConfig,
                                    app::AppliedWithRestart(false, manager.LastError, false, {})));
        // The exchange has shown its own message; the page stays modified and
        // OK keeps the sheet open, since nothing reached the appliance.
        return false;
    }
    const DeviceConfigRecord sent = manager.DeviceConfig;
    SetStatus("Changes accepted, restarting Ostrel device...");
    app::DeviceSession(manager, false).RequestRestart();
    manager.ExpectAt(AddressAfterRestart(manager.DeviceConfig));
    busy.Next(RestartWait(target, RESTART_RECONNECT_MS));
    const bool reloaded = ReloadAfterRestart(RESTART_RECONNECT_MS);
    EndAppliedChange(address, before, sent, reloaded);
    return true;
}

bool CTestCfgPage::ReloadAfterRestart(uint32_t timeoutMs) {
    if (app::DeviceSession(Manager(), false).WaitUntilBack(timeoutMs)) {
        return LoadConfiguration();
    }
    ShowConnectPage();
    return false;
}

void CTestCfgPage::ShowConnectPage() {
    // The changes were sent before the restart, so leaving this way does not
    // offer to apply them again.
    sentToConnectPage_ = true;
    leavingForConnectPage_ = true;
    Navigator().ShowPage(PageNavigator::CONNECT_PAGE);
    leavingForConnectPage_ = false;
}

void CTestCfgPage::MarkModified() {
    cancelChangesButton_->setEnabled(true);
    changesPending_ = true;
    SetStatus({});
    SetModified(true);
}

void CTestCfgPage::SetStatus(const QString& text) {
    statusLine_->setText(text);
}

}  // namespace ostrel
