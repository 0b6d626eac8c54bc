// The controls of the "Network Configuration" page and how they are laid out
// and wired; what they do is in NetworkConfigPage.cpp.

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <utility>

#include "config/ConfigFields.h"
#include "ui/HyperLink.h"
#include "ui/NetworkConfigPage.h"
#include "ui/ReadOnlyEdit.h"
#include "ui/TabOrder.h"

namespace ostrel {

namespace {

// A control with its object name.
template <typename Widget, typename... Args>
Widget* Make(const char* name, Args&&... args) {
    // Builds the widget by passing the remaining arguments straight to its own constructor, so the
    // order is whatever that widget expects (for QCheckBox the text comes before the parent), then
    // gives it the object name.
    auto* widget = new Widget(std::forward<Args>(args)...);
    widget->setObjectName(name);
    return widget;
}

// QLineEdit takes only the parent, so the edit starts empty and its text is filled in later from
// the record.
QLineEdit* MakeEdit(QWidget* parent, const char* name) {
    return Make<QLineEdit>(name, parent);
}

// The text is the check box's caption and the box starts unticked.
QCheckBox* MakeCheck(QWidget* parent, const char* text, const char* name) {
    return Make<QCheckBox>(name, text, parent);
}

// Enter in the page moves the focus on and never presses a button, so no
// button of the page may be a default one.
QPushButton* MakeButton(QWidget* parent, const char* text, const char* name) {
    // An auto-default button in a dialog becomes the default one while it has the focus, so
    // clearing only the default flag would still let Enter press whichever button is focused; both
    // flags are cleared.
    auto* button = Make<QPushButton>(name, text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* text, const char* name) {
    return Make<QLabel>(name, text, parent);
}

QGroupBox* MakeGroup(QWidget* parent, const char* title, const char* name) {
    return Make<QGroupBox>(name, title, parent);
}

// An edit with a button on its right, as one form field.
QHBoxLayout* EditWithButton(QLineEdit* edit, QPushButton* button) {
    // The edit gets stretch 1 and the button none, so any extra width goes to the edit and the
    // button keeps its natural size. The row has no parent until a form adds it.
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(button);
    return row;
}

}  // namespace

// Creates every control into c_, sets its starting state, and lays the page out as two columns
// with a foot of buttons, status line and links. It must run before ConnectControls, whose
// connections read the pointers in c_.
void CZelkCfgPage::BuildControls() {
    // Address settings: read-only until "Make changes" is ticked.
    c_.makeChanges = MakeCheck(this, "Make changes", "makeChangesCheck");  // 1061
    c_.useDhcp = MakeCheck(this, "Use DHCP", "useDhcpCheck");              // 1021
    c_.boardAddress = MakeEdit(this, "boardAddressEdit");                  // 1008
    c_.subnetMask = MakeEdit(this, "subnetMaskEdit");                      // 1016
    c_.defaultGateway = MakeEdit(this, "defaultGatewayEdit");              // 1017
    c_.dnsServer = MakeEdit(this, "dnsServerEdit");                        // 1006
    c_.dhcpServerLabel = MakeLabel(this, "DHCP Server :", "dhcpServerLabel");
    c_.dhcpServer = MakeEdit(this, "dhcpServerEdit");        // 1007
    c_.macAddress = MakeEdit(this, "macAddressEdit");        // 1020
    c_.webserverPort = MakeEdit(this, "webserverPortEdit");  // 1034
    // The pattern accepts digits only, including the empty text, so letters cannot be typed or
    // pasted. It sets no upper bound, so "99999" is still accepted. The validator is owned by the
    // edit and is deleted with it.
    c_.webserverPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]*"), c_.webserverPort));
    // The DHCP server row is built but stays hidden and disabled. Its label is a separate widget,
    // added through addRow at 277, so it has to be hidden by hand along with the edit.
    c_.dhcpServerLabel->hide();
    c_.dhcpServer->hide();
    c_.dhcpServer->setEnabled(false);

    // Both check boxes share one row, and the stretch keeps them to the left instead of spreading
    // them across the column.
    auto* addressChecks = new QHBoxLayout;
    addressChecks->addWidget(c_.makeChanges);
    addressChecks->addWidget(c_.useDhcp);
    addressChecks->addStretch(1);
    auto* addressForm = new QFormLayout;
    addressForm->addRow("Board Address :", c_.boardAddress);
    addressForm->addRow("Subnet Mask :", c_.subnetMask);
    addressForm->addRow("Default Gateway :", c_.defaultGateway);
    addressForm->addRow("DNS Server :", c_.dnsServer);
    addressForm->addRow(c_.dhcpServerLabel, c_.dhcpServer);
    addressForm->addRow("MAC Address :", c_.macAddress);
    addressForm->addRow("Webserver Port :", c_.webserverPort);
    // The object is made here but placed only under the columns; see the layout at 406.
    c_.confirmAddress = MakeCheck(
        this, "Go back to the old settings unless the device answers at its new address",
        "confirmAddressCheck");
    // Starts ticked, so an address change goes back to the old settings unless the device answers
    // at its new address.
    c_.confirmAddress->setChecked(true);

