#pragma once

#include "ui/SheetPage.h"
#include "ui/StatusTexts.h"

class QLineEdit;
class QTimer;

namespace ostrel {

class CConnToLink;
class CMyHyperLink;

// The "Status" page: the appliance's firmware version, run time and summary
// test results, refreshed once a minute while the page is shown and on
// "Update Now", with a link to the full results on the result server. It
// only reads; it never changes the appliance.
class CZelkStatusPage : public SheetPage {
    Q_OBJECT
  public:
    static constexpr int REFRESH_PERIOD_MS = 60000;

    explicit CZelkStatusPage(CZelkCfgSheet& sheet);

    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnEnterKey() override;

    // Reads the status and the configuration and shows them; on failure the
    // fields are shown empty. False when either read failed.
    bool RefreshStatus();

    // The minute refresh; runs only while the page is the active one.
    QTimer* RefreshTimer() const { return refreshTimer_; }

  public slots:
    // A tick of the refresh timer: refreshes; a failure shows nothing.
    void OnRefreshTimer();

  private:
    void BuildControls();
    void ShowTexts();

    StatusTexts texts_;
    // Set while a refresh runs: a timer tick delivered during one of its
    // device waits is skipped rather than started on top of it.
    bool refreshing_ = false;

    QTimer* refreshTimer_ = nullptr;
    QLineEdit* versionEdit_ = nullptr;
    QLineEdit* runTimeEdit_ = nullptr;
    QLineEdit* testsCompletedEdit_ = nullptr;
    QLineEdit* roundTripTimeEdit_ = nullptr;
    QLineEdit* downloadSpeedEdit_ = nullptr;
    QLineEdit* downloadLineSpeedEdit_ = nullptr;
    QLineEdit* uploadSpeedEdit_ = nullptr;
    QLineEdit* uploadLineSpeedEdit_ = nullptr;
    CMyHyperLink* resultsLink_ = nullptr;
    CConnToLink* connectionLink_ = nullptr;
};

}  // namespace ostrel
