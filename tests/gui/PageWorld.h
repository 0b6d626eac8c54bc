#pragma once

// One simulated appliance and the main sheet, ready to show one of the pages
// that talk to it. Shared by the page tests.

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/GuiFixture.h"
#include "ui/SheetPage.h"

namespace ostrel::guitest {

inline constexpr const char* PAGE_TEST_APPLIANCE = "192.168.1.50";
inline constexpr int CONNECT_PAGE = 0;
inline constexpr int NETWORK_PAGE = 1;
inline constexpr int TEST_CONFIG_PAGE = 2;
inline constexpr int STATUS_PAGE = 4;

template <typename Page>
struct PageWorld {
    GuiWorld world;
    sim::VirtualAppliance* appliance = nullptr;
    std::unique_ptr<CZelkCfgSheet> sheet;
    Page* page = nullptr;

    // `adjust` changes the appliance's standard settings before it starts.
    explicit PageWorld(const std::function<void(sim::ApplianceSettings&)>& adjust = nullptr) {
        auto settings = sim::StandardSettings(PAGE_TEST_APPLIANCE);
        if (adjust) {
            adjust(settings);
        }
        appliance = &world.AddAppliance(PAGE_TEST_APPLIANCE, settings);
        sheet = world.MakeSheet();
        page = sheet->template FindPage<Page>();
        SelectAppliance(PAGE_TEST_APPLIANCE);
    }

    // Fills in the Connect page, which hands address and port to the link
    // when it is left (the next Show).
    void SelectAppliance(const std::string& address) {
        SheetPage* connect = sheet->PageAt(CONNECT_PAGE);
        connect->template findChild<QComboBox*>("boardAddressCombo")
            ->setEditText(QString::fromStdString(address));
        connect->template findChild<QLineEdit*>("managementPortEdit")->setText("20010");
    }

    // Selects a tab; true when the sheet now shows it.
    bool Show(int index) {
        sheet->Pages()->setCurrentIndex(index);
        return sheet->Pages()->currentIndex() == index;
    }

    template <typename T>
    T* Find(const char* name) {
        auto* found = page->template findChild<T*>(name);
        if (found == nullptr) {
            qFatal("no control %s", name);
        }
        return found;
    }
    QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }

    std::vector<std::string> Texts() { return world.prompter.MessageTexts(); }

    // The appliance ignores every request of `command` from now on.
    void Silence(uint16_t command) {
        sim::CommandFaults faults;
        faults.ignoreFirst = 1000000;
        appliance->Model().SetFaults(command, faults);
    }

    // Runs `action` as soon as the appliance has received `count` requests of
    // `command` (checked every virtual millisecond while the link waits).
    void WhenReceived(uint16_t command, int count, std::function<void()> action) {
        world.clock.Schedule(1, [this, command, count, action] {
            if (appliance->Model().RequestCount(command) >= count) {
                action();
            } else {
                WhenReceived(command, count, action);
            }
        });
    }
};

}  // namespace ostrel::guitest
