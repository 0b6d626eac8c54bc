// The controls of the "Test Configuration" page and how they are laid out.
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <vector>

#include "ui/HyperLink.h"
#include "ui/ReadOnlyEdit.h"
#include "ui/TabOrder.h"
#include "ui/TestConfigPage.h"

namespace ostrel {

namespace {

// An edit box that takes digits only.
QLineEdit* NumberEdit(const char* objectName, QWidget* parent) {
    // The validator accepts any run of digits, including none, so a blank box gets past typing. A
    // missing or out-of-range number is refused only later, when the page takes the values. The
    // validator is a child of the edit, so it goes away with it.
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    return edit;
}

// A row's label, in the first column of `grid`.
QLabel* AddLabel(QGridLayout* grid, const char* text, int row) {
    // The label is created under the widget the grid is installed on. It is returned so the caller
    // can collect it for the aligned value column.
    auto* label = new QLabel(text, grid->parentWidget());
    grid->addWidget(label, row, 0);
    return label;
}

// A word-wrapping explanatory text for the third column. Unlike the other controls it gets no
// object name.
QLabel* Note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Two radio buttons, ids 0 and 1, in a row.
QButtonGroup* RadioPair(const char* groupName, const char* firstName, const QString& first,
                        const char* secondName, const QString& second, QWidget* parent,
                        QHBoxLayout* row) {
    // Ids 0 and 1 are what checkedId() gives for the group, and -1 when neither is checked, which
    // is the radio index kept in Values. The stretch added after the buttons keeps them at the
    // left of their row.
    auto* group = new QButtonGroup(parent);
    group->setObjectName(groupName);
    auto* a = new QRadioButton(first, parent);
    a->setObjectName(firstName);
    auto* b = new QRadioButton(second, parent);
    b->setObjectName(secondName);
    group->addButton(a, 0);
    group->addButton(b, 1);
    row->addWidget(a);
    row->addWidget(b);
    row->addStretch();
    return group;
}

}  // namespace

// Sets every control pointer member of the page. It lays out two group boxes over a footer and the
// status line, then lines up the value column and the tab order across both boxes.
void CTestCfgPage::BuildControls() {
    auto* tcp = new QGroupBox(
        "TCP Stack Configuration (not used when the device is managed at the server)", this);
    tcp->setObjectName("tcpStackGroup");
    auto* grid = new QGridLayout(tcp);
    int row = 0;
    // Each row's label is pushed here in row order and later paired by index with the values array
    // below. Adding or moving a row means changing both in the same order.
    std::vector<QWidget*> labels;  // of the rows, in order

    rxWinSizeEdit_ = NumberEdit("rxWinSizeEdit", tcp);  // 1028
    txWinSizeEdit_ = NumberEdit("txWinSizeEdit", tcp);  // 1029
    labels.push_back(AddLabel(grid, "Receive Window Size :", row));
    grid->addWidget(rxWinSizeEdit_, row, 1);
    // The note spans two rows so one text covers both window size boxes. The range it states is
    // text only.
    grid->addWidget(Note("These parameters change the performance of the TCP stack. Generally, "
                         "higher values increase the stress on the connection.\nPermitted values "
                         "are between 4000 and 65535",
                         tcp),
                    row, 2, 2, 1);
    ++row;
    labels.push_back(AddLabel(grid, "Transmit Window Size :", row));
    grid->addWidget(txWinSizeEdit_, row, 1);
    ++row;

    mtuEdit_ = NumberEdit("mtuEdit", tcp);  // 1032
    labels.push_back(AddLabel(grid, "Tcp MTU :", row));
    grid->addWidget(mtuEdit_, row, 1);
    grid->addWidget(
        Note("The maximum Tcp packet size.\nPermitted values are between 500 and 1526 bytes", tcp),
        row, 2);
    ++row;

    auto* mtuModeRow = new QHBoxLayout;
    // In this group id 0 is negotiate and id 1 is the fixed MTU.
    mtuModeGroup_ = RadioPair("mtuModeGroup", "negotiateMtuRadio",               // 1054
                              "Negotiate Tcp MTU with remote", "fixedMtuRadio",  // 1055
                              "Use Tcp MTU above without negotiation", tcp, mtuModeRow);
    labels.push_back(AddLabel(grid, "How to use Tcp MTU above :", row));
    grid->addLayout(mtuModeRow, row, 1, 1, 2);
    ++row;

    auto* netMonRow = new QHBoxLayout;
    // Here id 0 is Enabled and id 1 is Disabled.
    netMonGroup_ = RadioPair("netMonGroup", "netMonEnabledRadio", "Enabled",      // 1056
                             "netMonDisabledRadio", "Disabled", tcp, netMonRow);  // 1057
    labels.push_back(AddLabel(grid, "Network Downtime Monitor :", row));
    grid->addLayout(netMonRow, row, 1, 1, 2);
    ++row;

    auto* simTestingRow = new QHBoxLayout;
    // The order is reversed from the monitor group: id 0 is Disabled and id 1 is Enabled. The same
    // index therefore means opposite things in the two groups.
    simTestingGroup_ = RadioPair("simTestingGroup", "simTestingDisabledRadio", "Disabled",  // 1062
                                 "simTestingEnabledRadio", "Enabled", tcp,                  // 1063
                                 simTestingRow);
    simTestingNote_ = new QLabel("[Concurrent tests run simultaneously] ", tcp);  // 1074
    simTestingNote_->setObjectName("simTestingNote");
    // Index 2 is the stretch RadioPair appended after the two buttons, so the note lands between
    // the buttons and the stretch.
    simTestingRow->insertWidget(2, simTestingNote_);
    labels.push_back(AddLabel(grid, "Simultaneous testing :", row));
    grid->addLayout(simTestingRow, row, 1, 1, 2);
    ++row;

    auto* duplexRow = new QHBoxLayout;
    duplexGroup_ = RadioPair("duplexGroup", "halfDuplexRadio", "Half",    // 1058
                             "fullDuplexRadio", "Full", tcp, duplexRow);  // 1059
    labels.push_back(AddLabel(grid, "Default Link Duplex :", row));
    // This row spans one column only, because its note takes column 2.
    grid->addLayout(duplexRow, row, 1);
    grid->addWidget(Note("This is used when connected to a device which does not support "
                         "auto-negotiation. Convention recommends half-duplex when "
                         "autonegotiation is disabled. (10/100 Base-T only)",
                         tcp),
                    row, 2);
    ++row;

    // The DSCP box and its texts start disabled; a load enables them when the
    // appliance reports the value.
    dscpEdit_ = NumberEdit("dscpEdit", tcp);              // 1033
    dscpLabel_ = new QLabel("Default DSCP bits :", tcp);  // 1072
    dscpLabel_->setObjectName("dscpLabel");
    dscpNote_ = new QLabel("6 bits (0 to 63)", tcp);  // 1073
    dscpNote_->setObjectName("dscpNote");
    for (QWidget* widget : {static_cast<QWidget*>(dscpEdit_), static_cast<QWidget*>(dscpLabel_),
                            static_cast<QWidget*>(dscpNote_)}) {
        widget->setEnabled(false);
    }
    // The DSCP label is not made with AddLabel and is not in `labels`. It is paired with its box
    // separately when the column is built.
    grid->addWidget(dscpLabel_, row, 0);
    grid->addWidget(dscpEdit_, row, 1);
    grid->addWidget(dscpNote_, row, 2);
    // Column 2 takes all extra width, so the label and value columns keep their natural widths.
    grid->setColumnStretch(2, 1);

    auto* system = new QGroupBox("System Information", this);
    auto* systemGrid = new QGridLayout(system);
    versionEdit_ = MakeReadOnlyEdit(system, "versionEdit");  // 1015
    runTimeEdit_ = MakeReadOnlyEdit(system, "runTimeEdit");  // 1022
    QWidget* versionLabel = AddLabel(systemGrid, "Current Tavrolin Version :", 0);
    systemGrid->addWidget(versionEdit_, 0, 1);
    QWidget* runTimeLabel = AddLabel(systemGrid, "Run Time :", 1);
    systemGrid->addWidget(runTimeEdit_, 1, 1);

    // The connection link is given the page's prompter.
    connectionLink_ = new CConnToLink(GetPrompter(), this);  // 1026
    connectionLink_->setObjectName("connectionLink");
    cancelChangesButton_ = new QPushButton("Cancel Changes", this);  // 1030
    cancelChangesButton_->setObjectName("cancelChangesButton");
    // Not auto-default, so within a dialog Enter does not fall to this button. It starts disabled.
    cancelChangesButton_->setAutoDefault(false);
    cancelChangesButton_->setEnabled(false);
    statusLine_ = new QLabel(this);  // 1023
    statusLine_->setObjectName("statusLine");
    statusLine_->setAlignment(Qt::AlignCenter);

    auto* foot = new QHBoxLayout;
    foot->addWidget(connectionLink_);
    foot->addStretch();
    foot->addWidget(cancelChangesButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tcp);
    layout->addWidget(system);
    layout->addLayout(foot);
    // The stretch pushes the status line to the bottom of the page.
    layout->addStretch();
    layout->addWidget(statusLine_);

    // The values of both groups stand in one column; the radio buttons of a
    // row start where the boxes do.
    QWidget* const values[] = {
        rxWinSizeEdit_,           txWinSizeEdit_,          mtuEdit_,
        mtuModeGroup_->button(0), netMonGroup_->button(0), simTestingGroup_->button(0),
        duplexGroup_->button(0)};
    // The seven labels match the seven values; for a radio row, the id 0 button marks where its
    // value starts. DSCP and the two read-only boxes follow, so one column runs through both group
    // boxes.
    std::vector<LabelledValue> column;
    for (size_t i = 0; i < labels.size(); ++i) {
        column.emplace_back(labels[i], values[i]);
    }
    column.emplace_back(dscpLabel_, dscpEdit_);
    column.emplace_back(versionLabel, versionEdit_);
    column.emplace_back(runTimeLabel, runTimeEdit_);
    SetValueColumns({column});

    QList<QAbstractButton*> radios;
    // `radios` receives each group's two buttons in group order, eight in all, and is indexed 0 to
    // 7 below.
    for (QButtonGroup* group : {mtuModeGroup_, netMonGroup_, simTestingGroup_, duplexGroup_}) {
        radios << group->button(0) << group->button(1);
        TabToCheckedButton(group);
    }
    SetTabOrder({rxWinSizeEdit_, txWinSizeEdit_, mtuEdit_, radios[0], radios[1], radios[2],
                 radios[3], radios[4], radios[5], radios[6], radios[7], dscpEdit_, versionEdit_,
                 runTimeEdit_, connectionLink_, cancelChangesButton_});
}

}  // namespace ostrel
