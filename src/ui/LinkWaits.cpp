/*
 * Wraps the link's clock so every GUI-thread wait keeps the window responsive. Off the GUI thread,
 * Sleep only delegates to the inner clock. On it, Sleep opens an InputGate, sleeps, processes
 * pending events and updates the progress window. LinkScope calls Begin on construction, End on
 * destruction and Next between stages. The progress window appears only while a scope holds the
 * link, and only once the current stage has waited SHOW_AFTER_MS. Its Cancel sets the abort flag
 * given by SetAbortFlag.
 */
#include "ui/LinkWaits.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include "link/ZelkManager.h"
#include "ui/InputGate.h"
#include "ui/WaitProgress.h"

namespace ostrel {

namespace {

bool OnGuiThread() {
    auto* app = QCoreApplication::instance();
    // Without an application object this is false, so Sleep falls back to a plain sleep.
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

LinkWaits::LinkWaits(Clock& inner, QWidget* owner) : inner_(inner), owner_(owner) {}

LinkWaits::~LinkWaits() = default;

void LinkWaits::Sleep(uint32_t ms) {
    if (!OnGuiThread()) {
        inner_.Sleep(ms);
        return;
    }
    InputGate gate;
    if (busy_ && !waiting_) {
        // A stage's time counts from its first wait, not from the questions
        // and file choices that may come before.
        waiting_ = true;
        stageStart_ = inner_.Tick();
    }
    ShowProgress();
    inner_.Sleep(ms);
    // What arrived meanwhile is delivered now (and input dropped by the
    // gate): timers, repaints, the progress window's Cancel.
    QCoreApplication::processEvents();
    ShowProgress();
    // The cancel only sets the abort flag when SetAbortFlag supplied one.
    if (CancelPressed() && abort_ != nullptr) {
        // The link clears the flag when it starts a login; a cancelled wait
        // stays cancelled.
        *abort_ = 1;
    }
}

void LinkWaits::ShowProgress() {
    if (!busy_ || !waiting_) {
        return;
    }
    // Unsigned subtraction stays correct across a tick wrap: a start of 4294967000 and a tick of
    // 704 give 1000.
    const uint32_t elapsed = inner_.Tick() - stageStart_;
    // After Next, a new stage's elapsed time restarts near zero, but an already visible window
    // keeps updating instead of vanishing.
    if (elapsed < SHOW_AFTER_MS && (window_.isNull() || !window_->isVisible())) {
        return;
    }
    if (window_.isNull()) {
        window_ = new CWaitProgress(owner_);
    }
    // Allow is repeated on each update so the gate lets input reach the progress window, and its
    // Cancel button, through.
    InputGate::Allow(window_);
    window_->Show(QString::fromStdString(wait_.what), elapsed, wait_.longestMs, wait_.cancellable);
}

bool LinkWaits::CancelPressed() const {
    return busy_ && !window_.isNull() && window_->CancelPressed();
}

void LinkWaits::Begin(const LinkWait& wait) {
    Q_ASSERT_X(!busy_, "LinkScope", "the device link already has an owner");
    busy_ = true;
    // Clearing the flag at the start keeps an earlier cancel from aborting this operation.
    if (abort_ != nullptr) {
        *abort_ = 0;
    }
    Next(wait);
}

void LinkWaits::Next(const LinkWait& wait) {
    wait_ = wait;
    waiting_ = false;
}

void LinkWaits::End() {
    busy_ = false;
    waiting_ = false;
    // From here on, gates opened outside a scope let input through to no window.
    InputGate::Allow(nullptr);
    if (!window_.isNull()) {
        window_->Finish();
    }
    if (abort_ != nullptr) {
        *abort_ = 0;
    }
}

LinkScope::LinkScope(LinkWaits& waits, const LinkWait& wait) : waits_(waits) {
    waits_.Begin(wait);
}

LinkScope::~LinkScope() {
    waits_.End();
}

void LinkScope::Next(const LinkWait& wait) {
    waits_.Next(wait);
}

bool LinkScope::Cancelled() const {
    return waits_.CancelPressed();
}

namespace {
// One request with its retries.
constexpr uint32_t EXCHANGE_MS = 6000;
}  // namespace

LinkWait RestartWait(const std::string& target, uint32_t reconnectMs) {
    // The longest wait adds the link's reconnect pause to the time allowed for logins.
    return {"Restarting " + target + "…", CZelkManager::RECONNECT_PAUSE_MS + reconnectMs, true};
}

LinkWait ChangeWait(const std::string& what) {
    return {what, EXCHANGE_MS, false};
}

LinkWait ReadWait(const std::string& what) {
    return {what, EXCHANGE_MS, true};
}

std::string ApplianceName(const CZelkManager& link) {
    std::string name = "Ostrel device: " + WaitTarget(link.DeviceAddress());
    if (!link.ModelName.empty()) {
        name += " (" + link.ModelName + ")";
    }
    return name;
}

std::string WaitTarget(const std::string& deviceAddress) {
    // The broadcast address is named generically, as an empty address is.
    return deviceAddress.empty() || deviceAddress == "255.255.255.255" ? "the Ostrel device"
                                                                       : deviceAddress;
}

}  // namespace ostrel
