#pragma once

#include <QDialog>
#include <vector>

#include "link/ZelkManager.h"

class QDialogButtonBox;
class QTabWidget;

namespace ostrel {

class SheetPage;

// The main window: the sheet titled "Ostrel Series Configuration Utility"
// with its five pages, in order: Connect, Network Configuration, Test
// Configuration, the firmware upgrade page and Status. It owns the one
// device link every page talks through, and the ActivationBlocked flag that
// holds the operator on the Connect page after a page failed to load.
//
// The ports are passed in, so tests run the whole sheet against simulated
// appliances on virtual time.
class CZelkCfgSheet : public QDialog {
    Q_OBJECT
  public:
    CZelkCfgSheet(TransportFactory& transports, Clock& clock, Prompter& prompter,
                  QWidget* parent = nullptr);
    ~CZelkCfgSheet() override;

    CZelkManager& Manager() { return manager_; }
    Prompter& GetPrompter() { return prompter_; }
    Clock& GetClock() { return clock_; }

    // Set by a page that failed to load; cleared by the Connect page.
    int ActivationBlocked = 0;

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
    // Applies every page activated so far; false when one refused.
    bool ApplyAll();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void AddPage(SheetPage* page, const QString& caption);
    void OnTabChanged(int index);
    void UpdateApplyButton();

    TransportFactory& transports_;
    Clock& clock_;
    Prompter& prompter_;
    CZelkManager manager_;
    QTabWidget* pages_;
    QDialogButtonBox* buttons_;
    std::vector<SheetPage*> pageList_;
    std::vector<bool> activated_;
    int current_ = 0;
    bool switching_ = false;
};

}  // namespace ostrel
