/*
 * Builds and runs the Status page: read-only boxes for the appliance's figures, a results link, a
 * connection link and a row of trend charts. Activation reads the status and the configuration and
 * then starts the minute timer. Each tick, "Update Now" and activation all go through
 * RefreshStatus, which on success formats the texts, adds a trend reading and redraws the boxes
 * and charts. The refreshing_ flag and the link waits' Busy check keep two reads from overlapping,
 * and a tick that finds the link busy is retried by a one-shot timer. Leaving the page stops both
 * timers.
 */
#include "ui/StatusPage.h"
#include "ui/ReadOnlyEdit.h"

#include <algorithm>

#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include "link/ServerUrl.h"
#include "link/ZelkManager.h"
#include "platform/Prompter.h"
#include "ui/HyperLink.h"
#include "ui/LinkWaits.h"
#include "ui/PageActivation.h"
#include "ui/TabOrder.h"

namespace ostrel {

namespace {

// The same format serves the "Last updated" label and the no-answer message, so both show the same
// time of day.
constexpr const char* LAST_UPDATED_FORMAT = "hh:mm:ss";

// A read-only box with its label, on the next row of `grid`; both are added
// to `column`.
QLineEdit* AddField(QGridLayout* grid, const QString& label, const char* objectName,
                    QWidget* parent, std::vector<LabelledValue>& column) {
    // Each call takes the grid's next row, so the fields appear in the order the calls are made.
    int row = grid->rowCount();
    auto* edit = MakeReadOnlyEdit(parent, objectName);
    auto* name = new QLabel(label, parent);
    grid->addWidget(name, row, 0);
    grid->addWidget(edit, row, 1);
    // The label and box pair joins the column that SetValueColumns hands to the page for lining up
    // when it is shown.
    column.emplace_back(name, edit);
    return edit;
}

}  // namespace

CZelkStatusPage::CZelkStatusPage(PageNavigator& navigator, SheetLink& link)
    : SheetPage(navigator, link, "statusPage") {
    BuildControls();
    // The repeating timer is created stopped; only OnSetActive starts it, so nothing is read
    // before the page is first shown.
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setObjectName("refreshTimer");
    refreshTimer_->setInterval(REFRESH_PERIOD_MS);
    connect(refreshTimer_, &QTimer::timeout, this, &CZelkStatusPage::OnRefreshTimer);
    // The one-shot retry feeds the same slot, so a retry passes the same refreshing_, active-timer
    // and busy checks as a normal tick.
    busyRetry_ = new QTimer(this);
    busyRetry_->setSingleShot(true);
    busyRetry_->setInterval(BUSY_RETRY_MS);
    connect(busyRetry_, &QTimer::timeout, this, &CZelkStatusPage::OnRefreshTimer);
}

void CZelkStatusPage::BuildControls() {
    auto* intro = new QLabel(
        "This page automatically updates every minute and shows the current status of the "
        "device.\nFor an instant update press \"Update Now\" below.",
        this);
    intro->setObjectName("introText");
    intro->setWordWrap(true);

    // Both groups' values stand in one column.
    std::vector<LabelledValue> column;
    auto* system = new QGroupBox("System Information", this);
    auto* systemGrid = new QGridLayout(system);
    versionEdit_ = AddField(systemGrid, "Current Tavrolin Version :", "versionEdit", system,
                            column);                                                   // 1015
    runTimeEdit_ = AddField(systemGrid, "Run Time :", "runTimeEdit", system, column);  // 1022

    auto* results = new QGroupBox("Summary Test Results", this);
    auto* resultsGrid = new QGridLayout(results);
    testsCompletedEdit_ =
        AddField(resultsGrid, "Tests Completed :", "testsCompletedEdit", results, column);  // 1042
    roundTripTimeEdit_ =
        AddField(resultsGrid, "RTT :", "roundTripTimeEdit", results, column);  // 1043
    downloadSpeedEdit_ =
        AddField(resultsGrid, "Download Speed :", "downloadSpeedEdit", results, column);  // 1044
    downloadLineSpeedEdit_ = AddField(resultsGrid, "Download Line Speed :", "downloadLineSpeedEdit",
                                      results, column);  // 1045
    uploadSpeedEdit_ =
        AddField(resultsGrid, "Upload Speed :", "uploadSpeedEdit", results, column);  // 1046
    uploadLineSpeedEdit_ = AddField(resultsGrid, "Upload Line Speed :", "uploadLineSpeedEdit",
                                    results, column);         // 1047
    // The link has no target until OnSetActive finds a web address for it.
    resultsLink_ = new CMyHyperLink(GetPrompter(), results);  // 1048
    resultsLink_->setObjectName("resultsLink");
    resultsLink_->SetLinkText("See full results on the server");
    resultsGrid->addWidget(resultsLink_, resultsGrid->rowCount(), 0, 1, 2);

    auto* updateNow = new QPushButton("Update Now", this);  // 1032
    updateNow->setObjectName("updateNowButton");
    // Without auto-default the button is not clicked by Enter, which OnEnterKey uses to move the
    // focus instead.
    updateNow->setAutoDefault(false);
    connect(updateNow, &QPushButton::clicked, this, &CZelkStatusPage::OnUpdateNow);

    lastUpdatedText_ = new QLabel(this);
    lastUpdatedText_->setObjectName("lastUpdatedText");

    connectionLink_ = new CConnToLink(GetPrompter(), this);  // 1026
    connectionLink_->setObjectName("connectionLink");

    auto* foot = new QHBoxLayout;
    foot->addWidget(connectionLink_);
    foot->addStretch();
    foot->addWidget(lastUpdatedText_);
    foot->addWidget(updateNow);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(system);
    layout->addWidget(results);
    // BuildCharts draws the still empty trend, so each chart starts with both axes running 0..1.
    layout->addWidget(BuildCharts());
    layout->addLayout(foot);
    layout->addStretch();

    SetValueColumns({column});
    // The two links may take no focus yet; SetTabOrder still gives them their places in the chain.
    SetTabOrder({versionEdit_, runTimeEdit_, testsCompletedEdit_, roundTripTimeEdit_,
                 downloadSpeedEdit_, downloadLineSpeedEdit_, uploadSpeedEdit_, uploadLineSpeedEdit_,
                 resultsLink_, connectionLink_, updateNow});
}

bool CZelkStatusPage::OnSetActive() {
    CZelkManager& manager = Manager();
    // The timer starts only after both reads succeed; a refusal returns before it, leaving the
    // page unshown and the timer stopped.
    if (!ActivateWithReads(
            *this,
            {{[this] { return RefreshStatus(); },
              "Failed to retrieve status from device. Please reconnect and try again."},
             {[&manager] { return manager.GetConfiguration(); }, CONFIGURATION_READ_FAILED}})) {
        return false;
    }
    // The address comes from the appliance: only a web address becomes the
    // link's target.
    std::string url = ServerResultsUrl(manager.DeviceConfig);
    // The empty check comes first, so IsWebAddress only sees an address the configuration actually
    // gave.
    if (!url.empty() && IsWebAddress(url)) {
        resultsLink_->SetUrl(QString::fromStdString(url), true);
    }
    // QTimer::start also restarts a running timer, so the next tick comes a full period after this
    // activation.
    refreshTimer_->start();
    return true;
}

bool CZelkStatusPage::OnKillActive() {
    refreshTimer_->stop();
    // Stopping the retry drops a pending one; OnRefreshTimer would skip it anyway, since the
    // refresh timer is no longer active.
    busyRetry_->stop();
    return true;
}

void CZelkStatusPage::OnEnterKey() {
    // Enter moves on to the next control, as the Tab key does.
    focusNextChild();
}

// The tick may come while another operation holds the link (its waits keep
// the window's timers running): then the refresh waits for its turn.
void CZelkStatusPage::OnRefreshTimer() {
    // The isActive check also discards a retry or a queued tick that arrives after the page was
    // left.
    if (refreshing_ || !refreshTimer_->isActive()) {
        return;
    }
    // The minute timer keeps running meanwhile; each retry checks again, so a link held for long
    // is tried once every BUSY_RETRY_MS.
    if (Waits().Busy()) {
        busyRetry_->start();
        return;
    }
    LinkScope busy(Waits(),
                   ReadWait("Reading status of " + WaitTarget(Manager().DeviceAddress()) + "…"));
    // The result is ignored: a failed tick leaves the old values and says nothing.
    RefreshStatus();
}

void CZelkStatusPage::OnUpdateNow() {
    bool read = false;
    {
        // The scope ends with the inner block, so the link is released before the operator is
        // prompted.
        LinkScope busy(
            Waits(), ReadWait("Reading status of " + WaitTarget(Manager().DeviceAddress()) + "…"));
        read = RefreshStatus();
    }
    if (!read) {
        // If no read has worked yet, lastUpdated_ is a null QTime and the time in the message
        // comes out empty.
        GetPrompter().Tell("No answer from the device at " + Manager().DeviceAddress() +
                           ".\n\nThe values shown are those of the last update, at " +
                           lastUpdated_.toString(LAST_UPDATED_FORMAT).toStdString() + ".");
    }
}

// A failed read changes nothing: the page goes on showing the values of the
// last read that worked, and when that was.
bool CZelkStatusPage::RefreshStatus() {
    // The reads may wait on the device while timer events still run; the flag makes any tick
    // during that time return at once.
    refreshing_ = true;
    CZelkManager& manager = Manager();
    // The configuration is read only when the status read worked; both are needed, since the
    // connection link's port comes from the configuration.
    bool read = manager.GetStatus() && manager.GetConfiguration();
    if (read) {
        texts_ = FormatStatusTexts(manager.DeviceStatus);
        // The target is the device address and the configured port, for example the address
        // followed by ":80".
        connectionLink_->SetAddress(QString("%1:%2")
                                        .arg(QString::fromStdString(manager.DeviceAddress()))
                                        .arg(manager.DeviceConfig.WebserverPort));
        ShowTexts();
        // Only reads that worked add a trend point, so a failed read leaves no gap or zero in the
        // charts.
        trend_.Append(manager.DeviceAddress(), manager.DeviceStatus);
        ShowTrend();
        lastUpdated_ = QTime::currentTime();
        lastUpdatedText_->setText("Last updated " + lastUpdated_.toString(LAST_UPDATED_FORMAT));
    }
    refreshing_ = false;
    return read;
}

void CZelkStatusPage::ShowTexts() {
    // The table pairs each box with its text, so one loop fills them all from texts_.
    const std::pair<QLineEdit*, const std::string*> fields[] = {
        {versionEdit_, &texts_.Version},
        {runTimeEdit_, &texts_.RunTime},
        {testsCompletedEdit_, &texts_.TestsCompleted},
        {roundTripTimeEdit_, &texts_.RoundTripTime},
        {downloadSpeedEdit_, &texts_.DownloadSpeed},
        {downloadLineSpeedEdit_, &texts_.DownloadLineSpeed},
        {uploadSpeedEdit_, &texts_.UploadSpeed},
        {uploadLineSpeedEdit_, &texts_.UploadLineSpeed},
    };
    for (const auto& [edit, text] : fields) {
        edit->setText(QString::fromStdString(*text));
    }
}

// One small chart per figure, under the numbers: the readings of this
// window's refreshes, oldest at the left.
QWidget* CZelkStatusPage::BuildCharts() {
    // The names are indexed by the same s as the series titles, so their order must follow the
    // Series enumeration.
    static constexpr const char* NAMES[app::StatusTrend::SERIES_COUNT] = {
        "roundTripTimeChart", "downloadSpeedChart", "downloadLineSpeedChart", "uploadSpeedChart",
        "uploadLineSpeedChart"};
    auto* box = new QWidget(this);
    box->setObjectName("trendCharts");
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    for (int s = 0; s < app::StatusTrend::SERIES_COUNT; ++s) {
        auto* chart = new QChart;
        chart->setTitle(app::StatusTrend::Title(static_cast<app::StatusTrend::Series>(s)));
        QFont font = chart->titleFont();
        font.setPointSizeF(font.pointSizeF() * 0.8);
        chart->setTitleFont(font);
        chart->legend()->hide();
        chart->setMargins(QMargins(2, 2, 2, 2));
        chart->setBackgroundRoundness(0);
        // The series and axes are owned by the chart and the chart by its view, so deleting the
        // box deletes them all.
        auto* series = new QLineSeries(chart);
        series->setPointsVisible(true);
        chart->addSeries(series);
        auto* x = new QValueAxis(chart);
        auto* y = new QValueAxis(chart);
        for (auto* axis : {x, y}) {
            // Only the vertical axis shows labels; the horizontal one counts readings.
            axis->setLabelsVisible(axis == y);
            axis->setLabelFormat("%g");
            axis->setTickCount(3);
            QFont labels = axis->labelsFont();
            labels.setPointSizeF(labels.pointSizeF() * 0.7);
            axis->setLabelsFont(labels);
        }
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
        auto* view = new QChartView(chart, box);
        view->setObjectName(NAMES[s]);
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(120, 90);
        // The charts take no focus, so Tab skips them.
        view->setFocusPolicy(Qt::NoFocus);
        charts_[static_cast<size_t>(s)] = view;
        // Three charts per row: s = 4, for example, goes to row 1, column 1.
        grid->addWidget(view, s / 3, s % 3);
    }
    // ShowTrend needs every charts_ entry set, so it runs only after the loop.
    ShowTrend();
    return box;
}

void CZelkStatusPage::ShowTrend() {
    for (int s = 0; s < app::StatusTrend::SERIES_COUNT; ++s) {
        QChart* chart = charts_[static_cast<size_t>(s)]->chart();
        // Each chart holds only the QLineSeries added in BuildCharts, so front() is that series.
        auto* series = static_cast<QLineSeries*>(chart->series().front());
        QList<QPointF> points;
        double highest = 0;
        for (const auto& point : trend_.Points(static_cast<app::StatusTrend::Series>(s))) {
            // The x value is the reading's number and the y value its figure.
            points.append(QPointF(static_cast<double>(point.Reading), point.Value));
            highest = std::max(highest, point.Value);
        }
        series->replace(points);
        // With 12 readings and a length of 10, last is 11 and first is 2, so the axis shows
        // readings 2..11; with one reading the axis runs 0..1, because the end is at least first +
        // 1.
        const double last = trend_.Readings() == 0 ? 0 : static_cast<double>(trend_.Readings() - 1);
        const double first = std::max(0.0, last + 1 - static_cast<double>(trend_.Length()));
        chart->axes(Qt::Horizontal).front()->setRange(first, std::max(last, first + 1));
        // The top is 10% above the highest value, for example 50 gives 0..55; with no value above
        // zero the axis runs 0..1.
        chart->axes(Qt::Vertical).front()->setRange(0, highest > 0 ? highest * 1.1 : 1);
    }
}

}  // namespace ostrel
