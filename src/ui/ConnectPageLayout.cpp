// The Connect page's controls and their arrangement.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/ConnectPage.h"
#include "ui/FoundDevicesTable.h"
#include "ui/HyperLink.h"
#include "ui/VersionText.h"

namespace ostrel {

namespace {

// Every page button is made here, so none of them becomes an auto-default button; the object name
// lets the button be found by name, and the parent owns and deletes it.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Enter belongs to the page (it connects), not to a focused button.
    button->setAutoDefault(false);
    return button;
}

// The caller picks only the horizontal placement, and AlignVCenter is always added, so a label
// sits centred against the taller edit, combo or spin box beside it in a grid row or box row.
QLabel* MakeText(QWidget* parent, const char* text, Qt::Alignment alignment = Qt::AlignLeft) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

}  // namespace

// Creates every control, arranges them and wires the buttons; SetTabOrder reads the pointer
// members set here, so it must run after this, or it would chain null widgets.
void CZelkConnectPage::BuildControls() {
    titleLabel_ = MakeText(this, "OstrelCfg - Version Unknown", Qt::AlignHCenter);  // 1021
    titleLabel_->setObjectName("titleLabel");

    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName("applicationIconLabel");
    // Without an application icon the label stays empty but keeps its place at the left of the
    // heading row.
    if (!QApplication::windowIcon().isNull()) {
        iconLabel->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    }

    auto* addressHint = MakeText(this,
                                 "Please enter an IP address to connect to a specific device. \n"
                                 "Click \"Search\" or leave the IP address blank to search for "
                                 "devices.");
    addressHint->setObjectName("addressHintLabel");

    addressCombo_ = new QComboBox(this);  // 1008
    addressCombo_->setObjectName("boardAddressCombo");
    addressCombo_->setEditable(true);
    // Typed addresses are not added to the list; the list holds search results.
    addressCombo_->setInsertPolicy(QComboBox::NoInsert);
    // Nor is a typed address completed from the list: "192.168.1.5" must not
    // turn into a listed "192.168.1.50".
    addressCombo_->setCompleter(nullptr);
    addressCombo_->setMinimumContentsLength(15);

    portEdit_ = new QLineEdit(this);  // 1009
    portEdit_->setObjectName("managementPortEdit");

    passwordEdit_ = new QLineEdit(this);  // 1011
    passwordEdit_->setObjectName("passwordEdit");
    passwordEdit_->setEchoMode(QLineEdit::Password);

    searchButton_ = MakeButton(this, "searchButton", "Search");                     // 1040
    connectButton_ = MakeButton(this, "connectButton", "Connect");                  // 1000
    recoveryButton_ = MakeButton(this, "deviceRecoveryButton", "Device recovery");  // 1071
    batchButton_ = MakeButton(this, "batchProgramButton", "Batch Program");         // 1072

    skipInstalledCheck_ = new QCheckBox("Skip if firmware already installed", this);  // 1064
    skipInstalledCheck_->setObjectName("skipInstalledCheck");
    // The batch's guard, off unless the operator sets it.
    canarySpin_ = new QSpinBox(this);
    canarySpin_->setObjectName("canaryCountSpin");
    // Zero is the bottom of the range and is shown as "Off", matching CanaryCount 0 meaning no
    // canary units; the most it accepts is 9999.
    canarySpin_->setRange(0, 9999);
    canarySpin_->setSpecialValueText("Off");
    canarySpin_->setToolTip(
        "Batch Program upgrades this many appliances first, and the rest "
        "only if none of them failed");
    failureLimitEdit_ = new QLineEdit(this);
    failureLimitEdit_->setObjectName("failureLimitEdit");
    // An empty box shows "Off", matching an empty FailureLimit meaning no limit; the text itself
    // is not checked here.
    failureLimitEdit_->setPlaceholderText("Off");
    failureLimitEdit_->setMaximumWidth(80);
    failureLimitEdit_->setToolTip(
        "Batch Program starts no further appliance once more have "
        "failed than this: a number (2) or a share of the script (10%)");

    statusLabel_ = MakeText(this, "-");  // 1010
    statusLabel_->setObjectName("statusLabel");
    // The operator can select and copy the status text, for example an address or version shown
    // there.
    statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // It shows texts an appliance sent: never read as markup, and never
    // widening the window (a long one is cut; its tool tip holds it whole).
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    foundTable_ = new FoundDevicesTable(this);
    foundTable_->setObjectName("foundDevicesTable");

    auto* connectHint = MakeText(this,
                                 "Press the connect button to test the connection to the "
                                 "device.\nSelecting a tab will automatically try to connect "
                                 "before performing the desired action.");
    connectHint->setObjectName("connectHintLabel");

    homeLink_ = new CMyHyperLink(GetPrompter(), this);  // 1044
    homeLink_->setObjectName("homePageLink");
    homeLink_->SetLinkText("Marquenton");
    helpLink_ = new CMyHyperLink(GetPrompter(), this);  // 1045
    helpLink_->setObjectName("onlineHelpLink");
    helpLink_->SetLinkText("On-Line Help");

    // Column 0 holds the captions, column 1 the fields and column 2 the buttons; only column 1
    // stretches, so extra width goes to the address, port and password fields.
    auto* fields = new QGridLayout;
    fields->addWidget(MakeText(this, "Board IP Address :"), 0, 0);
    fields->addWidget(addressCombo_, 0, 1);
    fields->addWidget(searchButton_, 0, 2);
    fields->addWidget(MakeText(this, "Management Port :"), 1, 0);
    fields->addWidget(portEdit_, 1, 1);
    fields->addWidget(MakeText(this, "Ostrel Device Password :"), 2, 0);
    fields->addWidget(passwordEdit_, 2, 1);
    fields->addWidget(connectButton_, 2, 2);
    fields->addWidget(MakeText(this, "Status :"), 3, 0);
    // The status spans columns 1 and 2, so a long text can also use the width under the Search and
    // Connect buttons.
    fields->addWidget(statusLabel_, 3, 1, 1, 2);
    fields->setColumnStretch(1, 1);

    auto* heading = new QHBoxLayout;
    heading->addWidget(iconLabel);
    heading->addWidget(titleLabel_, 1);

    // The stretch keeps Device recovery at the left and pushes the batch options and the Batch
    // Program button to the right.
    auto* batchRow = new QHBoxLayout;
    batchRow->addWidget(recoveryButton_);
    batchRow->addStretch(1);
    batchRow->addWidget(skipInstalledCheck_);
    batchRow->addWidget(MakeText(this, "Canary units :"));
    batchRow->addWidget(canarySpin_);
    batchRow->addWidget(MakeText(this, "Failure limit :"));
    batchRow->addWidget(failureLimitEdit_);
    batchRow->addWidget(batchButton_);

    auto* links = new QHBoxLayout;
    links->addWidget(homeLink_);
    links->addStretch(1);
    links->addWidget(helpLink_);

    // Only the devices table has a stretch factor, so any extra height of the page goes to the
    // search results.
    auto* page = new QVBoxLayout(this);
    page->addLayout(heading);
    page->addWidget(addressHint);
    page->addLayout(fields);
    page->addWidget(foundTable_, 1);
    page->addWidget(connectHint);
    page->addLayout(batchRow);
    page->addLayout(links);

    // Each connection uses the page as its context, so it is dropped when the page is destroyed
    // and the lambdas never run on a deleted page.
    connect(connectButton_, &QPushButton::clicked, this, [this] { OnConnect(); });
    connect(searchButton_, &QPushButton::clicked, this, [this] { OnSearch(); });
    connect(recoveryButton_, &QPushButton::clicked, this, [this] { OnDeviceRecovery(); });
    connect(batchButton_, &QPushButton::clicked, this, [this] { OnBatchProgram(); });
    // QComboBox::activated fires only when the operator picks an entry, not when setCurrentText
    // changes the text, so OnAddressPicked never runs for an address set from code.
    connect(addressCombo_, &QComboBox::activated, this,
            [this](int index) { OnAddressPicked(index); });
    // Selecting a row only copies its address into the box; a double-click (addressPicked) goes on
    // to OnDevicePicked, which connects.
    connect(foundTable_, &FoundDevicesTable::addressSelected, this,
            [this](const QString& address) { addressCombo_->setCurrentText(address); });
    connect(foundTable_, &FoundDevicesTable::addressPicked, this,
            [this](const QString& address) { OnDevicePicked(address); });
}

// Qt's setTabOrder(a, b) puts b right after a, so chaining the neighbours in the array gives the
// whole order: 13 widgets make 12 calls.
void CZelkConnectPage::SetTabOrder() {
    QWidget* const order[] = {addressCombo_,     searchButton_,       portEdit_,
                              passwordEdit_,     connectButton_,      foundTable_,
                              recoveryButton_,   skipInstalledCheck_, canarySpin_,
                              failureLimitEdit_, batchButton_,        homeLink_,
                              helpLink_};
    // Starting at 1 makes each call pair an entry with the one before it, from the address box
    // through to the help link.
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

}  // namespace ostrel