    // Target (result server).
    auto* target = MakeGroup(this, "Target Configuration", "targetGroup");
    c_.targetUrl = MakeEdit(target, "targetUrlEdit");     // 1014
    c_.targetPort = MakeEdit(target, "targetPortEdit");   // 1012
    c_.goTo = MakeButton(target, "Go To", "goToButton");  // 1046
    // Passing the group installs the form as the group's layout, which also takes ownership of the
    // rows added to it.
    auto* targetForm = new QFormLayout(target);
    targetForm->addRow("URL :", c_.targetUrl);
    // Kept as a QLayout pointer because the form knows the "Port :" label by this row layout, not
    // by the edit, when the value columns are lined up below.
    QLayout* targetPortRow = EditWithButton(c_.targetPort, c_.goTo);
    targetForm->addRow("Port :", targetPortRow);

    auto* security = MakeGroup(this, "Ostrel Security", "securityGroup");
    c_.password = MakeEdit(security, "passwordEdit");                            // 1028
    c_.encodePassword = MakeButton(security, "Encode", "encodePasswordButton");  // 1029
    auto* securityForm = new QFormLayout(security);
    QLayout* passwordRow = EditWithButton(c_.password, c_.encodePassword);
    securityForm->addRow("Password :", passwordRow);

    auto* unique = MakeGroup(this, "Unique Name (Optional)", "uniqueNameGroup");
    c_.uniqueName = MakeEdit(unique, "uniqueNameEdit");  // 1010
    auto* uniqueBox = new QVBoxLayout(unique);
    uniqueBox->addWidget(c_.uniqueName);
    uniqueBox->addWidget(
        MakeLabel(unique, "(Identifies this device when viewing results)", "uniqueNameNote"));

    auto* agent = MakeGroup(
        this, "Legacy Agent Settings (Leave name blank to manage at the server)", "agentGroup");
    c_.agentName = MakeEdit(agent, "agentNameEdit");                                    // 1009
    c_.agentPassword = MakeEdit(agent, "agentPasswordEdit");                            // 1013
    c_.encodeAgentPassword = MakeButton(agent, "Encode", "encodeAgentPasswordButton");  // 1019
    auto* agentForm = new QFormLayout(agent);
    agentForm->addRow("Agent Name :", c_.agentName);
    QLayout* agentPasswordRow = EditWithButton(c_.agentPassword, c_.encodeAgentPassword);
    agentForm->addRow("KTA Password :", agentPasswordRow);

    // Proxy: enabled only for an appliance that reports one.
    c_.proxyGroup = MakeGroup(this, "Http Proxy Server (if required)", "proxyGroup");  // 1066
    c_.proxyHost = MakeEdit(c_.proxyGroup, "proxyHostEdit");                           // 1030
    c_.proxyPortLabel = MakeLabel(c_.proxyGroup, "Port :", "proxyPortLabel");          // 1067
    c_.proxyPort = MakeEdit(c_.proxyGroup, "proxyPortEdit");                           // 1031
    // Typing stops at the number of characters the record allows for ProxyPort, so the box cannot
    // hold a longer port than the record stores.
    c_.proxyPort->setMaxLength(ConfigKeyOf(&DeviceConfigRecord::ProxyPort).Limit);
    // The width fits seven zeros plus 12 pixels for frame and margins; with a font whose '0'
    // advances 7 pixels that gives 7*7+12 = 61 pixels.
    c_.proxyPort->setMaximumWidth(c_.proxyPort->fontMetrics().horizontalAdvance("0000000") + 12);
    // The host edit takes the spare width, while the port label and the narrow port edit keep
    // their sizes.
    auto* proxyBox = new QHBoxLayout(c_.proxyGroup);
    proxyBox->addWidget(c_.proxyHost, 1);
    proxyBox->addWidget(c_.proxyPortLabel);
    proxyBox->addWidget(c_.proxyPort);

