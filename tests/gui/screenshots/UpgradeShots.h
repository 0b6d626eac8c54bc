#pragma once

// The upgrade dialog and the batch window in the middle of a run, for the
// documentation. The programming worker drives the virtual clock; it is held
// at the chosen moment until the window has been captured on the GUI thread.

#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FirmwareGuiFixture.h"
#include "link/Frame.h"
#include "support/GuiFixture.h"
#include "ui/BatchProgDlg.h"
#include "ui/FirmwareUpload.h"

namespace ostrel::screenshots {

// Holds the worker once `ready()` holds, until Release().
class MidRun {
  public:
    MidRun(VirtualClock& clock, std::function<bool()> ready)
        : clock_(clock), ready_(std::move(ready)) {
        Arm();
    }
    bool Held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    void Arm() {
        clock_.Schedule(10, [this] {
            if (!ready_()) {
                Arm();
                return;
            }
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
        });
    }

    VirtualClock& clock_;
    std::function<bool()> ready_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// Appliances that take their time over each flash command, as real ones do.
inline void SlowFlash(sim::VirtualAppliance& appliance) {
    auto slow = [&](uint16_t command, uint32_t delayMs) {
        sim::CommandFaults faults;
        faults.replyDelayMs = delayMs;
        appliance->SetFaults(command, faults);
    };
    slow(CMD_BOOT_LOADER, 2500);
    slow(CMD_ERASE_FLASH, 4000);
    slow(CMD_WRITE_BLOCK, 250);
}

// A window with its title drawn above it: the screenshots are taken
// without a window manager, so there is no frame to show it.
inline QPixmap WithCaption(QWidget& window) {
    const QPixmap inside = window.grab();
    const int bar = 28;
    QPixmap shot(inside.width(), inside.height() + bar);
    shot.fill(QColor(0x3c, 0x3f, 0x41));
    QPainter painter(&shot);
    painter.drawPixmap(0, bar, inside);
    painter.setPen(Qt::white);
    painter.drawText(QRect(10, 0, shot.width() - 20, bar), Qt::AlignVCenter | Qt::AlignLeft,
                     window.windowTitle());
    painter.end();
    return shot;
}

// Runs `window` modally; each time the worker is held at one of `steps`,
// that step's action runs on the GUI thread and the worker goes on; after
// the last one `finish` is asked until it has ended the window.
inline void CaptureMidRun(QDialog& window,
                          const std::vector<std::pair<MidRun*, std::function<void()>>>& steps,
                          const std::function<bool()>& finish) {
    QTimer poll;
    size_t next = 0;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (next < steps.size() && steps[next].first->Held()) {
            steps[next].second();
            steps[next].first->Release();
            ++next;
        }
        if (next == steps.size() && finish()) {
            poll.stop();
        }
    });
    poll.start(5);
    window.exec();
}

// The upgrade dialog on the sheet's appliance, two thirds through writing.
inline void ShootUpgradeDialog(guitest::GuiWorld& world, CZelkManager& link,
                               sim::VirtualAppliance& appliance, const QDir& out) {
    QTemporaryDir files;
    const std::string image = files.filePath("Ctl_V5_2_0_20.bfu").toStdString();
    guitest::WriteImageFile(image, world.prompter, 60);
    SlowFlash(appliance);
    // A look a little earlier, so that the dialog has measured the rate.
    MidRun before(world.clock, [&] { return appliance->RequestCount(CMD_WRITE_BLOCK) >= 30; });
    MidRun hold(world.clock, [&] { return appliance->RequestCount(CMD_WRITE_BLOCK) >= 40; });
    CFirmwareUpload dialog(link);
    dialog.PresetPath = image;
    dialog.resize(620, 460);
    CaptureMidRun(dialog,
                  {{&before, [&] { dialog.OnTimer(); }},
                   {&hold,
                    [&] {
                        dialog.OnTimer();
                        WithCaption(dialog).save(out.filePath("upgrade.png"));
                    }}},
                  [&] {
                      dialog.done(0);
                      return true;
                  });
}

// The batch window working through a script of two appliances, the second
// one half written.
inline void ShootBatchWindow(guitest::GuiWorld& world, CZelkManager& link, const QDir& out) {
    const std::string first = "192.168.1.51";
    const std::string secondAddress = "192.168.1.52";
    QTemporaryDir program;
    QDir(program.path()).mkpath("v5_0");
    guitest::WriteImageFile(program.filePath("v5_0/OstrelCXM_C0.bfu").toStdString(), world.prompter,
                            40);
    const std::string script = program.filePath("lab-rack-3.txt").toStdString();
    std::ofstream(script) << "Lab rack 3, firmware 5.2.0.20\n"
                          << first << "\n"
                          << secondAddress << "\n";
    SlowFlash(world.AddAppliance(first, sim::StandardSettings(first)));
    auto& second = world.AddAppliance(secondAddress, sim::StandardSettings(secondAddress));
    SlowFlash(second);
    MidRun before(world.clock, [&] { return second->RequestCount(CMD_WRITE_BLOCK) >= 12; });
    MidRun hold(world.clock, [&] { return second->RequestCount(CMD_WRITE_BLOCK) >= 20; });
    CBatchProgDlg batch(link);
    batch.FirmwareFolder = program.path().toStdString();
    batch.ScriptPath = script;
    batch.SkipIfInstalled = 0;
    batch.OnInitDialog();
    CaptureMidRun(batch,
                  {{&before, [&] { batch.CurrentUnit()->OnTimer(); }},
                   {&hold,
                    [&] {
                        batch.CurrentUnit()->OnTimer();
                        WithCaption(batch).save(out.filePath("batch.png"));
                        // Cancel the second upgrade and the rest of the batch.
                        QTimer::singleShot(0, &batch, [&] { batch.reject(); });
                    }}},
                  [&] {
                      if (batch.findChild<QPushButton*>("cancelButton")->text() != "OK") {
                          return false;
                      }
                      batch.done(0);
                      return true;
                  });
}

}  // namespace ostrel::screenshots
