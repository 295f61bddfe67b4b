// The commissioning report, recording and replay through the main window against the simulated
// installation: a live session recorded and reported, then replayed as fast as possible into a
// fresh main window whose report shows the same BMS values; the JSON layout, the HTML and PDF
// forms, no password anywhere, the HTML's escaping; a report replaces only a regular file; a
// recording that cannot be written stops with the notice while the link goes on.
#include "bmsregistration.h"
#include "filesizelimit.h"
#include "report.h"
#include "shellfixture.h"
#include "simserver.h"
#include "valuelabel.h"
#include "canbus.h"
#include "loopbackgateway.h"

#include <QCheckBox>
#include <QPushButton>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QXmlStreamReader>
#include <sys/stat.h>

using namespace bms;

namespace {

struct Rig : bms::test::ShellFixture {
    Rig()
    {
        registerBmsWindows(catalog);
        create();
        window->setReportWriter([this](const QString& path) { return writeReport({*window, context, catalog}, path); });
    }
    // The main window's connection to a simulated installation on 127.0.0.1, direct.
    void connectTo(const sim::SimServer& server, const sim::SimOptions& o)
    {
        pointAt(server.port(), o.password, QString::number(o.device));
    }
    QJsonObject report()
    {
        const QString path = dir.filePath(QStringLiteral("r.json"));
        const QString error = window->writeReport(path);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    }
};

QHash<QString, QString> controls(const QJsonObject& report, const QString& window)
{
    QHash<QString, QString> out;
    for (const QJsonValue& w : report["windows"].toArray())
        if (w["name"].toString() == window)
            for (const QJsonValue& c : w["controls"].toArray())
                out.insert(c["object"].toString(), c["text"].toString());
    return out;
}

} // namespace

class TestE2eReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordReportReplay();
    void unwritableRecording();
    void reportOverACanBus();
    void controlsSayWhatTheyHold();
    void lostLinkIsNotLoggedIn();
    void linkFaultsAreCounted();
    void replayTellsWhatItSkipped();
    void htmlEscapesWhatTheWindowsShow();
    void aReportReplacesOnlyARegularFile();
    void pdfAndHtmlForPeople();
    void pdfReadsAsTyped_data();
    void pdfReadsAsTyped();
    void pdfRowsStayWhole_data();
    void pdfRowsStayWhole();
};

