#pragma once

#include "ui/SheetPage.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel {

class CConnToLink;
struct ConfigKey;

// The "Test Configuration" page: the settings of the appliance's own TCP
// stack used when it runs tests (window sizes, MTU and its use, network
// downtime monitor, simultaneous testing, default duplex and DSCP bits).
// Values come from the configuration record; a change is sent as the whole
// record, after which the appliance is restarted and read again.
class CTestCfgPage : public SheetPage {
    Q_OBJECT
  public:
    CTestCfgPage(PageNavigator& navigator, SheetLink& link);

    bool OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;
    void OnEnterKey() override;

    // Reads the record from the appliance into the page; false (page
    // unchanged) when it cannot be read.
    bool LoadConfiguration();
    // Validates the boxes and, when every value is accepted, sends the record,
    // restarts the appliance and reloads. False when a value was refused or
    // the appliance did not take the record (nothing was stored then).
    bool ApplyChanges();
    void MarkModified();
    void SetStatus(const QString& text) override;

    // The page's own modified flag (the sheet's Apply button follows
    // IsModified(), which leaving the page clears).
    bool ChangesPending() const { return changesPending_; }

  private:
    // Member values exchanged with the controls. A radio index of -1 means no
    // button of its group is checked.
    struct Values {
        int rxWinSize = 0;
        int txWinSize = 0;
        int mtu = 0;
        int dscp = 0;
        int mtuMode = 0;
        int netMon = 0;
        int simTesting = 0;
        int duplex = 0;
    };

    void BuildControls();
    void ShowValues();
    // Takes the values from the boxes; a missing or out-of-range number is
    // refused with its message and the box gets the focus.
    bool TakeValues();
    // The number in the box, within the range of its configuration key.
    bool TakeNumber(QLineEdit* edit, const ConfigKey& key, int& value);
    void WriteRecord();
    // Whether the record was read again.
    bool ReloadAfterRestart(uint32_t timeoutMs);
    void ShowConnectPage();

    Values values_;
    // Which of the optional settings the appliance reported at the last load.
    bool mtuEnabled_ = true;
    bool netMonEnabled_ = true;
    bool duplexEnabled_ = true;
    bool dscpEnabled_ = true;
    bool simTestingEnabled_ = true;
    QString version_;
    QString runTime_;

    bool changesPending_ = false;
    // Set while values are put into the controls, so that showing them does
    // not count as an edit.
    bool showing_ = false;
    // Set when the appliance did not come back after a restart and the page
    // sent the operator to the Connect page itself; the first while that
    // switch runs, the second until the page is next left.
    bool leavingForConnectPage_ = false;
    bool sentToConnectPage_ = false;

    QLineEdit* rxWinSizeEdit_ = nullptr;
    QLineEdit* txWinSizeEdit_ = nullptr;
    QLineEdit* mtuEdit_ = nullptr;
    QLineEdit* dscpEdit_ = nullptr;
    QLabel* dscpLabel_ = nullptr;
    QLabel* dscpNote_ = nullptr;
    QLabel* simTestingNote_ = nullptr;
    QButtonGroup* mtuModeGroup_ = nullptr;
    QButtonGroup* netMonGroup_ = nullptr;
    QButtonGroup* simTestingGroup_ = nullptr;
    QButtonGroup* duplexGroup_ = nullptr;
    QLineEdit* versionEdit_ = nullptr;
    QLineEdit* runTimeEdit_ = nullptr;
    CConnToLink* connectionLink_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QPushButton* cancelChangesButton_ = nullptr;
};

}  // namespace ostrel
