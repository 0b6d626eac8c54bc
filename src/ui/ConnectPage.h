#pragma once

#include <string>

#include "ui/SheetPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel {

class CMyHyperLink;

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
    static constexpr const char* DEFAULT_PORT = "20010";

    explicit CZelkConnectPage(CZelkCfgSheet& sheet);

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

    // Page members, exchanged with the controls in both directions.
    std::string Address;
    std::string Port = DEFAULT_PORT;
    std::string Password;
    int SkipIfInstalled = 1;

  private:
    void BuildControls();
    // Data exchange: controls -> members (true) or members -> controls
    // (false). Either way ends with every space of the password member
    // replaced by "+".
    void UpdateData(bool toMembers);
    void SetStatusText(const char* text);
    // "Connected" while the link holds a socket, "Idle" otherwise.
    void UpdateStatusLine();
    // The trimmed address member is empty, a complete IPv4 address or a host
    // name; otherwise the operator is told and the address box gets the focus.
    bool CheckAddress();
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
    CMyHyperLink* homeLink_ = nullptr;
    CMyHyperLink* helpLink_ = nullptr;
};

}  // namespace ostrel