void TestE2eReport::recordReportReplay()
{
    sim::SimServer server;
    sim::SimOptions o;
    o.port = 0;
    o.mode = sim::SimOptions::Mode::Direct;
    o.bics = 2;
    o.seed = 21;
    o.faultBits = 0x02;   // a cell voltage fault, so the report has one
    QVERIFY(server.start(o));
    QTemporaryDir keep;   // the recording outlives the first main window's folder
    const QString recording = keep.filePath(QStringLiteral("session.rec"));
    QJsonObject live;
    QSet<QString> selectionDependent;   // the cell detail shows the BIC the user picked, not a link value
    {
        Rig r;
        r.connectTo(server, o);
        QString error;
        QVERIFY2(r.window->startRecording(recording, &error), qPrintable(error));
        r.window->onStartStop();
        QVERIFY(QTest::qWaitFor([&] { return r.link.loggedIn(); }, 8000));
        ModuleWindow* bms = r.window->openWindow(QStringLiteral("bms"));
        QVERIFY(bms);
        // cell reading on: both BICs' cells come in
        QVERIFY(QTest::qWaitFor([&] { return bms->findChild<QCheckBox*>(QStringLiteral("读取单体信息选择框"))->isEnabled(); }, 5000));
        bms->findChild<QCheckBox*>(QStringLiteral("读取单体信息选择框"))->click();
        const auto voltagesOf = [&](int index) {
            const QJsonArray cells = r.report()["cells"].toArray();
            return index < cells.size() ? cells[index]["voltages"].toArray().size() : 0;
        };
        QVERIFY2(QTest::qWaitFor([&] { return voltagesOf(0) == 16; }, 6000), QJsonDocument(r.report()["cells"].toArray()).toJson().constData());
        bms->findChild<QPushButton*>(QStringLiteral("下一个BIC按钮"))->click();
        QVERIFY(QTest::qWaitFor([&] { return voltagesOf(1) == 16; }, 6000));
        QTest::qWait(1500);
        // The recording ends and the report is taken in the same turn of the event loop: what
        // the windows show is what the recording ends with. (Stopping the link first would not
        // do: the BMS window blanks its live values once the poll stops.)
        r.window->stopRecording();
        live = r.report();
        r.link.startStop();
        for (QLabel* l : bms->findChild<QWidget*>(QStringLiteral("单体信息分组框"))->findChildren<QLabel*>())
            selectionDependent.insert(l->objectName());

        // layout
        QVERIFY(live["generated"].toString().endsWith(u'Z'));
        QVERIFY(QDateTime::fromString(live["generated"].toString(), Qt::ISODateWithMs).isValid());
        QVERIFY(!live["version"].toString().isEmpty());
        QCOMPARE(live["connection"].toObject()["transport"].toString(), QStringLiteral("network"));
        QCOMPARE(live["connection"].toObject()["port"].toString(), QString::number(server.port()));
        QVERIFY(live["link"].toObject()["rx"].toDouble() > 10);
        const QString cellFault = tr2(r.window->language(), QStringLiteral("Cell voltage"), QStringLiteral("单体电压"));
        QVERIFY2(live["faults"].toArray().contains(QJsonValue(cellFault)), QJsonDocument(live["faults"].toArray()).toJson().constData());
        const QJsonObject firstBic = live["cells"].toArray().first().toObject();
        QCOMPARE(firstBic["bic"].toInt(), 1);
        QCOMPARE(firstBic["voltages"].toArray().size(), 16);
        const QJsonObject stats = firstBic["voltageStats"].toObject();
        QCOMPARE(stats["spread"].toInt(), stats["max"].toInt() - stats["min"].toInt());
        const QJsonArray windows = live["windows"].toArray();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.first()["name"].toString(), QStringLiteral("bms"));
        QCOMPARE(windows.first()["title"].toString(), bms->windowTitle());
        for (const QJsonValue& c : windows.first()["controls"].toArray()) {
            QVERIFY(!c["object"].toString().isEmpty());
            QVERIFY2(!c["caption"].toString().trimmed().isEmpty(), qPrintable(c["object"].toString()));
        }
        // the link's 100 ms ticks with a line sent, and the lines themselves
        const QJsonObject liveLink = live["link"].toObject();
        QCOMPARE(liveLink["rxLines"].toDouble(), liveLink["rx"].toDouble());
        QVERIFY(liveLink["txLines"].toDouble() > 0);
        QCOMPARE(liveLink["txLines"].toDouble(), double(r.link.sentLines()));
        QCOMPARE(live["summary"].toObject()["device"].toString(), QString::number(o.device));
        // never the password, in any form
        for (const char* suffix : {"json", "html"}) {
            const QString path = r.dir.filePath(QStringLiteral("r2.") + QString::fromLatin1(suffix));
            QCOMPARE(r.window->writeReport(path), QString());
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray text = f.readAll();
            QVERIFY(!text.contains(o.password.toUtf8()));
            if (QByteArray(suffix) == "html")
                QVERIFY(text.contains("data:image/png;base64,"));
        }
        const QString pdf = r.dir.filePath(QStringLiteral("r.pdf"));
        QCOMPARE(r.window->writeReport(pdf), QString());
        QFile p(pdf);
        QVERIFY(p.open(QIODevice::ReadOnly));
        QVERIFY(p.read(5) == "%PDF-");
        QVERIFY(!r.window->writeReport(r.dir.filePath(QStringLiteral("r.txt"))).isEmpty());
    }
    // The recording replayed as fast as possible into a fresh window shows the same BMS values.
    Rig replay;
    ModuleWindow* bms = replay.window->openWindow(QStringLiteral("bms"));
    QVERIFY(bms);
    QString error;
    QVERIFY2(replay.window->startReplay(recording, 0, &error), qPrintable(error));
    QVERIFY(replay.link.replaying());
    QVERIFY(replay.window->windowTitle().endsWith(QStringLiteral("[Replay]")));
    QVERIFY(QTest::qWaitFor([&] { return replay.window->replayer().ended(); }, 10000));
    QCOMPARE(replay.window->replayer().skipped(), 0);
    QTest::qWait(1200);   // the windows' own ticks run: nothing blanks the values
    const QJsonObject again = replay.report();
    QCOMPARE(again["link"].toObject()["state"].toString(), QStringLiteral("replay"));
    QCOMPARE(again["link"].toObject()["tx"].toDouble(), 0.0);
    QCOMPARE(again["link"].toObject()["txLines"].toDouble(), 0.0);
    // the report names the recording, not the settings' installation, and nothing is logged in
    QCOMPARE(again["link"].toObject()["loggedIn"].toBool(), false);
    const QJsonObject replayed = again["connection"].toObject();
    QCOMPARE(replayed["transport"].toString(), QStringLiteral("replay"));
    QCOMPARE(replayed["file"].toString(), recording);
    QVERIFY(!replayed.contains(QStringLiteral("host")));
    QCOMPARE(replayed["linesReplayed"].toInt(), replay.window->replayer().lines());
    QVERIFY(replayed["linesReplayed"].toInt() > 100);
    QCOMPARE(replayed["linesSkipped"].toInt(), 0);
    // the requests the recording holds are counted too (sent lines are never replayed)
    int sent = 0;
    {
        QFile f(recording);
        QVERIFY(f.open(QIODevice::ReadOnly));
        for (const QByteArray& line : f.readAll().split('\n'))
            sent += line.mid(27, 4) == " TX ";
    }
    QVERIFY(sent > 0);
    QCOMPARE(replayed["linesSent"].toInt(), sent);
    QCOMPARE(replayed["timeZone"].toString(), QStringLiteral("UTC"));   // a recording's own stamps
    const QDateTime first = QDateTime::fromString(replayed["first"].toString(), Qt::ISODateWithMs);
    const QDateTime last = QDateTime::fromString(replayed["last"].toString(), Qt::ISODateWithMs);
    QVERIFY(first.isValid() && last.isValid());
    QVERIFY2(first.msecsTo(last) >= 1000 && first.secsTo(last) < 60, qPrintable(replayed["first"].toString() + u' ' + replayed["last"].toString()));
    QVERIFY(qAbs(last.secsTo(QDateTime::fromString(live["generated"].toString(), Qt::ISODateWithMs))) < 5);
    const QHash<QString, QString> a = controls(live, QStringLiteral("bms"));
    const QHash<QString, QString> b = controls(again, QStringLiteral("bms"));
    QVERIFY(a.size() > 50);
    QStringList differ;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (!selectionDependent.contains(it.key()) && b.value(it.key()) != it.value())
            differ << QStringLiteral("%1: %2 / %3").arg(it.key(), it.value(), b.value(it.key()));
    QVERIFY2(differ.isEmpty(), qPrintable(differ.join(u'\n')));
    // the replay window read no cells: cell reading is a choice made in the window
    QCOMPARE(again["cells"].toArray().size(), 0);
    QCOMPARE(again["faults"], live["faults"]);
    // "Stop replay" leaves the replay
    replay.window->findChild<QPushButton*>(QStringLiteral("replayButton"))->click();
    QVERIFY(!replay.link.replaying());
    QVERIFY(!replay.window->windowTitle().endsWith(QStringLiteral("[Replay]")));
    // an ASC log read in the zone it was written in: the report names that zone
    const QString asc = replay.dir.filePath(QStringLiteral("site.asc"));
    {
        QFile f(asc);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("date Thu Jan 1 12:30:00.000 pm 2026\nbase hex  timestamps absolute\n"
                "   0.100000 1  9A10005x        Rx   d 8 02 00 00 00 00 00 00 00\n"
                "   0.200000 1  9A0000Fx        Tx   d 8 06 00 00 01 00 00 00 00\n");
    }
    replay.window->replayer().setLogTimeZone(*LogTimeZone::named(QStringLiteral("Asia/Shanghai")));
    QVERIFY2(replay.window->startReplay(asc, 0, &error), qPrintable(error));
    QVERIFY(QTest::qWaitFor([&] { return replay.window->replayer().ended(); }, 10000));
    const QJsonObject fromAsc = replay.report()["connection"].toObject();
    QCOMPARE(fromAsc["timeZone"].toString(), QStringLiteral("Asia/Shanghai"));
    QCOMPARE(fromAsc["first"].toString(), QStringLiteral("2026-01-01T04:30:00.100Z"));   // 12:30 in Shanghai is 04:30 UTC
    QCOMPARE(fromAsc["linesReplayed"].toInt(), 1);
    QCOMPARE(fromAsc["linesSent"].toInt(), 1);
    // and the page in a Chinese session names both in Chinese
    replay.window->onChineseClicked();
    const QString page = replay.dir.filePath(QStringLiteral("asc.html"));
    QCOMPARE(replay.window->writeReport(page), QString());
    QFile html(page);
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(html.readAll());
    QVERIFY(text.contains(QStringLiteral("时区")) && text.contains(QStringLiteral("Asia/Shanghai")));
    QVERIFY(text.contains(QStringLiteral("发送行数（不回放）")));
    replay.window->onEnglishClicked();
}

