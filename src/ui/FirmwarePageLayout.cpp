// The firmware page's controls; what they do is in FirmwarePage.cpp.

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/FirmwarePage.h"
#include "ui/HyperLink.h"
#include "ui/ReadOnlyEdit.h"
#include "ui/TabOrder.h"

namespace ostrel {

// Sets every widget pointer that FirmwarePage.cpp uses; the constructor runs it first, then sets
// the support link's text and URL and checks and disables auto restart.
void CFirmwarePage::BuildControls() {
    connectionLink_ = new CConnToLink(GetPrompter(), this);  // 1026
    connectionLink_->setObjectName("connectionLink");
    // The link's address is filled in later by SetConnectionLink, from the appliance address and
    // its web server port.
    connectionLink_->setAlignment(Qt::AlignCenter);

    auto* introText = new QLabel(
        "\nThis utility allows you to upgrade the Tavrolin(tm) in the Ostrel device.\nFor more "
        "information click the link below.",
        this);
    introText->setObjectName("introText");
    introText->setAlignment(Qt::AlignCenter);

    supportLink_ = new CMyHyperLink(GetPrompter(), this);  // 1044
    supportLink_->setObjectName("supportLink");
    supportLink_->setAlignment(Qt::AlignCenter);

    auto* systemGroup = new QGroupBox("System Information", this);
    systemGroup->setObjectName("systemInformationGroup");
    // These stay read-only; ShowDeviceInfo copies the three text members into them after each
    // refresh.
    currentVersionEdit_ = MakeReadOnlyEdit(systemGroup, "currentVersionEdit");  // 1015
    deviceModelEdit_ = MakeReadOnlyEdit(systemGroup, "deviceModelEdit");        // 1016
    runTimeEdit_ = MakeReadOnlyEdit(systemGroup, "runTimeEdit");                // 1022
    auto* systemLayout = new QVBoxLayout(systemGroup);
    systemLayout->addWidget(new QLabel("Current Tavrolin Version :", systemGroup));
    systemLayout->addWidget(currentVersionEdit_);
    systemLayout->addWidget(new QLabel("On device :", systemGroup));
    systemLayout->addWidget(deviceModelEdit_);
    systemLayout->addWidget(new QLabel("Run Time :", systemGroup));
    systemLayout->addWidget(runTimeEdit_);

    auto* upgradeButton = new QPushButton("Upgrade Tavrolin(tm)", this);  // 1020
    upgradeButton->setObjectName("upgradeButton");
    connect(upgradeButton, &QPushButton::clicked, this, &CFirmwarePage::OnUpgrade);
    auto* restartButton = new QPushButton("Restart Device", this);  // 1025
    restartButton->setObjectName("restartDeviceButton");
    connect(restartButton, &QPushButton::clicked, this, &CFirmwarePage::OnRestartDevice);
    // The escape gives a single ellipsis character. The button starts disabled, and
    // UpdateHistoryButton enables it only while the link is connected.
    historyButton_ = new QPushButton(QString::fromUtf8("History\u2026"), this);
    historyButton_->setObjectName("historyButton");
    historyButton_->setEnabled(false);
    connect(historyButton_, &QPushButton::clicked, this, &CFirmwarePage::OnHistory);
    autoRestartCheck_ = new QCheckBox("Auto restart after upgrade", this);  // 1064
    autoRestartCheck_->setObjectName("autoRestartCheck");

    // 1024 and 1051: present but never shown, without behaviour.
    auto* hiddenCombo = new QComboBox(this);
    hiddenCombo->setObjectName("hiddenCombo");
    hiddenCombo->hide();
    auto* createFileButton = new QPushButton("Create &File", this);
    createFileButton->setObjectName("createFileButton");
    createFileButton->hide();

    // SetStatusLine repaints this label at once, so its text shows even while a restart or upgrade
    // blocks the page.
    statusLine_ = new QLabel(this);  // 1023
    statusLine_->setObjectName("restartStatusText");
    statusLine_->setAlignment(Qt::AlignCenter);

    // The stretches on both sides keep Upgrade, Restart and History centred as the page widens.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(upgradeButton);
    buttons->addWidget(restartButton);
    buttons->addWidget(historyButton_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(connectionLink_);
    layout->addWidget(introText);
    layout->addWidget(supportLink_);
    layout->addWidget(systemGroup);
    layout->addWidget(autoRestartCheck_, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);
    // The stretch takes all spare height, which keeps the status line at the bottom of the page,
    // below the buttons.
    layout->addStretch();
    layout->addWidget(statusLine_);

    // Top to bottom, as laid out: the box above the buttons.
    SetTabOrder({connectionLink_, supportLink_, currentVersionEdit_, deviceModelEdit_, runTimeEdit_,
                 autoRestartCheck_, upgradeButton, restartButton, historyButton_});
}

}  // namespace ostrel
