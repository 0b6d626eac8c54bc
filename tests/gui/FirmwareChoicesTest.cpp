#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "FirmwareGuiFixture.h"
#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "ui/BatchProgDlg.h"
#include "ui/ConnectPage.h"
#include "ui/FirmwareUpload.h"

using namespace ostrel;
using namespace ostrel::guitest;

namespace {

QCheckBox* SkipBox(CZelkCfgSheet& sheet) {
    return sheet.FindPage<CZelkConnectPage>()->findChild<QCheckBox*>("skipInstalledCheck");
}
QPushButton* BatchButton(CZelkCfgSheet& sheet) {
    return sheet.FindPage<CZelkConnectPage>()->findChild<QPushButton*>("batchProgramButton");
}

// Presses "OK" in the batch window once the batch has ended (or after a
// generous real-time limit, so a broken batch fails instead of hanging).
class BatchCloser : public QObject {
  public:
    BatchCloser() {
        connect(&look_, &QTimer::timeout, this, [this] {
            for (auto* widget : QApplication::topLevelWidgets()) {
                auto* batch = qobject_cast<CBatchProgDlg*>(widget);
                if (batch == nullptr || !batch->isVisible()) {
                    continue;
                }
                auto* button = batch->findChild<QPushButton*>("cancelButton");
                if (button->text() == "OK" || clock_.elapsed() > 60000) {
                    button->click();
                }
            }
        });
        look_.start(10);
        clock_.start();
    }

  private:
    QTimer look_;
    QElapsedTimer clock_;
};

}  // namespace

class FirmwareChoicesTest : public QObject {
    Q_OBJECT
  private slots:
    // Ticked the first time; afterwards as the operator last left it, also
    // in a new window.
    void skipBoxSurvivesARestartOfTheWindow() {
        GuiWorld world;
        auto sheet = world.MakeSheet();
        QVERIFY(SkipBox(*sheet)->isChecked());
        QTest::mouseClick(SkipBox(*sheet), Qt::LeftButton);
        QVERIFY(!SkipBox(*sheet)->isChecked());
        sheet.reset();

        sheet = world.MakeSheet();
        QVERIFY(!SkipBox(*sheet)->isChecked());
        QTest::mouseClick(SkipBox(*sheet), Qt::LeftButton);
        sheet.reset();
        sheet = world.MakeSheet();
        QVERIFY(SkipBox(*sheet)->isChecked());
    }

    // Tab goes from "Device recovery" to the skip box, the batch's guard
    // fields and then to the button they belong to, as they stand in the
    // window.
    void skipBoxComesBeforeBatchProgramInTheTabOrder() {
        GuiWorld world;
        auto sheet = world.MakeSheet();
        sheet->show();
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet.get()));
        auto* recovery = sheet->findChild<QPushButton*>("deviceRecoveryButton");
        recovery->setFocus();
        QCOMPARE(QApplication::focusWidget(), recovery);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), SkipBox(*sheet));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("canaryCountSpin"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("failureLimitEdit"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), BatchButton(*sheet));
    }

    // The script chooser is titled and filtered and starts, in a new window
    // too, in the folder the last script came from.
    void batchScriptFolderSurvivesARestartOfTheWindow() {
        GuiWorld world;
        QTemporaryDir program;
        QTemporaryDir scripts;
        auto sheet = world.MakeSheet();
        sheet->Manager().ProgramFolder = program.path().toStdString();
        const std::string script = scripts.filePath("lab.txt").toStdString();
        std::ofstream(script) << "Only a remark\n";
        world.prompter.QueueFile(script);
        {
            BatchCloser closer;
            BatchButton(*sheet)->click();
        }
        sheet.reset();

        sheet = world.MakeSheet();
        sheet->Manager().ProgramFolder = program.path().toStdString();
        world.prompter.QueueFile("");  // the operator cancels this time
        BatchButton(*sheet)->click();
        auto requests = world.prompter.FileRequests();
        QCOMPARE(requests.size(), size_t{2});
        for (const auto& request : requests) {
            QCOMPARE(request.title, std::string("Choose a batch script"));
            QCOMPARE(request.filter, std::string("Batch program script file (*.txt)|*.txt|"));
        }
        QCOMPARE(requests[0].initialPath,
                 (std::filesystem::path(program.path().toStdString()) / "*.txt").string());
        QCOMPARE(requests[1].initialPath,
                 (std::filesystem::path(scripts.path().toStdString()) / "*.txt").string());
    }

    // Only a file that was taken is remembered; a remembered folder that has
    // gone is forgotten in favour of the folder of the running version.
    void firmwareFolderIsRememberedOnlyForATakenFile() {
        GuiWorld world;
        world.AddAppliance(APPLIANCE_ADDRESS, UpgradableSettings());
        QTemporaryDir program;
        auto sheet = world.MakeSheet();
        CZelkManager& link = sheet->Manager();
        link.ProgramFolder = program.path().toStdString();
        QVERIFY(link.Connect(APPLIANCE_ADDRESS, "20010", "", 2000));
        const std::string versionFolder =
            (std::filesystem::path(program.path().toStdString()) / "V5_2" / "*.bfu").string();
        auto chooseOnce = [&](const std::string& answer) {
            world.prompter.QueueFile(answer);
            CFirmwareUpload dialog(link);
            dialog.exec();
            return world.prompter.FileRequests().back();
        };

        auto gone = std::make_unique<QTemporaryDir>();
        QCOMPARE(chooseOnce(gone->filePath("Ctl.txt").toStdString()).initialPath, versionFolder);
        QCOMPARE(world.prompter.MessageTexts(),
                 std::vector<std::string>{"Unknown file type 'TXT'"});
        // The refused file's folder was not taken.
        QCOMPARE(chooseOnce("").initialPath, versionFolder);

        // A .bfu file whose folder then disappears.
        const std::string image = WriteUpgradeImage(*gone, world.prompter);
        world.prompter.QueueFile(image);
        {
            CFirmwareUpload dialog(link);
            QVERIFY(dialog.OnInitDialog());
            dialog.done(0);
        }
        const std::string goneFolder =
            (std::filesystem::path(gone->path().toStdString()) / "*.bfu").string();
        QCOMPARE(chooseOnce("").initialPath, goneFolder);
        gone.reset();
        QCOMPARE(chooseOnce("").initialPath, versionFolder);
        for (const auto& request : world.prompter.FileRequests()) {
            QCOMPARE(request.title, std::string("Choose a firmware file"));
            QCOMPARE(request.filter, std::string("ZELK Binary Tavrolin Files (*.bfu)|*.bfu|"));
        }
    }
};

OSTREL_QT_TEST(FirmwareChoicesTest)
#include "FirmwareChoicesTest.moc"