void TestE2eReport::unwritableRecording()
{
    Rig r;
    QSignalSpy errors(&r.context, &AppContext::errorRaised);
    QString error;
    // a device takes no recording: refused at once
    QVERIFY(!r.window->startRecording(QStringLiteral("/dev/full"), &error));
    QVERIFY2(error.contains(QStringLiteral("not a regular file")), qPrintable(error));
    const QString path = r.dir.filePath(QStringLiteral("full.rec"));
    bms::test::FileSizeLimit limit(16);   // the disk is full after 16 bytes
    QVERIFY(limit.set());
    QVERIFY(r.window->startRecording(path, &error));
    r.link.replayLine(QStringLiteral("T,05F5E100,7,09A10001,00000001,00000002,"));
    QVERIFY(QTest::qWaitFor([&] { return !r.window->recorder().recording(); }, 2000));
    QCOMPARE(errors.size(), 1);
    QVERIFY(r.messages.last().contains(path));
    QCOMPARE(r.child<QPushButton>("recordButton")->text(),
             tr2(r.window->language(), QStringLiteral("Record"), QStringLiteral("记录")));
    // the link goes on: lines are still handled
    r.link.replayLine(QStringLiteral("T,05F5E100,7,09A10001,00000001,00000002,"));
    QCOMPARE(r.link.rxCount(), 2u);
    // and a folder that does not exist is refused at once
    QVERIFY(!r.window->startRecording(r.dir.filePath(QStringLiteral("no/such/dir/x.rec")), &error));
    QVERIFY(error.contains(QStringLiteral("x.rec")));
}