    c_.proxyAuthGroup =
        MakeGroup(this, "Http Authentication (if required)", "proxyAuthGroup");        // 1068
    c_.proxyUserLabel = MakeLabel(c_.proxyAuthGroup, "Username :", "proxyUserLabel");  // 1069
    c_.proxyUser = MakeEdit(c_.proxyAuthGroup, "proxyUserEdit");                       // 1032
    c_.proxyPasswordLabel =
        MakeLabel(c_.proxyAuthGroup, "Password :", "proxyPasswordLabel");  // 1070
    c_.proxyPassword = MakeEdit(c_.proxyAuthGroup, "proxyPasswordEdit");   // 1033
    auto* proxyAuthForm = new QFormLayout(c_.proxyAuthGroup);
    proxyAuthForm->addRow(c_.proxyUserLabel, c_.proxyUser);
    proxyAuthForm->addRow(c_.proxyPasswordLabel, c_.proxyPassword);

    auto* system = MakeGroup(this, "System Information", "systemGroup");
    c_.firmwareVersion = MakeReadOnlyEdit(system, "firmwareVersionEdit");  // 1015
    c_.serialNumber = MakeReadOnlyEdit(system, "serialNumberEdit");        // 1049
    auto* systemForm = new QFormLayout(system);
    systemForm->addRow("Current Tavrolin Version :", c_.firmwareVersion);
    systemForm->addRow("Serial Number :", c_.serialNumber);

    c_.autoUpdate = MakeCheck(this, "Enable automatic updates", "autoUpdateCheck");  // 1060
    c_.disableWebConfig =
        MakeCheck(this, "Disable Web Configuration", "disableWebConfigCheck");  // 1075
    // Starts disabled; only a later change of control states can make it clickable.
    c_.disableWebConfig->setEnabled(false);

    c_.cancelChanges = MakeButton(this, "Cancel Changes", "cancelChangesButton");            // 1001
    c_.factoryDefaults = MakeButton(this, "Set Factory Defaults", "factoryDefaultsButton");  // 1018
    c_.restartDevice = MakeButton(this, "Restart Device", "restartDeviceButton");            // 1022
    c_.configureFromFile =
        MakeButton(this, "Configure From File", "configureFromFileButton");  // 1027
    // Carries the modified flag in its enabled state; never shown.
    c_.applyChanges = MakeButton(this, "Apply Changes", "applyChangesButton");  // 1000
    // The three lines leave Apply hidden, and both Apply and Cancel disabled, matching a page that
    // starts unmodified.
    c_.applyChanges->hide();
    c_.cancelChanges->setEnabled(false);
    c_.applyChanges->setEnabled(false);

    c_.statusLine = MakeLabel(this, "", "statusLine");  // 1023
    c_.statusLine->setAlignment(Qt::AlignCenter);
    // Neither link type goes through Make, so each object name is set by hand; both receive the
    // sheet's prompter.
    c_.connectionLink = new CConnToLink(GetPrompter(), this);  // 1026
    c_.connectionLink->setObjectName("connectionLink");
    c_.onlineHelp = new CMyHyperLink(GetPrompter(), this);  // 1045
    c_.onlineHelp->setObjectName("onlineHelpLink");
    c_.onlineHelp->SetLinkText("On-line help");

    // The left column holds the address settings, target, security and unique name, with a stretch
    // that keeps them at the top.
    auto* left = new QVBoxLayout;
    left->addLayout(addressChecks);
    left->addLayout(addressForm);
    left->addWidget(target);
    left->addWidget(security);
    left->addWidget(unique);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(agent);
    right->addWidget(c_.proxyGroup);
    right->addWidget(c_.proxyAuthGroup);
    right->addWidget(system);
    right->addWidget(c_.autoUpdate);
    right->addWidget(c_.disableWebConfig);
    right->addStretch(1);
    // Equal stretches give the two columns the same share of the width.
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(c_.cancelChanges);
    buttons->addWidget(c_.factoryDefaults);
    buttons->addWidget(c_.restartDevice);
    buttons->addWidget(c_.configureFromFile);
    buttons->addWidget(c_.applyChanges);
    auto* links = new QHBoxLayout;
    links->addWidget(c_.connectionLink);
    links->addStretch(1);
    links->addWidget(c_.onlineHelp);

    // Constructing with this installs the layout on the page. The columns get stretch 1, so extra
    // height goes to them and the foot rows keep their natural heights.
    auto* page = new QVBoxLayout(this);
    page->addLayout(columns, 1);
    // Below both columns: its text is longer than either column is wide.
    page->addWidget(c_.confirmAddress);
    page->addLayout(buttons);
    page->addWidget(c_.statusLine);
    page->addLayout(links);

    // Passwords, and the digests they become, are not shown.
    for (QLineEdit* secret : {c_.password, c_.agentPassword, c_.proxyPassword}) {
        // The proxy password box is masked as well, although it has no Encode button.
        secret->setEchoMode(QLineEdit::Password);
    }

