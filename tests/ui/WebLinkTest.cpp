// The program's one rule for the links it hands to the desktop, as a table of links.
#include <QUrl>
#include <QtTest>

#include "tests/ui/BrowserStandIn.h"
#include "ui/WebLink.h"

namespace norvel {

// Runs every row through both OpenWebLink and WebLinkUrl, so the two cannot come to disagree about
// which links are accepted.
class WebLinkTest : public QObject {
    Q_OBJECT

  private slots:
    void onlyWebLinksReachTheBrowser_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened");  // empty: refused
        const QString none;
        QTest::newRow("http") << "http://127.0.0.1:1/page"
                              << "http://127.0.0.1:1/page";
        // The doubled "&" must come through unchanged.
        QTest::newRow("https, query") << "https://127.0.0.1/a?b=1&&c=2"
                                      << "https://127.0.0.1/a?b=1&&c=2";
        // QUrl turns the scheme into lower case, hence the different expected text.
        QTest::newRow("scheme in capitals") << "HTTP://127.0.0.1/"
                                            << "http://127.0.0.1/";
        QTest::newRow("notice value: blank before, line end after") << " http://127.0.0.1:1/page\r\n"
                                                                    << "http://127.0.0.1:1/page";
        QTest::newRow("empty") << "" << none;
        QTest::newRow("blanks only") << " \n" << none;
        QTest::newRow("template text") << "HyperLink01" << none;
        QTest::newRow("file") << "file:///etc/passwd" << none;
        QTest::newRow("javascript") << "javascript:alert(1)" << none;
        QTest::newRow("mailto") << "mailto:a@b" << none;
        QTest::newRow("ftp") << "ftp://127.0.0.1/a" << none;
        // This row and the next two have an accepted scheme but name no host.
        QTest::newRow("scheme only") << "http://" << none;
        QTest::newRow("no host, one slash") << "http:/page" << none;
        QTest::newRow("no host, three slashes") << "https:///etc/passwd" << none;
        // Without a scheme the address is relative, even though it looks like a host.
        QTest::newRow("relative") << "127.0.0.1/page" << none;
        QTest::newRow("blank inside") << "http://127.0.0.1/a page" << none;
        QTest::newRow("broken host") << "http://[::1/" << none;
        QTest::newRow("bad escape") << "http://127.0.0.1/%zz" << none;
    }
    void onlyWebLinksReachTheBrowser() {
        QFETCH(QString, address);
        QFETCH(QString, opened);
        // Must exist before OpenWebLink runs, or the link would go to the real desktop. A new one
        // per row starts with an empty list.
        BrowserStandIn browser;
        const LinkOpen result = OpenWebLink(address);

        QCOMPARE(WebLinkUrl(address).has_value(), !opened.isEmpty());
        if (opened.isEmpty()) {
            QCOMPARE(result, LinkOpen::kRefused);
            QVERIFY(browser.opened.isEmpty());
        } else {
            QCOMPARE(result, LinkOpen::kOpened);
            QCOMPARE(browser.opened, QList<QUrl>{QUrl(opened)});
            // Comparing QUrl objects parses the expected text as well, which would hide a
            // difference in spelling such as a capital scheme. The encoded string pins the exact
            // characters.
            QCOMPARE(browser.opened.front().toString(QUrl::FullyEncoded), opened);
        }
    }
};

}  // namespace norvel

QTEST_MAIN(norvel::WebLinkTest)
#include "WebLinkTest.moc"