void TestE2eReport::reportOverACanBus()
{
    // The report says which adapter the session ran on, and what the BMS showed over it.
    Rig r;
    sim::SimServer server;
    sim::SimOptions o;
    o.listenTcp = false;
    const QString bus = bms::test::privateVirtualBusAddress();
    o.canBus = QStringLiteral("virtualcan:") + bus;
    QVERIFY(server.start(o));
    r.window->selectCanAdapter({QStringLiteral("virtualcan"), bus, 500000});
    r.window->onStartStop();
    QVERIFY(QTest::qWaitFor([&] { return r.link.loggedIn(); }, 5000));
    r.window->openWindow(QStringLiteral("bms"));
    QVERIFY(QTest::qWaitFor([&] { return controls(r.report(), QStringLiteral("bms")).value(QStringLiteral("电量值标签")).endsWith(u'%'); }, 5000));
    const QJsonObject connection = r.report()["connection"].toObject();
    QCOMPARE(connection["transport"].toString(), QStringLiteral("can"));
    QCOMPARE(connection["plugin"].toString(), QStringLiteral("virtualcan"));
    QCOMPARE(connection["interface"].toString(), bus);
    QVERIFY(!connection.contains(QStringLiteral("bitrate")));   // the virtual bus has none
    QCOMPARE(connection["errorFrames"].toDouble(), 0.0);
    QVERIFY(!connection.contains(QStringLiteral("host")));
    r.link.startStop();
}

