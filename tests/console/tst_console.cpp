// The register console window: 70-line logs with counters, pause, clear, the masked password
// groups in the send log, compose-and-send and raw send through the link to a loopback
// gateway, the reply decoder through the router, the length/value-type rule, cheap repaints.
#include "appcontext.h"
#include "consolewindow.h"
#include "link.h"
#include "loopbackgateway.h"
#include "messageline.h"
#include "router.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <memory>

using namespace bms;
using bms::test::LoopbackGateway;

namespace {
struct ConsoleFixture {
    ReplyRouter router;
    Link link{&router};
    AppContext context{link, router};
    ConsoleWindow* console = new ConsoleWindow(context);
    ConsoleFixture() { link.setLanguage(UiLanguage::English); }
    ~ConsoleFixture() { delete console; }
    template <typename T> T* child(const char* name) const
    {
        return console->findChild<T*>(QString::fromLatin1(name));
    }
    bool connectTo(LoopbackGateway& gw)
    {
        link.transport().setTransportKind(TransportKind::Network);
        link.session().setNetworkMode(NetworkMode::Direct);
        link.transport().setHost(QStringLiteral("127.0.0.1"));
        link.transport().setPortText(QString::number(gw.port()));
        link.setDeviceNumber(QStringLiteral("100000000"));
        link.session().setPassword(QStringLiteral("870913"));
        link.startStop();
        return QTest::qWaitFor([&] { return link.connected(); }, 5000) && gw.waitForClient();
    }
};
} // namespace

