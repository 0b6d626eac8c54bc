#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "ui/SheetPage.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel {

class CConnToLink;
class CMyHyperLink;

// The sheet's "Upgrade Tavrolin" page: which firmware the appliance runs and
// for how long, a restart button, and the button that opens the upgrade
// dialog. It logs in again and refreshes its texts on every activation.
class CFirmwarePage : public SheetPage {
    Q_OBJECT
  public:
    CFirmwarePage(PageNavigator& navigator, SheetLink& link);

    bool OnSetActive() override;

    // Reads the configuration record and shows version, model, run time and
    // the appliance's web address; false (nothing changed) when it fails.
    bool RefreshDeviceInfo();
    void OnRestartDevice();
    void OnUpgrade();
    // "History…": the connected appliance's lines of the history (by its
    // address, or its MAC address once read).
    void OnHistory();

    // The maker's support page for the firmware (link 1044).
    static constexpr const char* SUPPORT_URL = "https://www.marquenton.com/support/tavrolin/";

  private:
    void BuildControls();
    void ShowDeviceInfo();
    void SetStatusLine(const char* text);
    void SetConnectionLink();
    // History… can be pressed while the link is logged in.
    void UpdateHistoryButton();

    // Shown in the read-only edits.
    QString currentVersionText_;
    QString deviceModelText_;
    QString runTimeText_;

    QLineEdit* currentVersionEdit_;  // 1015
    QLineEdit* deviceModelEdit_;     // 1016
    QLineEdit* runTimeEdit_;         // 1022
    QLabel* statusLine_;             // 1023
    QCheckBox* autoRestartCheck_;    // 1064
    QPushButton* historyButton_;
    CConnToLink* connectionLink_;    // 1026
    CMyHyperLink* supportLink_;      // 1044
};

}  // namespace ostrel
