#pragma once

#include "link/ZelkManager.h"
#include "platform/NetworkInterfaces.h"
#include "ui/LinkWaits.h"

class QWidget;

namespace ostrel {

class Prompter;

// The one device link the sheet's pages share, with what it needs on the
// GUI thread: the waits that keep the window painting and decide who holds
// the link (LinkScope), the prompter that talks to the operator, and this
// machine's network interfaces, whose networks a search also probes (the
// system's unless a list is handed in, in tests).
class SheetLink {
  public:
    // `owner` is the window the progress window of a long wait belongs to.
    SheetLink(TransportFactory& transports, Clock& clock, Prompter& prompter, QWidget* owner)
        : prompter_(prompter), waits_(clock, owner), manager_(transports, waits_, prompter) {
        waits_.SetAbortFlag(&manager_.AbortRequested);
    }
    SheetLink(const SheetLink&) = delete;
    SheetLink& operator=(const SheetLink&) = delete;

    CZelkManager& Manager() { return manager_; }
    Prompter& GetPrompter() { return prompter_; }
    LinkWaits& Waits() { return waits_; }
    const LinkWaits& Waits() const { return waits_; }

    InterfaceList& Interfaces() { return *interfaces_; }
    void UseInterfaces(InterfaceList& interfaces) { interfaces_ = &interfaces; }

  private:
    Prompter& prompter_;
    LinkWaits waits_;  // before the link, which sleeps on it
    CZelkManager manager_;
    SystemInterfaceList systemInterfaces_;
    InterfaceList* interfaces_ = &systemInterfaces_;
};

}  // namespace ostrel