// Each control of the report says beside its text what the window holds: its state, its number
// where its text is one, its unit and how old the reply is; "*", Wait, Done and Error are never
// values (nor an identity), and once the link is lost every value is stale.
void TestE2eReport::controlsSayWhatTheyHold()
{
    sim::SimServer server;
    sim::SimOptions o;
    o.port = 0;
    o.mode = sim::SimOptions::Mode::Direct;
    QVERIFY(server.start(o));
    Rig r;
    r.connectTo(server, o);
    r.window->onStartStop();
    QVERIFY(QTest::qWaitFor([&] { return r.link.loggedIn(); }, 8000));
    ModuleWindow* bms = r.window->openWindow(QStringLiteral("bms"));
    QVERIFY(bms);
    const auto label = [&](const char* name) { return bms->findChild<ValueLabel*>(QString::fromUtf8(name)); };
    QTRY_VERIFY_WITH_TIMEOUT(label("电量值标签")->entry()->hasValue(), 5000);
    bms->findChild<QPushButton*>(QStringLiteral("读最高极限电压按钮"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(label("最高极限电压值标签")->entry()->hasValue(), 5000);
    // what a window shows after a failed read and after a write's echo
    label("BMC固件版本值标签")->setFailed();
    label("最低极限电压值标签")->setDone();

    const auto controlsOf = [](const QJsonObject& report) {
        QHash<QString, QJsonObject> out;
        for (const QJsonValue& w : report["windows"].toArray())
            if (w["name"].toString() == u"bms")
                for (const QJsonValue& c : w["controls"].toArray())
                    out.insert(c["object"].toString(), c.toObject());
        return out;
    };
    const QJsonObject live = r.report();
    QHash<QString, QJsonObject> controls = controlsOf(live);
    const QJsonObject limit = controls.value(QStringLiteral("最高极限电压值标签"));
    QCOMPARE(limit["state"].toString(), QStringLiteral("value"));
    QCOMPARE(limit["unit"].toString(), QStringLiteral("mV"));
    QCOMPARE(limit["value"].toDouble(), limit["text"].toString().toDouble());
    QVERIFY(limit["age_s"].isDouble() && limit["age_s"].toDouble() >= 0 && limit["age_s"].toDouble() < 10);
    QCOMPARE(limit["stale"].toBool(), false);
    // a live value whose text carries its unit: the unit it is declared with, and its number
    const QJsonObject soc = controls.value(QStringLiteral("电量值标签"));
    QCOMPARE(soc["unit"].toString(), QStringLiteral("%"));
    QVERIFY(soc["text"].toString().endsWith(u'%'));
    QCOMPARE(soc["value"].toDouble(), soc["text"].toString().chopped(1).toDouble());
    const QJsonObject firmware = controls.value(QStringLiteral("BMC固件版本值标签"));
    QCOMPARE(firmware["text"].toString(), QStringLiteral("Error"));
    QCOMPARE(firmware["state"].toString(), QStringLiteral("error"));
    QVERIFY(firmware["value"].isNull());
    QCOMPARE(controls.value(QStringLiteral("最低极限电压值标签"))["state"].toString(), QStringLiteral("done"));
    for (const QJsonValue& id : live["identity"].toArray())
        QVERIFY2(ValueModel::isValueText(id["text"].toString()), qPrintable(id["object"].toString() + u' ' + id["text"].toString()));
    QStringList wrong;
    for (const QJsonObject& c : std::as_const(controls)) {
        const bool marker = !ValueModel::isValueText(c["text"].toString());
        if ((c["state"].toString() == u"value") == marker || (!c["value"].isNull() && c["state"].toString() != u"value"))
            wrong << c["object"].toString() + u' ' + c["text"].toString() + u' ' + c["state"].toString();
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));

    r.link.startStop();
    QTRY_VERIFY_WITH_TIMEOUT(r.link.state() == LinkState::Stopped, 5000);
    controls = controlsOf(r.report());
    QStringList fresh;
    for (const QJsonObject& c : std::as_const(controls))
        if (c["state"].toString() == u"value" && c["stale"] != QJsonValue(true))
            fresh << c["object"].toString();
    QVERIFY2(fresh.isEmpty(), qPrintable(fresh.join(u' ')));
    QCOMPARE(controls.value(QStringLiteral("最高极限电压值标签"))["text"].toString(), limit["text"].toString());

    // The same report with the window no longer shown: its values, captions and figures are the
    // model's, not its widgets'.
    const auto withoutAge = [&](const QJsonObject& report) {
        QHash<QString, QJsonObject> out = controlsOf(report);
        for (QJsonObject& c : out)
            c.remove(QStringLiteral("age_s"));
        for (const QJsonValue& f : report["summary"]["figures"].toArray()) {
            QJsonObject figure = f.toObject();
            figure.remove(QStringLiteral("age_s"));
            out.insert(QStringLiteral("figure ") + figure["key"].toString(), figure);
        }
        return out;
    };
    const QHash<QString, QJsonObject> shown = withoutAge(r.report());
    bms->hide();
    const QHash<QString, QJsonObject> hidden = withoutAge(r.report());
    QVERIFY(shown.size() > 100);
    QVERIFY(shown.contains(QStringLiteral("figure soc")));
    QStringList differ;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        if (hidden.value(it.key()) != it.value())
            differ << it.key() + u' ' + QString::fromUtf8(QJsonDocument(hidden.value(it.key())).toJson(QJsonDocument::Compact));
    QVERIFY2(differ.isEmpty() && hidden.size() == shown.size(), qPrintable(differ.join(u'\n')));
}

void TestE2eReport::lostLinkIsNotLoggedIn()
{
    // A dropped gateway link keeps the login flag until the next start; the report says how
    // the link is now.
    Rig r;
    bms::test::LoopbackGateway gw;
    r.pointAt(gw.port());
    r.window->onStartStop();
    QVERIFY(gw.waitForClient());
    gw.sendLine(QStringLiteral("T,05F5E100,D,1,"));
    QVERIFY(QTest::qWaitFor([&] { return r.link.loggedIn(); }, 3000));
    QCOMPARE(r.report()["link"].toObject()["loggedIn"].toBool(), true);
    gw.dropClient();
    QVERIFY(QTest::qWaitFor([&] { return r.link.state() == LinkState::Stopped; }, 3000));
    const QJsonObject link = r.report()["link"].toObject();
    QCOMPARE(link["state"].toString(), QStringLiteral("stopped"));
    QCOMPARE(link["loggedIn"].toBool(), false);
}

void TestE2eReport::linkFaultsAreCounted()
{
    // Lines the link could not take are in the report: three malformed ones (no "T", a word that
    // is no line at all, a device field that is no number) and two longer than any line may be.
    Rig r;
    bms::test::LoopbackGateway gw;
    r.pointAt(gw.port());
    r.window->onStartStop();
    QVERIFY(gw.waitForClient());
    gw.sendLine(QStringLiteral("X,05F5E100,7,09A10001,00000001,00000002,"));
    gw.sendLine(QStringLiteral("garbage"));
    gw.sendLine(QStringLiteral("T,NOTHEX!!,7,09A10001,00000001,00000002,"));
    for (int i = 0; i < 2; ++i)
        gw.send(QByteArray(6000, 'T') + "\r\n");
    gw.sendLine(QStringLiteral("T,05F5E100,7,09A10001,00000001,00000002,"));
    QTRY_VERIFY_WITH_TIMEOUT(r.link.overlongLinesDropped() == 2 && r.link.malformedLines() == 3, 5000);
    const QJsonObject link = r.report()["link"].toObject();
    QCOMPARE(link["malformed"].toDouble(), 3.0);
    QCOMPARE(link["overlong"].toDouble(), 2.0);
    r.link.startStop();
}

void TestE2eReport::replayTellsWhatItSkipped()
{
    // Lines that are no recording lines are counted in the replay's status; a file with none at
    // all is refused with why.
    Rig r;
    const QString path = r.dir.filePath(QStringLiteral("s.rec"));
    const QString none = r.dir.filePath(QStringLiteral("none.rec"));
    for (const auto& [file, text] : {std::pair(path, QByteArray("garbage\n"
                                                                 "2026-01-01T00:00:00.000000Z RX T,05F5E100,7,09A10001,00000001,00000002,\n"
                                                                 "(1767225600.100000) can0 123#01\n")),
                                     std::pair(none, QByteArray("garbage\n"))}) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString error;
    QVERIFY(!r.window->startReplay(none, 0, &error));
    QCOMPARE(error, none + QStringLiteral(" holds no recording lines"));
    QVERIFY2(r.window->startReplay(path, 0, &error), qPrintable(error));
    QTRY_VERIFY(r.link.rxCount() == 1);
    const QString status = r.window->findChild<QLabel*>(QStringLiteral("replayPositionLabel"))->text();
    QVERIFY2(status.endsWith(QStringLiteral(", 2 skipped")) || status.endsWith(QStringLiteral("，跳过 2 行")), qPrintable(status));
}

void TestE2eReport::htmlEscapesWhatTheWindowsShow()
{
    Rig r;
    ModuleWindow* bms = r.window->openWindow(QStringLiteral("bms"));
    QVERIFY(bms);
    auto* value = bms->findChild<ValueLabel*>(QStringLiteral("电量值标签"));
    QVERIFY(value);
    value->setValue(QStringLiteral("a<b&c"));
    const QString path = r.dir.filePath(QStringLiteral("r.html"));
    QCOMPARE(r.window->writeReport(path), QString());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray html = f.readAll();
    QVERIFY(html.contains("<td>a&lt;b&amp;c</td>"));
    QVERIFY(!html.contains("a<b&c"));
    // the JSON keeps the text as it was shown
    QCOMPARE(controls(r.report(), QStringLiteral("bms")).value(QStringLiteral("电量值标签")), QStringLiteral("a<b&c"));
}

void TestE2eReport::aReportReplacesOnlyARegularFile()
{
    // A save replaces its file with a new one: a pipe or a device (or a link to one) must not
    // become a regular file. Such a target is refused with the reason and left as it was.
    Rig r;
    const auto fifo = [&](const char* name) {
        const QString path = r.dir.filePath(QString::fromLatin1(name));
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
    };
    const auto isFifo = [](const QString& path) {
        struct stat st{};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    };
    const QString pipe = fifo("pipe");
    const QString pipeJson = fifo("pipe.json");
    QVERIFY(!pipe.isEmpty() && !pipeJson.isEmpty());
    const QString viaLink = r.dir.filePath(QStringLiteral("to-pipe.html"));
    QVERIFY(QFile::link(pipe, viaLink));
    for (const QString& path : {viaLink, pipeJson}) {
        const QString error = r.window->writeReport(path);
        QVERIFY2(error.startsWith(path + QStringLiteral(": not a regular file")), qPrintable(error));
    }
    QVERIFY(isFifo(pipe) && isFifo(pipeJson));
    QVERIFY(QFileInfo(viaLink).isSymLink());
    // A link to a regular file replaces the file and stays a link.
    r.writeFile(QStringLiteral("target.json"), "old");
    const QString toFile = r.dir.filePath(QStringLiteral("to-file.json"));
    QVERIFY(QFile::link(r.dir.filePath(QStringLiteral("target.json")), toFile));
    QCOMPARE(r.window->writeReport(toFile), QString());
    QVERIFY(QFileInfo(toFile).isSymLink());
    QFile written(r.dir.filePath(QStringLiteral("target.json")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().startsWith("{"));
}

void TestE2eReport::pdfAndHtmlForPeople()
{
    // A Chinese session against the simulator: the PDF's text is the captions' characters (not
    // the look-alike radicals a font fallback maps them to) with the device number, and the HTML
    // is a whole page a strict parser takes.
    sim::SimServer server;
    sim::SimOptions o;
    o.port = 0;
    o.mode = sim::SimOptions::Mode::Direct;
    o.device = 123456789;
    QVERIFY(server.start(o));
    Rig r;
    r.window->onChineseClicked();
    r.connectTo(server, o);
    r.window->onStartStop();
    QVERIFY(QTest::qWaitFor([&] { return r.link.loggedIn(); }, 8000));
    QVERIFY(r.window->openWindow(QStringLiteral("bms")));
    QVERIFY(QTest::qWaitFor([&] { return controls(r.report(), QStringLiteral("bms")).value(QStringLiteral("电量值标签")).endsWith(u'%'); }, 5000));

    const QString pdf = r.dir.filePath(QStringLiteral("r.pdf"));
    QCOMPARE(r.window->writeReport(pdf), QString());
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    QVERIFY2(text.waitForFinished(20000) && text.exitCode() == 0, "pdftotext (poppler-utils) did not run");
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString& expected : {QStringLiteral("充电机目标电压"), QStringLiteral("电量"), QStringLiteral("调试报告"),
                                    QStringLiteral("生成时间"), QString::number(o.device),
                                    QStringLiteral("127.0.0.1:%1").arg(server.port())})
        QVERIFY2(words.contains(expected), qPrintable(expected));
    // every figure of a time survives as text (the CJK font's own digits had none)
    QVERIFY2(words.contains(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"))), qPrintable(words.left(600)));
    // the link's figures in the session's language (the JSON keeps its names and values)
    for (const QString& expected : {QStringLiteral("运行中，已登录"), QStringLiteral("传输方式"), QStringLiteral("直连"),
                                    QStringLiteral("格式错误行数"), QStringLiteral("超长丢弃行数")})
        QVERIFY2(words.contains(expected), qPrintable(expected));
    for (const char* english : {"running", "loggedIn", "malformed", "transport"})
        QVERIFY2(!words.contains(QLatin1String(english)), english);
    const auto radical = std::find_if(words.begin(), words.end(), [](QChar c) { return c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF; });
    QVERIFY2(radical == words.end(), qPrintable(QStringLiteral("U+%1 in the PDF's text").arg(radical->unicode(), 4, 16, QChar(u'0'))));

    const QString htmlPath = r.dir.filePath(QStringLiteral("r.html"));
    QCOMPARE(r.window->writeReport(htmlPath), QString());
    QFile f(htmlPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QString html = QString::fromUtf8(f.readAll());
    QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">")));
    for (const char* part : {"<meta charset=\"utf-8\"/>", "@media print", "img{max-width:100%;height:auto"})
        QVERIFY2(html.contains(QLatin1String(part)), part);
    // HTML's void elements need no closing slash; the rest must nest as XML does
    html.replace(QRegularExpression(QStringLiteral("<(img|br|hr|meta|link|input)\\b([^>]*?)/?>")), QStringLiteral("<\\1\\2/>"));
    QXmlStreamReader xml(html.mid(html.indexOf(u'\n') + 1));
    QStringList headings;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"h2")
            headings << xml.readElementText(QXmlStreamReader::IncludeChildElements);
    QVERIFY2(!xml.hasError(), qPrintable(QStringLiteral("%1 at %2").arg(xml.errorString()).arg(xml.characterOffset())));
    QVERIFY2(headings.contains(QStringLiteral("电池组")), qPrintable(headings.join(u'|')));
    r.link.startStop();
}

