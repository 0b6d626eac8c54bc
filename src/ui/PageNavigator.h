#pragma once

namespace ostrel {

class SheetPage;

// What a page may ask of the sheet it sits on about pages: show another
// page, whether it is the page shown, and the block that holds the operator
// on the Connect page after a page failed to load. The sheet implements it
// and hands it to every page, so pages never depend on the sheet itself.
class PageNavigator {
  public:
    // The pages, in the sheet's order.
    static constexpr int CONNECT_PAGE = 0;
    static constexpr int NETWORK_CONFIG_PAGE = 1;
    static constexpr int TEST_CONFIG_PAGE = 2;
    static constexpr int FIRMWARE_PAGE = 3;
    static constexpr int STATUS_PAGE = 4;

    // Brings the page at `index` to the front the way a click on its tab
    // does: the shown page is left, the new one entered, and a page that
    // refuses sends the operator back.
    virtual void ShowPage(int index) = 0;
    // True when `page` is the one the sheet's tabs show.
    virtual bool IsShown(const SheetPage& page) const = 0;

    // Set by a page that failed to load (the pages that need an appliance
    // then refuse to be entered); cleared by the Connect page.
    virtual bool ActivationBlocked() const = 0;
    virtual void SetActivationBlocked(bool blocked) = 0;

  protected:
    PageNavigator() = default;
    ~PageNavigator() = default;
    PageNavigator(const PageNavigator&) = delete;
    PageNavigator& operator=(const PageNavigator&) = delete;
};

}  // namespace ostrel
