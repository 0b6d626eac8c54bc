#pragma once

#include <QTime>
#include <array>

#include "app/StatusTrend.h"
#include "link/StatusTexts.h"
#include "ui/SheetPage.h"

class QLabel;
class QLineEdit;
class QTimer;
class QChartView;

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
    // A tick that finds the link held by another operation tries again after
    // this long.
    static constexpr int BUSY_RETRY_MS = 1000;

    CZelkStatusPage(PageNavigator& navigator, SheetLink& link);

    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnEnterKey() override;

    // Reads the status and the configuration and shows them with the time of
    // day ("Last updated hh:mm:ss"). False when either read failed; the page
    // then keeps showing the last values read.
    bool RefreshStatus();
    // "Update Now": refreshes, and tells the operator when the appliance did
    // not answer.
    void OnUpdateNow();

    // The minute refresh; runs only while the page is the active one.
    QTimer* RefreshTimer() const { return refreshTimer_; }
    // The figures of the refreshes so far, drawn as the trend charts.
    const app::StatusTrend& Trend() const { return trend_; }

  public slots:
    // A tick of the refresh timer: refreshes; a failure shows nothing.
    void OnRefreshTimer();

  private:
    void BuildControls();
    void ShowTexts();
    QWidget* BuildCharts();
    void ShowTrend();

    StatusTexts texts_;
    app::StatusTrend trend_;
    std::array<QChartView*, app::StatusTrend::SERIES_COUNT> charts_{};
    QTime lastUpdated_;  // the time of day of the last read that worked
    // Set while a refresh runs: a timer tick delivered during one of its
    // device waits is skipped rather than started on top of it.
    bool refreshing_ = false;

    QTimer* refreshTimer_ = nullptr;
    QTimer* busyRetry_ = nullptr;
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
    QLabel* lastUpdatedText_ = nullptr;
};

}  // namespace ostrel
