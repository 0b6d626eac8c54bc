#pragma once

#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Clock.h"

class QWidget;

namespace ostrel {

class CWaitProgress;
class CZelkManager;

// What a link operation waits for: the text of its progress window, the
// longest the wait may take, and whether abandoning it is safe.
struct LinkWait {
    std::string what;
    uint32_t longestMs = 0;
    bool cancellable = false;
};

// The clock the sheet gives its device link, and the owner of the link on
// the GUI thread. Every wait of the link on the GUI thread goes through
// Sleep here: the operator's input is dropped meanwhile (never replayed
// afterwards), and while a link operation holds the link (LinkScope) a wait
// longer than a second shows the progress window, whose Cancel sets the
// link's AbortRequested. Other threads sleep on the inner clock.
class LinkWaits : public Clock {
  public:
    static constexpr uint32_t SHOW_AFTER_MS = 1000;

    LinkWaits(Clock& inner, QWidget* owner);
    ~LinkWaits() override;

    void SetAbortFlag(std::atomic<int>* abortRequested) { abort_ = abortRequested; }

    uint32_t Tick() override { return inner_.Tick(); }
    void Sleep(uint32_t ms) override;

    // True while a link operation started by the GUI holds the link.
    bool Busy() const { return busy_; }

  private:
    friend class LinkScope;
    void Begin(const LinkWait& wait);
    void Next(const LinkWait& wait);
    void End();
    bool CancelPressed() const;
    void ShowProgress();

    Clock& inner_;
    QWidget* owner_;
    std::atomic<int>* abort_ = nullptr;
    QPointer<CWaitProgress> window_;
    bool busy_ = false;
    LinkWait wait_;
    bool waiting_ = false;  // the current stage has begun to wait
    uint32_t stageStart_ = 0;
};

// Holds the sheet's link, through its waits, for one operation the GUI
// starts (a page's load, apply, restart, a refresh, a search...). Timers and other callers that
// find the link held skip and try again later; a second holder is a bug,
// caught by an assertion in debug builds.
class LinkScope {
  public:
    LinkScope(LinkWaits& waits, const LinkWait& wait);
    ~LinkScope();
    LinkScope(const LinkScope&) = delete;
    LinkScope& operator=(const LinkScope&) = delete;

    // The operation moves on to another wait (restarting after applying...).
    void Next(const LinkWait& wait);
    // The operator pressed Cancel in the progress window.
    bool Cancelled() const;

  private:
    LinkWaits& waits_;
};

// The wait for an appliance to come back after a restart: the link's pause
// and then its logins for up to `reconnectMs`. Cancel is safe there.
LinkWait RestartWait(const std::string& target, uint32_t reconnectMs);
// A short exchange that changes the appliance (no Cancel).
LinkWait ChangeWait(const std::string& what);
// A read or a login, which may be abandoned.
LinkWait ReadWait(const std::string& what);

// How a question names the appliance the link is logged in to:
// "Ostrel device: 192.168.1.50 (OstrelCT)".
std::string ApplianceName(const CZelkManager& link);

// How the waits name the appliance: its address, or "the Ostrel device"
// while the link has none (a broadcast login after a change to DHCP).
std::string WaitTarget(const std::string& deviceAddress);

}  // namespace ostrel
