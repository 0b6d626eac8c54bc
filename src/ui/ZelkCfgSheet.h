#pragma once

#include <QDialog>
#include <vector>

#include "ui/PageNavigator.h"
#include "ui/SheetLink.h"

class QDialogButtonBox;
class QTabWidget;

namespace ostrel {

class SheetPage;

// The main window: the sheet titled "Ostrel Series Configuration Utility"
// with its five pages, in order: Connect, Network Configuration, Test
// Configuration, the firmware upgrade page and Status. It owns the one
// device link every page talks through (SheetLink), and moves between the
// pages for them (PageNavigator), including the ActivationBlocked flag that
// holds the operator on the Connect page after a page failed to load.
//
// The ports are passed in, so tests run the whole sheet against simulated
// appliances on virtual time.
class CZelkCfgSheet : public QDialog, public PageNavigator {
    Q_OBJECT
  public:
    CZelkCfgSheet(TransportFactory& transports, Clock& clock, Prompter& prompter,
                  QWidget* parent = nullptr);
    ~CZelkCfgSheet() override;

    CZelkManager& Manager() { return link_.Manager(); }
    Prompter& GetPrompter() { return link_.GetPrompter(); }
    // The link's waits on this thread and who holds the link (LinkScope).
    LinkWaits& Waits() { return link_.Waits(); }
    bool LinkBusy() const { return link_.Waits().Busy(); }

    // This machine's network interfaces, whose networks a search also
    // probes: the system's unless a list is handed in (tests).
    InterfaceList& Interfaces() { return link_.Interfaces(); }
    void UseInterfaces(InterfaceList& interfaces) { link_.UseInterfaces(interfaces); }

    // Set by a page that failed to load; cleared by the Connect page.
    bool ActivationBlocked() const override { return activationBlocked_; }

    QTabWidget* Pages() const { return pages_; }
    SheetPage* PageAt(int index) const;
    template <typename Page>
    Page* FindPage() const {
        for (auto* page : pageList_) {
            if (auto* found = dynamic_cast<Page*>(page)) {
                return found;
            }
        }
        return nullptr;
    }
    // Brings the page at `index` to the front the way a click on its tab
    // does: the shown page is left, the new one entered, and a page that
    // refuses sends the operator back (see OnTabChanged).
    void ShowPage(int index) override;
    bool IsShown(const SheetPage& page) const override;
    // Applies every page activated so far; false when one refused.
    bool ApplyAll();

    // Asked when the sheet is closed (Cancel, Escape, the close box) while
    // a page holds changes not yet applied.
    static constexpr const char* DROP_CHANGES_QUESTION =
        "Changes have not been applied to the device.\n\nClose and drop them?";
    static constexpr const char* DROP_CHANGES_CAPTION = "The configuration has been changed";

    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Only pages set the flag, through their navigator.
    void SetActivationBlocked(bool blocked) override { activationBlocked_ = blocked; }

    void AddPage(SheetPage* page, const QString& caption);
    void OnTabChanged(int index);
    // Enters the page at `index`; true when it accepted and is now current.
    bool EnterPage(int index);
    // Makes the tab bar show the current page without a change of pages.
    void ShowCurrentTab();
    void UpdateApplyButton();

    SheetLink link_;
    QTabWidget* pages_;
    QDialogButtonBox* buttons_;
    std::vector<SheetPage*> pageList_;
    std::vector<bool> activated_;
    int current_ = 0;
    bool syncingTab_ = false;
    bool activationBlocked_ = false;
};

}  // namespace ostrel