// Widgets are reached by object name, so a renamed widget makes child() return null and the test
// that uses it crash. The link tests expect the device number in hex: 100000000 is 05F5E100.
class TstConsole : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logKeepsLast70Lines_data()
    {
        // The batch sizes cover a view that falls behind by more than the log holds, one that is
        // partly overwritten between repaints, and one that is always up to date. The outcome has
        // to be the same for all three.
        QTest::addColumn<int>("batch");   // lines between two repaints
        QTest::newRow("one repaint") << 100;
        QTest::newRow("repaint every 30") << 30;
        QTest::newRow("repaint every line") << 1;
    }
    void logKeepsLast70Lines()
    {
        QFETCH(int, batch);
        ConsoleFixture f;
        for (int i = 0; i < 100; ++i) {
            f.console->logReceived(QStringLiteral("line %1").arg(i));
            if ((i + 1) % batch == 0)
                f.console->flushLogs();
        }
        f.console->flushLogs();
        const QStringList lines = f.console->receiveLog().lines();
        QCOMPARE(lines.size(), 70);
        QCOMPARE(lines.first(), QStringLiteral("0: line 30"));
        QCOMPARE(lines.last(), QStringLiteral("0: line 99"));
        auto* view = f.child<QPlainTextEdit>("receiveLog");
        QCOMPARE(view->toPlainText(), lines.join(u'\n'));
        QCOMPARE(view->document()->blockCount(), 70);
    }

    void entriesCarryCounterAndOneLineEnd()
    {
        ConsoleFixture f;
        f.console->logReceived(QStringLiteral("T,05F5E100,7,1,2,3,\r\n"));
        f.console->logReceived(QStringLiteral("Password error!"));
        f.console->logSent(QStringLiteral("T,05F5E100,5,\r\n"));
        // An entry that comes with its own line end keeps just that one, and an entry without gets
        // one added, so the log never shows blank lines between entries.
        QCOMPARE(f.console->receiveLog().text(),
                 QStringLiteral("0: T,05F5E100,7,1,2,3,\r\n0: Password error!\r\n"));
        QCOMPARE(f.console->sendLog().text(), QStringLiteral("0: T,05F5E100,5,\r\n"));
    }

    void pauseDropsLines()
    {
        ConsoleFixture f;
        auto* pause = f.child<QPushButton>("pauseButton");
        QCOMPARE(pause->text(), QStringLiteral("Pause display"));
        f.console->logReceived(QStringLiteral("before"));
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("Continue display"));
        for (int i = 0; i < 10; ++i) {
            f.console->logReceived(QStringLiteral("paused %1").arg(i));
            f.console->logSent(QStringLiteral("paused %1").arg(i));
        }
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("Pause display"));
        f.console->logReceived(QStringLiteral("after"));
        f.console->flushLogs();
        // What arrives during the pause is dropped for good, not held back and shown later:
        // "after" follows "before" directly.
        QCOMPARE(f.console->receiveLog().lines(), (QStringList{QStringLiteral("0: before"), QStringLiteral("0: after")}));
        QCOMPARE(f.console->sendLog().lineCount(), 0);
        QCOMPARE(f.child<QPlainTextEdit>("receiveLog")->toPlainText(), QStringLiteral("0: before\n0: after"));
    }

    void clearButtons()
    {
        ConsoleFixture f;
        f.console->logReceived(QStringLiteral("r"));
        f.console->logSent(QStringLiteral("s"));
        f.child<QPushButton>("clearReceiveButton")->click();
        QCOMPARE(f.console->receiveLog().lineCount(), 0);
        // Clearing one log leaves the other alone.
        QCOMPARE(f.console->sendLog().lineCount(), 1);
        f.console->logReceived(QStringLiteral("r2"));
        f.child<QPushButton>("clearBothButton")->click();
        QCOMPARE(f.console->receiveLog().lineCount(), 0);
        QCOMPARE(f.console->sendLog().lineCount(), 0);
        // The views are empty straight after the click, without flushLogs(); clearing does not
        // wait for the repaint timer.
        QCOMPARE(f.child<QPlainTextEdit>("receiveLog")->toPlainText(), QString());
        QCOMPARE(f.child<QPlainTextEdit>("sendLog")->toPlainText(), QString());
        // A log cleared in the view takes new lines without a blank first line.
        f.console->logReceived(QStringLiteral("r3"));
        f.console->flushLogs();
        QCOMPARE(f.child<QPlainTextEdit>("receiveLog")->toPlainText(), QStringLiteral("0: r3"));
    }

    void floodRepaintsRarely()
    {
        ConsoleFixture f;
        auto* view = f.child<QPlainTextEdit>("receiveLog");
        int changes = 0;
        connect(view->document(), &QTextDocument::contentsChange, this, [&] { ++changes; });
        // The loop never returns to the event loop, so the repaint timer cannot fire meanwhile and
        // the count of changes must still be 0 afterwards.
        for (int i = 0; i < 20000; ++i)
            f.console->logReceived(QStringLiteral("T,05F5E100,7,09A10001,00000000,00000000,\r"));
        QCOMPARE(changes, 0);                       // nothing painted per line
        QCOMPARE(f.console->receiveLog().lineCount(), 70);
        QTRY_COMPARE_WITH_TIMEOUT(view->document()->blockCount(), 70, 1000);   // the repaint timer
        // 20000 lines may cost two edits of the document at most, because a repaint puts in the
        // lines that are still held instead of replaying all that came.
        QVERIFY2(changes <= 2, qPrintable(QString::number(changes)));
        QCOMPARE(view->document()->lastBlock().text(), QStringLiteral("0: T,05F5E100,7,09A10001,00000000,00000000,"));
    }

    void passwordGroupsMaskedInSendLog()
    {
        ConsoleFixture f;
        LoopbackGateway gw;
        QVERIFY(f.connectTo(gw));
        // The gateway's B line asks for the login, and the link answers with a C line that carries
        // the password groups.
        gw.sendLine(QStringLiteral("T,05F5E100,B,"));
        const QString sent = QStringLiteral("T,05F5E100,C,") + encodePassword(QStringLiteral("870913")) + QStringLiteral("\r\n");
        QVERIFY(gw.waitForLine(sent) >= 0);   // the gateway gets the real groups
        f.console->flushLogs();
        const QString log = f.console->sendLog().text();
        QVERIFY2(log.contains(QStringLiteral(": T,05F5E100,C,********,********,********,\r\n")), qPrintable(log));
        // The mask alone would not prove much if the real groups also appeared elsewhere, so the
        // log is searched for the first group as well.
        QVERIFY(!log.contains(encodePassword(QStringLiteral("870913")).left(8)));
        QVERIFY(f.console->receiveLog().text().contains(QStringLiteral(": T,05F5E100,B,")));
    }

    void composeAndSendReachesGateway()
    {
        ConsoleFixture f;
        LoopbackGateway gw;
        QVERIFY(f.connectTo(gw));
        f.child<QLineEdit>("sendIdEdit")->setText(QStringLiteral("09a0000f"));
        f.child<QComboBox>("writeCombo")->setCurrentIndex(1);
        f.child<QComboBox>("lengthCombo")->setCurrentIndex(1);
        f.child<QComboBox>("groupCombo")->setCurrentIndex(2);
        f.child<QLineEdit>("addressEdit")->setText(QStringLiteral("20"));
        f.child<QLineEdit>("valueEdit")->setText(QStringLiteral("1A"));
        f.child<QLineEdit>("receiveIdEdit")->setText(QStringLiteral("09A1000F"));
        f.child<QPushButton>("composeSendButton")->click();
        // Both labels show a placeholder from the moment of sending, so an old result cannot pass
        // for the reply to this request.
        QCOMPARE(f.child<QLabel>("decodeLine1Label")->text(), QStringLiteral("Wait"));
        QCOMPARE(f.child<QLabel>("decodeLine2Label")->text(), QStringLiteral("Wait"));
        QCOMPARE(f.console->composeLog().text(), QStringLiteral("发送报文：09A0000F,92000020,001A0000,\r\n"));
        // The first word is built from the choices: write sets 0x80000000, length index 1 adds
        // 0x10000000, group 2 adds 0x02000000 and the address adds 0x20, which gives 92000020. The
        // two-byte value 1A sits in the upper half of the second word, 001A0000.
        QVERIFY(gw.waitForLine(QStringLiteral("T,05F5E100,6,09A0000F,92000020,001A0000,\r\n")) >= 0);

        // The reply, on an identifier written in lower case, is decoded (numeric comparison).
        gw.sendLine(QStringLiteral("T,05F5E100,7,09a1000f,92000020,000000AA,"));
        QTRY_COMPARE(f.child<QLabel>("decodeLine1Label")->text(),
                     QStringLiteral("写操作，2字节，2号寄存器，10进制起始地址32，16进制起始地址0x20，16进制数据值0x000000AA，"));
        QVERIFY(f.child<QLabel>("decodeLine2Label")->text().startsWith(QStringLiteral("4字节浮点值")));
        QCOMPARE(f.console->composeLog().lines().last(), QStringLiteral("收到报文：09a1000f,92000020,000000AA,"));
        // Other identifiers are ignored.
        const int before = f.console->composeLog().lineCount();
        // This frame goes to the router directly, past the gateway, so the check right after it
        // needs no waiting.
        f.router.route({QStringLiteral("09A10001"), QStringLiteral("00000000"), QStringLiteral("00000000")});
        QCOMPARE(f.console->composeLog().lineCount(), before);
    }

    void composeWithWrongInputSendsNothing()
    {
        ConsoleFixture f;
        QSignalSpy errors(&f.context, &AppContext::errorRaised);
        f.child<QLineEdit>("sendIdEdit")->setText(QStringLiteral("1"));
        // 16777216 is 2^24, one more than the 24 address bits of the first word can hold.
        f.child<QLineEdit>("addressEdit")->setText(QStringLiteral("16777216"));
        f.child<QRadioButton>("addressDecRadio")->setChecked(true);
        f.child<QLineEdit>("valueEdit")->setText(QStringLiteral("0"));
        f.child<QLineEdit>("receiveIdEdit")->setText(QStringLiteral("1"));
        f.console->composeAndSend();
        QCOMPARE(f.console->composeLog().text(), QStringLiteral("起始地址超出范围,输入信息有误,\r\n"));
        QCOMPARE(errors.count(), 0);   // only the compose log tells
        // A good compose while the link is down is refused by sendCan with the error notice.
        f.child<QLineEdit>("addressEdit")->setText(QStringLiteral("5"));
        f.console->composeAndSend();
        // The text holds the new entry alone, so each compose starts the log afresh, while a reply
        // is added to it. The word 30000005 is a read at length index 3 with address 5, and the
        // identifier "1" is padded to eight digits.
        QCOMPARE(f.console->composeLog().text(), QStringLiteral("未发送（未连接）：00000001,30000005,00000000,\r\n"));
        QCOMPARE(errors.count(), 1);
    }

    void rawSend_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("w1");
        QTest::addColumn<QString>("w2");
        QTest::addColumn<QString>("line");   // "" = refused with the error notice
        QTest::newRow("lower case upper-cased") << "09a0000f" << "0000000a" << "ffffffff"
                                                << "T,05F5E100,6,09A0000F,0000000A,FFFFFFFF,\r\n";
        // Each field must have exactly eight hex digits. Unlike in the compose part, short input
        // is not padded here but refused.
        QTest::newRow("seven characters") << "09A0000" << "00000000" << "00000000" << "";
        QTest::newRow("nine characters") << "09A0000F" << "000000000" << "00000000" << "";
        QTest::newRow("not hex") << "09A0000F" << "00000000" << "0000000G" << "";
    }
    void rawSend()
    {
        QFETCH(QString, line);
        ConsoleFixture f;
        LoopbackGateway gw;
        QVERIFY(f.connectTo(gw));
        QSignalSpy errors(&f.context, &AppContext::errorRaised);
        QFETCH(QString, id);
        QFETCH(QString, w1);
        QFETCH(QString, w2);
        f.child<QLineEdit>("rawIdEdit")->setText(id);
        f.child<QLineEdit>("rawWord1Edit")->setText(w1);
        f.child<QLineEdit>("rawWord2Edit")->setText(w2);
        // The login has already left lines at the gateway; they are removed so that what is found
        // later comes from this click.
        gw.clearLines();
        f.child<QPushButton>("rawSendButton")->click();
        if (line.isEmpty()) {
            QCOMPARE(errors.count(), 1);
            // A line that was sent by mistake needs time to arrive, so the test waits before it
            // concludes that none came.
            QTest::qWait(50);
            QVERIFY(!gw.lines().join(QString()).contains(QStringLiteral(",6,")));
        } else {
            QCOMPARE(errors.count(), 0);
            QVERIFY(gw.waitForLine(line) >= 0);
        }
    }

    void lengthChoiceControlsFloat()
    {
        ConsoleFixture f;
        auto* length = f.child<QComboBox>("lengthCombo");
        auto* flt = f.child<QRadioButton>("valueFloatRadio");
        auto* hex = f.child<QRadioButton>("valueHexRadio");
        QCOMPARE(length->currentIndex(), 3);
        QVERIFY(flt->isEnabled());
        flt->setChecked(true);
        // Float needs the four-byte length at index 3. A shorter choice disables the button and,
        // since it was selected, moves the selection to hex so that one type stays chosen.
        length->setCurrentIndex(1);
        QVERIFY(!flt->isEnabled());
        QVERIFY(!flt->isChecked());
        QVERIFY(hex->isChecked());
        f.child<QRadioButton>("valueSignedRadio")->setChecked(true);
        length->setCurrentIndex(0);
        QVERIFY(hex->isChecked());
        QVERIFY(!f.child<QRadioButton>("valueSignedRadio")->isChecked());
        length->setCurrentIndex(3);
        QVERIFY(flt->isEnabled());
        // Going back to four bytes enables float again but does not restore the earlier choice;
        // hex stays selected.
        QVERIFY(hex->isChecked());
    }

    void captionsAndLayout()
    {
        ConsoleFixture f;
        QCOMPARE(f.console->windowTitle(), QStringLiteral("Debug message"));
        QCOMPARE(f.console->size(), QSize(1024, 500));
        f.console->applyEnglish();
        QCOMPARE(f.child<QPushButton>("rawCButton")->text(), QStringLiteral("C"));
        QCOMPARE(f.child<QPushButton>("composeSendButton")->text(), QStringLiteral("发送"));   // not translated
        f.console->show();
        // The window moves to the top edge and grows to the screen height less 100 pixels, unless
        // its content needs more; on a low screen the minimum size wins.
        f.console->makeTall();
        QCOMPARE(f.console->y(), 0);
        QCOMPARE(f.console->height(),
                 qMax(f.console->minimumSizeHint().height(), f.console->screen()->geometry().height() - 100));
    }
};

QTEST_MAIN(TstConsole)
#include "tst_console.moc"
