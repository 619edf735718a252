// The hyperlink label under Qt Test: target, tooltip, hover look, opening and its error messages.
#include <QDesktopServices>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include "tests/ui/BrowserStandIn.h"
#include "ui/CHyperLink.h"

namespace norvel {

// A label whose pointer position the test sets.
class PointedLink : public CHyperLink {
  public:
    using CHyperLink::CHyperLink;
    // In global coordinates. Changing it sends no event.
    QPoint pointer;

  protected:
    QPoint PointerPosition() const override { return pointer; }
};

// Each private slot is one test. A slot ending in _data fills the table for the slot of the same
// name, which then runs once per row.
class CHyperLinkTest : public QObject {
    Q_OBJECT

  private:
    // Closes the next message box and hands back its text.
    static void CloseNextMessageBox(QString* text) {
        // Must be called before the click: the timer fires only once an event loop runs, which is
        // the one the message box starts while the click is still being handled. If no message box
        // is active by then, `text` stays as it was and the caller's comparison fails.
        QTimer::singleShot(0, [text] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                *text = box->text();
                box->close();
            }
        });
    }

  private slots:
    void templateTextIsTheTarget() {
        CHyperLink link(QStringLiteral("HyperLink01"));
        QCOMPARE(link.LinkTarget(), QStringLiteral("HyperLink01"));
        QCOMPARE(link.toolTip(), QStringLiteral("HyperLink01"));
        // A new target replaces the tooltip too, though the label was built with another text.
        link.SetLinkTarget(QStringLiteral("http://example.invalid/a"));
        QCOMPARE(link.toolTip(), QStringLiteral("http://example.invalid/a"));
        QCOMPARE(link.textFormat(), Qt::PlainText);
    }

    void errorTexts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << QStringLiteral("The operating system is out\nof memory or resources.");
        QTest::newRow("2") << 2 << QStringLiteral("The specified file was not found.");
        // The blank at the end belongs to the expected text.
        QTest::newRow("26") << 26 << QStringLiteral("A sharing violation occurred. ");
        QTest::newRow("30") << 30
                            << QStringLiteral(
                                   "The DDE transaction could not\nbe completed because other DDE "
                                   "transactions\nwere being processed.");
        // Codes without a text of their own fall back to a message that names the number; 4 and 33
        // check this.
        QTest::newRow("4") << 4 << QStringLiteral("Unknown Error (4) occurred.");
        QTest::newRow("33") << 33 << QStringLiteral("Unknown Error (33) occurred.");
    }
    void errorTexts() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(CHyperLink::OpenErrorText(code), QStringLiteral("Unable to open hyperlink:\n\n") + text);
    }

    void hoverTurnsRedAndUnderlinedUntilThePointerLeaves() {
        QWidget parent;
        PointedLink link(QStringLiteral("HyperLink01"), &parent);
        parent.resize(300, 100);
        link.move(10, 10);
        parent.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&parent, 3000), "the link's window did not appear");
        QCOMPARE(link.CurrentColour(), QColor(0, 0, 238));
        QVERIFY(!link.font().underline());
        QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);

        // Set before the event is sent, so that the position the label asks for and the one in the
        // event agree.
        link.pointer = link.mapToGlobal(QPoint(2, 2));
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), link.mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // Sent straight to the label, so the result does not depend on where the real mouse is.
        QApplication::sendEvent(&link, &move);
        QVERIFY(link.IsOverControl());
        QCOMPARE(link.CurrentColour(), QColor(255, 0, 0));
        QCOMPARE(link.palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QVERIFY(link.font().underline());

        // Still over it: the leave check keeps the hover look.
        QTest::qWait(250);
        QVERIFY(link.IsOverControl());

        // Only the reported position changes and no leave event is sent, so the label has to
        // notice by itself. The macro keeps processing events for up to 1000 ms.
        link.pointer = link.mapToGlobal(QPoint(-20, -20));
        QTRY_VERIFY2_WITH_TIMEOUT(!link.IsOverControl(), "the link kept its hover look", 1000);
        QCOMPARE(link.CurrentColour(), QColor(0, 0, 238));
        QVERIFY(!link.font().underline());
    }

    void clickOpensOnlyWebAddresses() {
        BrowserStandIn browser;
        CHyperLink link(QStringLiteral("label"));
        link.resize(100, 20);
        // A notice line's value keeps its blank and line end.
        link.SetLinkTarget(QStringLiteral(" http://127.0.0.1:1/page\n"));
        QTest::mouseClick(&link, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
        // The target is expected without its leading blank and its line end.
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:1/page"))});
        QVERIFY(link.IsVisited());

        // Created after the successful click, so it counts signals from the three refused targets
        // alone.
        QSignalSpy failed(&link, &CHyperLink::OpenFailed);
        for (const QString& target : {QStringLiteral("HyperLink01"), QStringLiteral("file:///etc/passwd"),
                                      QStringLiteral("javascript:alert(1)")}) {
            link.SetLinkTarget(target);
            QString shown;
            CloseNextMessageBox(&shown);
            QTest::mouseClick(&link, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
            QCOMPARE(shown, CHyperLink::OpenErrorText(CHyperLink::kRefusedTarget));
            // The first click left the link visited, so this also checks that the mark does not
            // carry over to a new, refused target.
            QVERIFY(!link.IsVisited());
        }
        QCOMPARE(failed.count(), 3);
        QCOMPARE(browser.opened.size(), 1);
    }

    void fitsItsText() {
        CHyperLink link(QStringLiteral("x"));
        link.setGeometry(40, 10, 300, 50);
        link.setText(QStringLiteral("a much longer text than before"));
        link.FitToText();
        // Hovering underlines the text, so the expected size is measured with the underlined font.
        // The corner (40, 10) must stay while the 300 by 50 size gives way to that of the text.
        QFont underlined = link.font();
        underlined.setUnderline(true);
        const QFontMetrics metrics(underlined);
        QCOMPARE(link.geometry(), QRect(40, 10, metrics.horizontalAdvance(link.text()), metrics.height()));
    }
};

}  // namespace norvel

// Supplies main with the application object that widgets need. The .moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(norvel::CHyperLinkTest)
#include "CHyperLinkTest.moc"