    // The values of each column line up across its groups.
    auto row = [](QFormLayout* form, QWidget* value, QLayout* field = nullptr) {
        return LabelledValue(
            field != nullptr ? form->labelForField(field) : form->labelForField(value), value);
    };
    // One list per column. The unique name and the proxy host are left out because they sit in
    // plain box layouts without a form label, and the hidden DHCP server row is left out too.
    SetValueColumns({
        {row(addressForm, c_.boardAddress), row(addressForm, c_.subnetMask),
         row(addressForm, c_.defaultGateway), row(addressForm, c_.dnsServer),
         row(addressForm, c_.macAddress), row(addressForm, c_.webserverPort),
         row(targetForm, c_.targetUrl), row(targetForm, c_.targetPort, targetPortRow),
         row(securityForm, c_.password, passwordRow)},
        {row(agentForm, c_.agentName), row(agentForm, c_.agentPassword, agentPasswordRow),
         row(proxyAuthForm, c_.proxyUser), row(proxyAuthForm, c_.proxyPassword),
         row(systemForm, c_.firmwareVersion), row(systemForm, c_.serialNumber)},
    });

    // Tab follows the layout: down the left column, down the right one, then
    // the buttons and the links along the foot.
    SetTabOrder({c_.makeChanges,
                 c_.useDhcp,
                 c_.boardAddress,
                 c_.subnetMask,
                 c_.defaultGateway,
                 c_.dnsServer,
                 c_.macAddress,
                 c_.webserverPort,
                 c_.targetUrl,
                 c_.targetPort,
                 c_.goTo,
                 c_.password,
                 c_.encodePassword,
                 c_.uniqueName,
                 c_.agentName,
                 c_.agentPassword,
                 c_.encodeAgentPassword,
                 c_.proxyHost,
                 c_.proxyPort,
                 c_.proxyUser,
                 c_.proxyPassword,
                 c_.firmwareVersion,
                 c_.serialNumber,
                 c_.autoUpdate,
                 c_.disableWebConfig,
                 c_.confirmAddress,
                 c_.cancelChanges,
                 c_.factoryDefaults,
                 c_.restartDevice,
                 c_.configureFromFile,
                 c_.connectionLink,
                 c_.onlineHelp});
}

// Wires edits, check boxes and buttons to the page's handlers; BuildControls must already have
// filled c_.
void CZelkCfgPage::ConnectControls() {
    // Any edit the operator makes marks the page modified.
    for (QLineEdit* edit : {c_.dnsServer, c_.boardAddress, c_.agentName, c_.uniqueName,
                            c_.targetPort, c_.agentPassword, c_.targetUrl, c_.subnetMask,
                            c_.defaultGateway, c_.macAddress, c_.password, c_.proxyHost,
                            c_.proxyPort, c_.proxyUser, c_.proxyPassword, c_.webserverPort}) {
        // textEdited fires only for the operator's typing, not for setText, so filling the boxes
        // from the appliance's record does not mark the page modified.
        connect(edit, &QLineEdit::textEdited, this, [this] { MarkModified(); });
    }
    // clicked fires only when the operator clicks, not when setChecked is called, so loading the
    // record leaves the page unmodified.
    for (QCheckBox* check : {c_.autoUpdate, c_.disableWebConfig}) {
        connect(check, &QCheckBox::clicked, this, [this] { MarkModified(); });
    }
    // Ticking DHCP changes a value, so the page is marked modified, and it also changes which
    // controls should be usable, so the control states are recomputed.
    connect(c_.useDhcp, &QCheckBox::clicked, this, [this] {
        MarkModified();
        UpdateControlStates();
    });
    // "Make changes" has no member in the record, so clicking it only recomputes the control
    // states and never marks the page modified.
    connect(c_.makeChanges, &QCheckBox::clicked, this, [this] { UpdateControlStates(); });

    connect(c_.cancelChanges, &QPushButton::clicked, this, [this] { OnCancelChanges(); });
    connect(c_.factoryDefaults, &QPushButton::clicked, this, [this] { OnSetFactoryDefaults(); });
    connect(c_.restartDevice, &QPushButton::clicked, this, [this] { OnRestartDevice(); });
    // The results of both Encode actions are dropped; a refused value has already been reported
    // with a message and the focus by the exchange.
    connect(c_.encodeAgentPassword, &QPushButton::clicked, this, [this] { EncodeAgentPassword(); });
    connect(c_.encodePassword, &QPushButton::clicked, this, [this] { EncodePassword(); });
    connect(c_.goTo, &QPushButton::clicked, this, [this] { OnGoTo(); });
    connect(c_.configureFromFile, &QPushButton::clicked, this, [this] { OnConfigureFromFile(); });
}

}  // namespace ostrel
