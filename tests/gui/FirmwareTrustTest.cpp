// The upgrade dialog and the batch window check firmware files against the
// trusted keys before they program them, and ask before they program one
// that no trusted key signed (default No).
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "FirmwareGuiFixture.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "support/SigningFixtures.h"
#include "support/TapTransport.h"
#include "ui/BatchProgDlg.h"
#include "ui/FirmwareUpload.h"
#include "ui/WindowTrust.h"

using namespace ostrel;
using namespace ostrel::guitest;

namespace {

using guitest::RUN_TIMEOUT_MS;

// Each test builds its own world, so keys, images, answers and request counts never carry over
// between tests.
struct TrustWorld {
    GuiWorld world;
    testsupport::TapHost host{world.network, "192.168.1.11"};
    CZelkManager link{host, world.clock, world.prompter};
    // The temporary folder holds the program folder's images and the keys folder, and is removed
    // with the world.
    QTemporaryDir folder;
    sim::VirtualAppliance* appliance = nullptr;
    SigningKey signer = testsupport::NewSigningKey();

    // Keys are installed and the trusted folders set before any dialog is made, so every dialog in
    // these tests sees trusted keys installed.
    TrustWorld() {
        link.ProgramFolder = folder.path().toStdString();
        appliance = &world.AddAppliance(APPLIANCE_ADDRESS, UpgradableSettings());
        const std::filesystem::path keys = folder.filePath("keys").toStdString();
        // The signer's public key is stored under the name "release", which the signed test
        // expects in "Signed by release (<key id>)".
        testsupport::InstallPublicKey(signer, keys, "release");
        UseTrustedKeyFolders({{}, keys});
    }
    // The batch test never calls this; its dialog works from the script instead.
    bool Login() { return link.Connect(APPLIANCE_ADDRESS, "20010", "", 2000); }
    std::string Image() { return WriteUpgradeImage(folder, world.prompter); }
    // Counts the boot-loader requests the appliance received: 0 means no upgrade reached the
    // appliance, 1 means exactly one run started.
    int LoaderRequests() { return (*appliance)->RequestCount(CMD_BOOT_LOADER); }
};

QString TrustText(CFirmwareUpload& dialog) {
    return dialog.findChild<QLabel*>("trustText")->text();
}

}  // namespace

// Q_OBJECT needs the moc output included at the end of the file.
class FirmwareTrustTest : public QObject {
    Q_OBJECT

  private slots:
    void aSignedFileIsProgrammedNamingItsSigner() {
        TrustWorld w;
        QVERIFY(w.Login());
        const std::string image = w.Image();
        // Signing happens after the image is written, so the signature covers the final bytes.
        testsupport::SignFile(w.signer, image);
        CFirmwareUpload dialog(w.link);
        dialog.PresetPath = image;
        QVERIFY(dialog.OnInitDialog());
        dialog.show();
        QCOMPARE(TrustText(dialog),
                 QString::fromStdString("Signed by release (" + w.signer.KeyId() + ")"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.Finished, RUN_TIMEOUT_MS);
        // A signed file raises no question, so the prompter records no message through the whole
        // run.
        QVERIFY(w.world.prompter.Messages().empty());
    }

    void anUnsignedFileIsRefusedUnlessTheOperatorSaysYes() {
        TrustWorld w;
        QVERIFY(w.Login());
        const std::string image = w.Image();

        // No: nothing is started and nothing is sent.
        w.world.prompter.QueueAnswer(MessageAnswer::No);
        CFirmwareUpload refused(w.link);
        refused.PresetPath = image;
        // OnInitDialog returns false on No, before any worker exists or any request is sent.
        QVERIFY(!refused.OnInitDialog());
        QVERIFY(!refused.HasWorker());
        QCOMPARE(w.LoaderRequests(), 0);
        const auto asked = w.world.prompter.Messages();
        QCOMPARE(asked.size(), size_t{1});
        QCOMPARE(asked[0].caption, std::string(UNTRUSTED_FIRMWARE_CAPTION));
        QCOMPARE(asked[0].buttons, MessageButtons::YesNo);
        QCOMPARE(asked[0].defaultAnswer, MessageAnswer::No);
        QVERIFY(asked[0].text.find("Ctl_V5_2_0_20.bfu is not signed (there is no "
                                   "Ctl_V5_2_0_20.bfu.sig) and trusted keys are installed") !=
                std::string::npos);

        // Yes: the upgrade runs and the dialog says it was overridden.
        w.world.prompter.Clear();
        // Clear drops the first dialog's question so the second starts with an empty record.
        w.world.prompter.QueueAnswer(MessageAnswer::Yes);
        CFirmwareUpload overridden(w.link);
        overridden.PresetPath = image;
        QVERIFY(overridden.OnInitDialog());
        overridden.show();
        QVERIFY(TrustText(overridden).endsWith("; upgrading with it as asked"));
        QTRY_VERIFY_WITH_TIMEOUT(overridden.Finished, RUN_TIMEOUT_MS);
        // The count is 1 and not 2, because the refused dialog sent nothing.
        QCOMPARE(w.LoaderRequests(), 1);
    }

    // No Login here: the refusal is checked before any appliance is contacted.
    void aBatchAsksOnceForAllItsRefusedFiles() {
        TrustWorld w;
        const QString root = w.folder.path();
        QDir(root).mkpath("v5_0");
        QDir(root).mkpath("v4_0");
        WriteImageFile((root + "/v5_0/OstrelCXM_C0.bfu").toStdString(), w.world.prompter, 2);
        WriteImageFile((root + "/v4_0/OstrelCXT_C0.bfu").toStdString(), w.world.prompter, 2);
        const std::string script = (root + "/script.txt").toStdString();
        testsupport::WriteAll(script, std::string(APPLIANCE_ADDRESS) + " secret\n");

        // One No covers both unsigned images, so only one question is recorded.
        w.world.prompter.QueueAnswer(MessageAnswer::No);
        CBatchProgDlg dialog(w.link);
        dialog.FirmwareFolder = root.toStdString();
        dialog.ScriptPath = script;
        dialog.OnInitDialog();
        QCOMPARE(w.world.prompter.Messages().size(), size_t{1});
        QCOMPARE(w.world.prompter.Messages()[0].caption, std::string(UNTRUSTED_FIRMWARE_CAPTION));
        auto* list = dialog.findChild<QListWidget*>();
        QVERIFY(list != nullptr);
        // The list ends with a single row, which reports the files as not signed.
        QCOMPARE(list->count(), 1);
        QVERIFY(list->item(0)->text().contains("is not signed"));
        QCOMPARE(w.LoaderRequests(), 0);
    }
};

OSTREL_QT_TEST(FirmwareTrustTest)
#include "FirmwareTrustTest.moc"
