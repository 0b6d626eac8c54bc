#pragma once

#include <string>

#include "link/Frame.h"
#include "ui/SheetPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace ostrel {

class CMyHyperLink;
class FoundDevicesTable;

// The first page of the sheet: where the operator names the appliance to work
// with (address, management port, password), searches the local network for
// appliances, tests the connection, starts batch programming and can
// broadcast a factory-reset request. When the operator moves to another tab
// the page hands address, port and password to the device link, and the page
// being entered logs in with them.
class CZelkConnectPage : public SheetPage {
    Q_OBJECT
  public:
    static constexpr const char* HOME_PAGE_URL = "https://www.marquenton.com/";
    static constexpr const char* QUICK_START_URL =
        "https://www.marquenton.com/support/quick-start-guide";
    static constexpr const char* DEFAULT_PORT = MANAGEMENT_PORT;

    CZelkConnectPage(PageNavigator& navigator, SheetLink& link);

    bool OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;
    void OnEnterKey() override;

    // The page's actions, as its buttons run them.
    void OnConnect();
    void OnSearch();
    void OnAddressPicked(int index);
    void OnDeviceRecovery();
    void OnBatchProgram();
    // The table's row of `address` was double-clicked: connect to it.
    void OnDevicePicked(const QString& address);

    // Remembers the appliance the link last logged in to (its address at the
    // head of the recent addresses) and the port, for the next run. Nothing
    // when no login has succeeded. Never the password.
    void RememberConnection();
    // How many recent addresses are remembered.
    static constexpr int RECENT_ADDRESS_LIMIT = 10;

    // Page members, exchanged with the controls in both directions.
    std::string Address;
    std::string Port = DEFAULT_PORT;
    std::string Password;
    int SkipIfInstalled = 1;
    // The Batch Program's guard: canary units (0: none) and the failure
    // limit ("2" or "10%"; "": none).
    int CanaryCount = 0;
    std::string FailureLimit;

  protected:
    // The first time the page is shown, the address field takes the focus.
    void showEvent(QShowEvent* event) override;

  private:
    void BuildControls();
    // Tab follows the layout: left to right, top to bottom.
    void SetTabOrder();
    // The remembered port and recent addresses; the most recent one becomes
    // the address.
    void LoadRemembered();
    // Data exchange: controls -> members (true) or members -> controls
    // (false). Either way ends with every space of the password member
    // replaced by "+".
    void UpdateData(bool toMembers);
    void SetStatusText(const char* text);
    // "Connected to MODEL VERSION at ADDRESS" while the link holds a socket
    // to an appliance that gave its identity, "Connected" while it holds one
    // otherwise (after the recovery broadcast), "Idle" without one.
    void UpdateStatusLine();
    // The trimmed address member is empty, a complete IPv4 address or a host
    // name; otherwise the operator is told and the address box gets the focus.
    bool CheckAddress();
    bool CheckPassword();
    // Puts an address into the sorted list at its place in text order.
    void AddAddressSorted(const QString& address);

    QComboBox* addressCombo_ = nullptr;
    QLineEdit* portEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QPushButton* recoveryButton_ = nullptr;
    QPushButton* batchButton_ = nullptr;
    QCheckBox* skipInstalledCheck_ = nullptr;
    QSpinBox* canarySpin_ = nullptr;
    QLineEdit* failureLimitEdit_ = nullptr;
    FoundDevicesTable* foundTable_ = nullptr;
    bool focusPlaced_ = false;
    CMyHyperLink* homeLink_ = nullptr;
    CMyHyperLink* helpLink_ = nullptr;
};

}  // namespace ostrel
