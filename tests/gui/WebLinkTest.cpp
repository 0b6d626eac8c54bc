/*
 * Checks that a hyperlink click that cannot open its address tells the user through the prompter
 * and opens nothing. One test clicks the Connect page's home page link while the prompter reports
 * no browser. The other clicks a stand-alone link holding an address that is not http or https,
 * and then an empty one.
 */
#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>

#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "ui/ConnectPage.h"
#include "ui/HyperLink.h"

using ostrel::CMyHyperLink;
using ostrel::guitest::GuiWorld;

// Web links that cannot be opened say so.
class WebLinkTest : public QObject {
    Q_OBJECT
  private slots:
    void aLinkNoBrowserTakesIsTold() {
        GuiWorld world;
        auto sheet = world.MakeSheet();
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        // Set after the window is shown, so only the click meets the missing browser.
        world.prompter.SetBrowserMissing(true);
        auto* home = sheet->findChild<CMyHyperLink*>("homePageLink");
        // (3, 3) lies inside the link's area, so the click reaches it.
        QTest::mouseClick(home, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(world.prompter.MessageTexts(),
                 std::vector<std::string>{"The web page " +
                                          std::string(ostrel::CZelkConnectPage::HOME_PAGE_URL) +
                                          " could not be opened.\n\nNo web browser may be set "
                                          "up on this computer."});
        QVERIFY(world.prompter.OpenedAddresses().empty());
        // The failure is told in a message and the sheet stays open.
        QVERIFY(sheet->isVisible());
    }

    void onlyWebAddressesAreOpenedAndOthersAreTold() {
        GuiWorld world;
        CMyHyperLink link(world.prompter);
        link.resize(200, 20);
        link.show();
        link.SetUrl("file:///etc/passwd", true);
        QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(world.prompter.MessageTexts(),
                 std::vector<std::string>{"\"file:///etc/passwd\" is not a web address (http:// "
                                          "or https://) and was not opened."});
        QVERIFY(world.prompter.OpenedAddresses().empty());

        // An empty link (no appliance address yet) opens nothing, silently.
        link.SetUrl({}, true);
        QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
        // The count stays at the one earlier message, so the empty link added none.
        QCOMPARE(world.prompter.MessageTexts().size(), size_t{1});
    }
};

OSTREL_QT_TEST(WebLinkTest)
#include "WebLinkTest.moc"
