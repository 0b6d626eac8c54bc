#pragma once

#include <cstdint>
#include <string>

#include "ui/SheetPage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel {

class CConnToLink;
class CMyHyperLink;
struct DeviceConfigRecord;

// The "Network Configuration" page: the appliance's address settings, DHCP,
// DNS server, MAC address, web server port, the target (result server) and
// agent settings, the device password and two options, as last read from the
// appliance. A change goes out as the whole configuration record, after
// which the appliance is restarted and read again. The page also restores
// factory defaults, restarts the appliance, configures it from a file and
// opens the result server's administration page.
//
// The page keeps one text per edit box and one state per check box (its
// members); ExchangeFields moves them between the controls and the members.
// Layout: NetworkConfigPageLayout.cpp; behaviour: NetworkConfigPage.cpp.
class CZelkCfgPage : public SheetPage {
    Q_OBJECT
  public:
    CZelkCfgPage(PageNavigator& navigator, SheetLink& link);

    bool OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;
    void OnEnterKey() override;

    // Reads the record from the appliance into the page; false (and the page
    // unchanged) when it cannot be read.
    bool LoadConfiguration();
    // Sends the page's values with the rest of the record, restarts the
    // appliance and reads it again. False when nothing was sent: a value was
    // refused, the MAC address is malformed or the appliance did not accept
    // the record.
    bool ApplyChanges();
    void MarkModified();
    void UpdateControlStates();
    // The device password (button 1029) and the agent password (button 1019)
    // become digests; false when a value was refused by the exchange.
    bool EncodePassword();
    bool EncodeAgentPassword();

    enum class Direction { ToMembers, ToControls };
    // Moves every value between controls and members, then replaces each
    // space of both passwords by "+". Towards the members, a text the
    // appliance cannot store (a character it has no byte for, or more bytes
    // than its field carries) is refused with a message naming the field;
    // the box gets the focus and its last good value back, and no member
    // changes.
    bool ExchangeFields(Direction direction);
    void SetStatus(const QString& text) override;
    // Waits for the appliance to come back after a restart and reads it again;
    // shows the Connect page when it does not come back within `timeoutMs`.
    // Whether the record was read again.
    bool ReloadAfterRestart(uint32_t timeoutMs);
    // Apply of an address change that goes back to `before` unless the
    // appliance answers at its new address (app::GuardedNetworkChange).
    bool ApplyGuarded(const DeviceConfigRecord& before, const DeviceConfigRecord& wanted);

    // The page's own modified flag (the sheet's Apply button follows
    // SheetPage::IsModified, which a page change clears).
    bool Modified() const { return modified_; }

  private:
    // The values of the controls, as the appliance's single-byte texts.
    struct Members {
        int UseDhcp = 0;
        std::string BoardAddress;
        std::string SubnetMask;
        std::string DefaultGateway;
        std::string DnsServer;
        std::string DhcpServer;
        std::string MacAddress;
        std::string WebserverPort;
        std::string TargetUrl;
        std::string TargetPort;
        std::string Password;
        std::string UniqueName;
        std::string AgentName;
        std::string AgentPassword;
        std::string ProxyHost;
        std::string ProxyPort;
        std::string ProxyUser;
        std::string ProxyPassword;
        std::string FirmwareVersion;
        std::string SerialNumber;
        int AutoUpdate = 0;
        int DisableWebConfig = 0;
    };

    struct Controls {
        QCheckBox* useDhcp = nullptr;                // 1021
        QCheckBox* confirmAddress = nullptr;         // go back unless it answers
        QLineEdit* boardAddress = nullptr;           // 1008
        QLineEdit* subnetMask = nullptr;             // 1016
        QLineEdit* defaultGateway = nullptr;         // 1017
        QLineEdit* dnsServer = nullptr;              // 1006
        QLabel* dhcpServerLabel = nullptr;           // hidden
        QLineEdit* dhcpServer = nullptr;             // 1007, hidden and disabled
        QLineEdit* macAddress = nullptr;             // 1020
        QLineEdit* webserverPort = nullptr;          // 1034
        QCheckBox* makeChanges = nullptr;            // 1061
        QLineEdit* targetUrl = nullptr;              // 1014
        QLineEdit* targetPort = nullptr;             // 1012
        QPushButton* goTo = nullptr;                 // 1046
        QLineEdit* password = nullptr;               // 1028
        QPushButton* encodePassword = nullptr;       // 1029
        QLineEdit* uniqueName = nullptr;             // 1010
        QLineEdit* agentName = nullptr;              // 1009
        QLineEdit* agentPassword = nullptr;          // 1013
        QPushButton* encodeAgentPassword = nullptr;  // 1019
        QGroupBox* proxyGroup = nullptr;             // 1066
        QLineEdit* proxyHost = nullptr;              // 1030
        QLabel* proxyPortLabel = nullptr;            // 1067
        QLineEdit* proxyPort = nullptr;              // 1031
        QGroupBox* proxyAuthGroup = nullptr;         // 1068
        QLabel* proxyUserLabel = nullptr;            // 1069
        QLineEdit* proxyUser = nullptr;              // 1032
        QLabel* proxyPasswordLabel = nullptr;        // 1070
        QLineEdit* proxyPassword = nullptr;          // 1033
        QLineEdit* firmwareVersion = nullptr;        // 1015
        QLineEdit* serialNumber = nullptr;           // 1049
        QCheckBox* autoUpdate = nullptr;             // 1060
        QCheckBox* disableWebConfig = nullptr;       // 1075
        QLabel* statusLine = nullptr;                // 1023
        CConnToLink* connectionLink = nullptr;       // 1026
        CMyHyperLink* onlineHelp = nullptr;          // 1045
        QPushButton* cancelChanges = nullptr;        // 1001
        QPushButton* factoryDefaults = nullptr;      // 1018
        QPushButton* restartDevice = nullptr;        // 1022
        QPushButton* configureFromFile = nullptr;    // 1027
        QPushButton* applyChanges = nullptr;         // 1000, never shown
    };

    // NetworkConfigPageLayout.cpp
    void BuildControls();
    void ConnectControls();

    // Button actions.
    void OnCancelChanges();
    void OnSetFactoryDefaults();
    void OnRestartDevice();
    void OnGoTo();
    void OnConfigureFromFile();

    // Takes the controls' values and replaces the password member by its
    // digest unless it is empty or already a digest; the device password
    // also becomes the login password. False when a value was refused.
    bool EncodeMember(std::string& password, bool isLoginPassword);
    void SetModifiedFlag(bool modified);
    void EnableProxyControls(bool enable);
    // Refuses, with a message, an address box that does not hold a complete
    // dotted IPv4 address (the box gets the focus).
    bool CheckAddresses();
    void ShowConnectPage();

    Members m_;
    Controls c_;
    bool modified_ = false;
    // OnKillActive is applying the changes; a wanted switch to the Connect
    // page waits until the sheet's change of pages is over.
    bool leaving_ = false;
    bool connectPagePending_ = false;
};

}  // namespace ostrel