namespace {

// What a tool of poppler-utils prints for the PDF (empty when it did not run).
QString poppler(const QString& tool, const QStringList& arguments)
{
    QProcess p;
    p.start(tool, arguments);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

void TestE2eReport::pdfReadsAsTyped_data()
{
    QTest::addColumn<UiLanguage>("language");
    QTest::newRow("English") << UiLanguage::English;
    QTest::newRow("Chinese") << UiLanguage::Chinese;
}

void TestE2eReport::pdfReadsAsTyped()
{
    // What people do with the PDF: search it for a step id or a word (no ligature glyph may stand
    // for "fi" or "ff"), look at each window's picture (the whole window, within the page's width
    // and height, also where the screen made the window scroll its content), and read each table
    // row with its caption beside its value (a CJK caption's taller line once went to the next
    // page alone).
    QFETCH(UiLanguage, language);
    Rig r;
    language == UiLanguage::Chinese ? r.window->onChineseClicked() : r.window->onEnglishClicked();
    ModuleWindow* bms = r.window->openWindow(QStringLiteral("bms"));
    QVERIFY(bms);
    const SummaryPartSource steps = [](UiLanguage) {
        return SummaryPart{QStringLiteral("procedure"), QStringLiteral("Procedure: site acceptance"),
                           {{QStringLiteral("confirm-contactor-off"), QStringLiteral("passed")},
                            {QStringLiteral("check-firmware-offsets"), QStringLiteral("passed")}}};
    };
    const ReportSources sources{*r.window, r.context, r.catalog, QString(), {steps}};
    const QString pdf = r.dir.filePath(QStringLiteral("r.pdf"));
    QCOMPARE(writeReport(sources, pdf), QString());

    const QString text = poppler(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    QVERIFY2(!text.isEmpty(), "pdftotext (poppler-utils) did not run");
    for (const char* typed : {"confirm-contactor-off", "check-firmware-offsets", "Procedure: site acceptance"})
        QVERIFY2(text.contains(QLatin1String(typed)), typed);
    const auto ligature = std::find_if(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0xFB00 && c.unicode() <= 0xFB06; });
    QVERIFY2(ligature == text.end(), qPrintable(QStringLiteral("U+%1 in the PDF's text").arg(ligature->unicode(), 4, 16, QChar(u'0'))));

    // every picture inside the page's 180 mm by 267 mm, the BMS window's at its whole width
    const QStringList images = poppler(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(images.size() > 2, "pdfimages (poppler-utils) did not run");
    int widest = 0;
    for (const QString& line : images.mid(2)) {
        const QStringList f = line.simplified().split(u' ');
        QVERIFY2(f.size() >= 14, qPrintable(line));
        const int width = f[3].toInt(), height = f[4].toInt();
        const double xppi = f[12].toDouble(), yppi = f[13].toDouble();
        QVERIFY2(xppi > 0 && yppi > 0, qPrintable(line));
        // the resolution is rounded to a whole number: half a dot per inch is allowed for
        QVERIFY2(width / (xppi + 0.5) <= 180 / 25.4, qPrintable(QStringLiteral("wider than the page: ") + line));
        QVERIFY2(height / (yppi + 0.5) <= 267 / 25.4, qPrintable(QStringLiteral("taller than the page: ") + line));
        widest = std::max(widest, width);
    }
    const auto* scrolled = bms->findChild<QScrollArea*>(QStringLiteral("contentScrollArea"), Qt::FindDirectChildrenOnly);
    const int whole = scrolled && scrolled->widget() ? std::max(scrolled->widget()->width(), bms->width()) : bms->width();
    QVERIFY2(widest >= whole, qPrintable(QStringLiteral("the widest picture has %1 pixels, the window %2").arg(widest).arg(whole)));

    // each row of the BMS window's table on one line of the page: caption, value, control
    QFile json(r.dir.filePath(QStringLiteral("r.json")));
    QCOMPARE(writeReport(sources, json.fileName()), QString());
    QVERIFY(json.open(QIODevice::ReadOnly));
    QHash<QString, QString> captionOf;
    for (const QJsonValue& w : QJsonDocument::fromJson(json.readAll())["windows"].toArray())
        for (const QJsonValue& c : w["controls"].toArray())
            captionOf.insert(c["object"].toString(), c["caption"].toString());
    const QString layout = poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    int rows = 0;
    QStringList alone;
    for (const QString& line : layout.split(u'\n')) {
        const QStringList columns = line.trimmed().split(QRegularExpression(QStringLiteral("\\s{2,}")));
        const auto caption = captionOf.constFind(columns.last());
        if (caption == captionOf.cend())
            continue;
        ++rows;
        if (columns.size() < 3 || !line.contains(*caption))
            alone << line;
    }
    QVERIFY2(rows > 100, qPrintable(QStringLiteral("%1 rows found").arg(rows)));
    QVERIFY2(alone.isEmpty(), qPrintable(alone.join(u'\n')));
}

void TestE2eReport::pdfRowsStayWhole_data()
{
    QTest::addColumn<UiLanguage>("language");
    QTest::addColumn<int>("words");   // of each row's value: a few lines' worth when wrapped
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Chinese})
        for (int words : {12, 30, 70}) {
            QTest::addRow("%s, %d words", language == UiLanguage::English ? "English" : "Chinese", words) << language << words;
        }
}

void TestE2eReport::pdfRowsStayWhole()
{
    // A summary table whose values wrap over several lines, long enough to run over pages: each
    // row's caption and the whole of its value on one page.
    QFETCH(UiLanguage, language);
    QFETCH(int, words);
    Rig r;
    language == UiLanguage::Chinese ? r.window->onChineseClicked() : r.window->onEnglishClicked();
    constexpr int kRows = 45;
    const SummaryPartSource notes = [words](UiLanguage l) {
        SummaryPart part{QStringLiteral("notes"), QStringLiteral("Notes"), {}};
        for (int i = 1; i <= kRows; ++i) {
            QStringList value;
            for (int w = 0; w < words; ++w)
                value << tr2(l, QStringLiteral("pack"), QStringLiteral("电池组"));
            part.rows.append({QStringLiteral("row%1").arg(i), value.join(u' ') + QStringLiteral(" end%1").arg(i)});
        }
        return part;
    };
    const QString pdf = r.dir.filePath(QStringLiteral("rows.pdf"));
    QCOMPARE(writeReport({*r.window, r.context, r.catalog, QString(), {notes}}, pdf), QString());
    const QStringList pages = poppler(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}).split(u'\f');
    QVERIFY2(pages.size() > 2, "pdftotext (poppler-utils) did not run, or the rows took one page");
    const auto pageOf = [&](const QString& word) {
        const QRegularExpression whole(QStringLiteral("\\b%1\\b").arg(word));
        for (int p = 0; p < pages.size(); ++p)
            if (pages[p].contains(whole))
                return p;
        return -1;
    };
    QStringList cut;
    for (int i = 1; i <= kRows; ++i) {
        const int caption = pageOf(QStringLiteral("row%1").arg(i)), end = pageOf(QStringLiteral("end%1").arg(i));
        QVERIFY2(caption >= 0 && end >= 0, qPrintable(QStringLiteral("row%1 not in the text").arg(i)));
        if (caption != end)
            cut << QStringLiteral("row%1 on page %2, its end on page %3").arg(i).arg(caption + 1).arg(end + 1);
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
}

QTEST_MAIN(TestE2eReport)
#include "tst_e2e_report.moc"
