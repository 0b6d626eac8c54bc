#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/ValueColumn.h"

namespace ostrel {

class CZelkManager;
class LinkWaits;
class PageNavigator;
class Prompter;
class SheetLink;
struct DeviceConfigRecord;

// One page of the main sheet. Pages hold only their control values; they
// reach the device link through the SheetLink and other pages through the
// PageNavigator the sheet hands them. The sheet calls:
//   OnSetActive  when the operator selects the page; false refuses (the
//                previous page stays shown),
//   OnKillActive when the operator leaves it; false keeps it shown,
//   OnApply      for OK and Apply, on every page activated at least once;
//                false keeps the sheet open,
//   OnEnterKey   when Enter is pressed on the page (Enter never closes the
//                sheet).
class SheetPage : public QWidget {
    Q_OBJECT
  public:
    SheetPage(PageNavigator& navigator, SheetLink& link, const char* objectName);

    virtual bool OnSetActive() { return true; }
    virtual bool OnKillActive() { return true; }
    virtual bool OnApply() { return true; }
    virtual void OnEnterKey() {}

    // A page with changes enables the sheet's Apply button.
    void SetModified(bool modified);
    bool IsModified() const { return modified_; }

    PageNavigator& Navigator() { return navigator_; }
    SheetLink& Link() { return link_; }
    CZelkManager& Manager();
    Prompter& GetPrompter();
    // For the LinkScope of each operation the page starts on the link.
    LinkWaits& Waits();
    // The page's line that says how its last operation went (a page
    // without one shows nothing).
    virtual void SetStatus(const QString& text);

  signals:
    void modifiedChanged();

  protected:
    // The end of an Apply whose record the appliance at `address` accepted
    // and restarted for: the reload after the restart (`reloaded`: whether
    // Manager().DeviceConfig was read again) is the read-back. The change
    // goes into the history; what the read-back does not show did not take,
    // and the operator is told so.
    void EndAppliedChange(const std::string& address, const DeviceConfigRecord& before,
                          const DeviceConfigRecord& sent, bool reloaded);
    // Each list is one column of labelled values, lined up whenever the page
    // is shown (see AlignValueColumn).
    void SetValueColumns(std::vector<std::vector<LabelledValue>> columns);
    void showEvent(QShowEvent* event) override;

  private:
    std::vector<std::vector<LabelledValue>> valueColumns_;
    PageNavigator& navigator_;
    SheetLink& link_;
    bool modified_ = false;
};

}  // namespace ostrel
