// The history of a session with the simulated installation, fed the way the tool feeds it: the
// link's own signals, the BMS window's rows, the recording, the error notices.
#include "bmssimrig.h"
#include "ccmmodule.h"
#include "commandline.h"
#include "desktophistory.h"
#include "factorycalibrationwindow.h"
#include "historyfile.h"
#include "historywindow.h"
#include "parameterset.h"
#include "runningsession.h"

#include <QComboBox>
#include <QJsonArray>
#include <QPushButton>
#include <QTableWidget>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace bms;
using bms::test::BmsSimRig;

// A test that needs a device builds its own Rig, so no history file, link or server passes from
// one test to the next. The usual path is to cause something through the link or a window, call
// sync() on the store so that its records are in the file, and then read that file with a
// HistoryFile of its own.
class TestHistorySession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theFileOfARun_data();
    void theFileOfARun();
    void aDemoSessionLeavesEveryKindOfRecord();
    void aDamagedFileKeepsTheLink();
    void aRefusedLoginIsAnEvent();
    void aParameterReadIsASnapshotAndAnApplyAnEvent();
    void aReadBackInTheRowsOwnFormIsVerified();
    void theIdentityTheWindowsReadIsKept();
    void aLinkTriedAgainIsOneSessionWithAReconnect();
    void everyKindFromItsWriterShowsUnderItsCaption();
};

namespace {

// The simulated installation, the session and its history in a temporary folder.
struct Rig {
    // Members are built from top to bottom and destroyed in the reverse order, and the order here
    // counts: path needs dir, session needs sim.link, and history works with all three. History
    // therefore goes first, before the session and the link it was given, and the folder is
    // removed after whatever had a file in it.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    BmsSimRig sim;
    RunningSession session{sim.link};
    std::unique_ptr<DesktopHistory> history;
    // The history is not made with the Rig, so a test can first put its own bytes at path or
    // attach spies. Call it before sim.start(); a history made later would miss the link coming
    // up.
    void keep() { history = std::make_unique<DesktopHistory>(path, sim.context, session); }
};

// The three object names come from one key: the edit box is key + 设定编辑框, the button 保存 + key + 按钮,
// the label key + 值标签. The result is false when the label does not show exactly the text in until
// within 4 s, so callers wrap the call in QVERIFY.
bool saveRow(BmsSimRig& rig, const QString& key, const QString& value, const char* until)
{
    rig.find<QLineEdit>(key + QStringLiteral("设定编辑框"))->setText(value);
    rig.click(QStringLiteral("保存") + key + QStringLiteral("按钮"));
    // qWaitFor runs the event loop between its checks; a blocking sleep would hold up the answer
    // that has to change the label.
    return QTest::qWaitFor([&] { return rig.text(key + QStringLiteral("值标签")) == QLatin1String(until); }, 4000);
}

} // namespace

// The rows fix the precedence. --no-history gives an empty name, even with --demo; a file given
// with --history wins over the demo folder; a demo run otherwise keeps its file in the demo
// folder. Without any of these the settings folder decides: if it is the program's own folder,
// /opt/bmsdesk, the file lies there, else under the data folder in bmsdesk.
void TestHistorySession::theFileOfARun_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("demoDir");
    QTest::addColumn<QString>("settingsDir");
    QTest::addColumn<QString>("file");
    QTest::newRow("installed") << "" << "" << "/home/u/.config/bmsdesk" << "/home/u/.local/share/bmsdesk/history.sqlite";
    QTest::newRow("portable copy") << "" << "" << "/opt/bmsdesk" << "/opt/bmsdesk/history.sqlite";
    QTest::newRow("demo") << "--demo" << "/tmp/demo-x" << "/tmp/demo-x" << "/tmp/demo-x/history.sqlite";
    QTest::newRow("demo with a file given") << "--demo --history /h/site.sqlite" << "/tmp/demo-x" << "/tmp/demo-x" << "/h/site.sqlite";
    QTest::newRow("a file given") << "--history /h/site.sqlite" << "" << "/opt/bmsdesk" << "/h/site.sqlite";
    QTest::newRow("none") << "--no-history" << "" << "/home/u/.config/bmsdesk" << "";
    QTest::newRow("demo without") << "--demo --no-history" << "/tmp/demo-x" << "/tmp/demo-x" << "";
}

void TestHistorySession::theFileOfARun()
{
    QFETCH(QString, args);
    QFETCH(QString, demoDir);
    QFETCH(QString, settingsDir);
    QFETCH(QString, file);
    // SkipEmptyParts turns the empty args of "installed" into no argument at all, where a plain
    // split would pass one empty argument. "--demo --history /h/site.sqlite" becomes three
    // arguments, so no path in the table may hold a space.
    const CommandLine line = CommandLineParser({}).parse(QStringList{QStringLiteral("bmsdesk")} + args.split(u' ', Qt::SkipEmptyParts));
    QVERIFY2(line.refusal.isEmpty(), qPrintable(line.refusal));
    QCOMPARE(DesktopHistory::fileFor(line, demoDir, settingsDir, QStringLiteral("/opt/bmsdesk"), QStringLiteral("/home/u/.local/share")),
             file);
}

void TestHistorySession::aDemoSessionLeavesEveryKindOfRecord()
{
    Rig t;
    t.keep();
    BmsSimRig& rig = t.sim;
    DesktopHistory& history = *t.history;
    const QString& path = t.path;
    QSignalSpy problems(history.store(), &HistoryStore::problem);
    sim::SimOptions o;
    o.bics = 1;
    QVERIFY(rig.start(o));
    // The session row is tied to its installation by the device number, which arrives after the
    // start. The JOIN further down gives no row for a session without an installation, so the
    // number has to be there before the link goes.
    QTRY_VERIFY(!rig.link.deviceNumber().isEmpty());

    // A Save the device answers and a Read that verifies it; a Save of a value out of range.
    const QString key = QStringLiteral("放电终止电压");
    QVERIFY(saveRow(rig, key, QStringLiteral("2900"), "Done"));
    rig.click(QStringLiteral("读") + key + QStringLiteral("按钮"));
    QCOMPARE(rig.waitValue(key + QStringLiteral("值标签")), QStringLiteral("2900"));
    rig.find<QLineEdit>(key + QStringLiteral("设定编辑框"))->setText(QStringLiteral("99999999"));
    rig.click(QStringLiteral("保存") + key + QStringLiteral("按钮"));

    // A cell-voltage fault raised and cleared.
    QVERIFY(t.session.startRecording(t.dir.filePath(QStringLiteral("s.rec"))));
    // The set edge must be in the file before the bit is cleared again, because a bit set and
    // cleared at once could pass without an edge being noticed.
    rig.pack().setFault(1, true);
    QVERIFY(QTest::qWaitFor([&] {
        history.store()->sync();
        HistoryFile f(path, QStringLiteral("poll"));
        return f.value(QStringLiteral("SELECT count(*) FROM events WHERE kind = 'fault'")) == u"1";
    }, 6000));
    rig.pack().setFault(1, false);
    QVERIFY(QTest::qWaitFor([&] {
        history.store()->sync();
        HistoryFile f(path, QStringLiteral("poll"));
        // This reads the column named count, not count(*). The cleared edge is folded into the row
        // of the set edge, so the number of fault rows stays 1 while that row's count goes from 1
        // to 2.
        return f.value(QStringLiteral("SELECT count FROM events WHERE kind = 'fault'")) == u"2";
    }, 6000));
    t.session.stopRecording();
    history.reportWritten(t.dir.filePath(QStringLiteral("r.html")));
    for (int i = 0; i < 50; ++i)   // a notice repeated is one row
        rig.context.raiseError(QStringLiteral("the same trouble"));

    // The installation goes away.
    const quint16 port = rig.server.port();
    rig.server.stop();
    QTRY_COMPARE(rig.link.state(), LinkState::Stopped);
    QCoreApplication::processEvents();   // whether the link tries again is known now
    history.store()->sync();
    QCOMPARE(problems.count(), 0);

    HistoryFile f(path);
    // The last column is 1 because the loss of the link ended the session: nothing in this test
    // ends it by hand.
    QCOMPARE(f.rows(QStringLiteral("SELECT i.device, s.transport, s.target, s.end_us IS NOT NULL FROM sessions s"
                                   " JOIN installations i ON i.id = s.installation_id")),
             QStringList{QStringLiteral("%1|network|127.0.0.1:%2|1").arg(rig.link.deviceNumber()).arg(port)});
    // The first Save is verified, 1, as the Read showed the 2900 that was sent. The second has
    // NULL and not 0: it was refused, so there was no read-back to compare.
    QCOMPARE(f.rows(QStringLiteral("SELECT window, object, caption, sent, answer, verified FROM parameter_changes ORDER BY id")),
             (QStringList{QStringLiteral("BmsDebugWindow|放电终止电压设定编辑框|Stop discharge voltage|2900|Done|1"),
                          QStringLiteral("BmsDebugWindow|放电终止电压设定编辑框|Stop discharge voltage|99999999|refused|NULL")}));
    // The value before a Save is what the row showed, here the 2900 just read, and not the
    // 99999999 already typed into the edit box.
    QCOMPARE(f.value(QStringLiteral("SELECT before FROM parameter_changes WHERE answer = 'refused'")), QStringLiteral("2900"));
    // A folded row keeps the text of its first edge in detail and that of its latest edge in
    // last_detail.
    QCOMPARE(f.rows(QStringLiteral("SELECT kind, detail, count, last_detail FROM events WHERE kind = 'fault'")),
             QStringList{QStringLiteral("fault|BMS Cell-V set|2|BMS Cell-V cleared")});
    const QStringList kinds = f.rows(QStringLiteral("SELECT kind FROM events WHERE kind != 'fault' ORDER BY id"));
    for (const char* kind : {"link up", "error", "recording started", "recording stopped", "report written", "link lost"})
        QVERIFY2(kinds.contains(QLatin1String(kind)), qPrintable(kind + QStringLiteral(" not in ") + kinds.join(u',')));
    QCOMPARE(f.rows(QStringLiteral("SELECT count FROM events WHERE detail = 'the same trouble'")), QStringList{QStringLiteral("50")});
    QCOMPARE(f.value(QStringLiteral("SELECT detail FROM events WHERE kind = 'recording started'")), t.dir.filePath(QStringLiteral("s.rec")));
    QVERIFY(kinds.indexOf(QStringLiteral("link up")) < kinds.indexOf(QStringLiteral("link lost")));

    QFile bytes(path);
    QVERIFY(bytes.open(QIODevice::ReadOnly));
    QFile wal(path + QStringLiteral("-wal"));
    const QByteArray all = bytes.readAll() + (wal.open(QIODevice::ReadOnly) ? wal.readAll() : QByteArray());
    QVERIFY(all.contains("127.0.0.1"));
    QVERIFY(!all.contains(o.password.toUtf8()));
}

// Bytes that are no database lie at the history's path before it opens. The session has to go on
// as if nothing had happened: the login stands, the Save is answered, the trouble is told once as
// a notice and once in the console, and the old file stays beside the new one under a .corrupt-
// name.
void TestHistorySession::aDamagedFileKeepsTheLink()
{
    Rig t;
    {
        QFile f(t.path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, '\x5a'));
    }
    BmsSimRig& rig = t.sim;
    // Both spies are attached before keep(), so whatever the history says from its very start is
    // counted.
    QSignalSpy notices(&rig.context, &AppContext::errorRaised);
    QSignalSpy console(&rig.link, &Link::logReceivedLine);
    t.keep();
    DesktopHistory& history = *t.history;
    QVERIFY(rig.start(sim::SimOptions{}));
    QVERIFY(saveRow(rig, QStringLiteral("放电终止电压"), QStringLiteral("2800"), "Done"));
    history.store()->sync();
    QTRY_VERIFY(!notices.isEmpty());
    int told = 0;
    // Other notices may come in the same run, so those that speak of the damage are counted and
    // not the length of the list.
    for (const QList<QVariant>& n : notices)
        told += n.first().toString().contains(QStringLiteral("damaged"));
    QCOMPARE(told, 1);
    int lines = 0;
    for (const QList<QVariant>& l : console)
        lines += l.first().toString().contains(QStringLiteral("damaged"));
    QCOMPARE(lines, 1);
    QVERIFY(rig.link.loggedInNow());
    QCOMPARE(QDir(t.dir.path()).entryList({QStringLiteral("history.sqlite.corrupt-*")}).size(), 1);
}

void TestHistorySession::aRefusedLoginIsAnEvent()
{
    Rig t;
    t.keep();
    BmsSimRig& rig = t.sim;
    DesktopHistory& history = *t.history;
    const QString& path = t.path;
    QVERIFY(rig.start(sim::SimOptions{}));
    // startStop() is a toggle: this call ends the running session, and the one below starts a
    // second session with the wrong password. The spy goes in between, so a quick refusal is not
    // missed.
    rig.link.startStop();
    rig.link.session().setPassword(QStringLiteral("wrong-one"));
    QSignalSpy refused(&rig.link.session(), &GatewaySession::loginRefused);
    rig.link.startStop();
    QVERIFY(refused.wait(8000));
    QTRY_COMPARE(rig.link.state(), LinkState::Stopped);
    history.store()->sync();
    HistoryFile f(path);
    // Two sessions: the first ended by Stop, the second by the refusal; neither is a lost link.
    QCOMPARE(f.rows(QStringLiteral("SELECT session_id, kind FROM events WHERE kind NOT IN ('error') ORDER BY id")),
             (QStringList{QStringLiteral("1|link up"), QStringLiteral("2|link up"), QStringLiteral("2|login refused")}));
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM sessions WHERE end_us IS NOT NULL")), QStringLiteral("2"));
    // The event says why, and where.
    QCOMPARE(f.value(QStringLiteral("SELECT detail FROM events WHERE kind = 'login refused'")),
             QStringLiteral("the installation refused the password (%1)").arg(HistoryFeeder::targetText(rig.link)));
}

// The test hands nothing to the history itself. Reader and writer work on the BMS window, and the
// history has to notice both: the read as one snapshot with its rows, the write as an event with
// its counts beside the usual parameter change.
void TestHistorySession::aParameterReadIsASnapshotAndAnApplyAnEvent()
{
    Rig t;
    t.keep();
    BmsSimRig& rig = t.sim;
    QVERIFY(rig.start(sim::SimOptions{}));
    ParameterSetReader reader(*rig.window);
    QSignalSpy read(&reader, &ParameterSetReader::finished);
    reader.start();
    QVERIFY(read.wait(20000));
    const QJsonArray rows = reader.result().value(QStringLiteral("rows")).toArray();
    ParameterSetWriter writer(*rig.window, {{.object = QStringLiteral("放电终止电压设定编辑框"), .value = QStringLiteral("2850")}});
    QSignalSpy written(&writer, &ParameterSetWriter::finished);
    writer.start();
    QVERIFY(written.wait(10000));
    t.history->store()->sync();

    HistoryFile f(t.path);
    QCOMPARE(f.value(QStringLiteral("SELECT row_count FROM snapshots")), QString::number(rows.size()));
    // The expected value is looked up in the reader's own result, so the test does not depend on
    // what the simulation starts with. It is the value read before the write, so the later 2850
    // must not appear here.
    QCOMPARE(f.value(QStringLiteral("SELECT value FROM snapshot_rows WHERE object = '放电终止电压设定编辑框'")),
             [&] {
                 for (const QJsonValue& v : rows)
                     if (v[QStringLiteral("object")] == QStringLiteral("放电终止电压设定编辑框"))
                         return v[QStringLiteral("value")].toString();
                 return QString();
             }());
    QCOMPARE(f.rows(QStringLiteral("SELECT detail FROM events WHERE kind = 'parameter set applied'")),
             QStringList{QStringLiteral("1 rows: 1 written, 1 verified, 0 mismatched, 0 refused, 0 unknown, 0 unanswered")});
    QCOMPARE(f.rows(QStringLiteral("SELECT sent, answer, verified FROM parameter_changes")), QStringList{QStringLiteral("2850|Done|1")});
}

// A set says "150" for a row the display shows with three decimals and names combo items by
// their text, while the rows show a label or the item's number: each row that holds what was
// written is verified, in the writer and in the history; a combo row that reads back another
// item is not.
void TestHistorySession::aReadBackInTheRowsOwnFormIsVerified()
{
    Rig t;
    t.keep();
    BmsSimRig& rig = t.sim;
    QVERIFY(rig.start(sim::SimOptions{}));
    const QString capacity = QStringLiteral("修改额定容量编辑框");
    const QString source = QStringLiteral("测量电流值来源选择组合框");
    const QString sensors = QStringLiteral("充电插座温度传感器数量选择组合框");
    using O = ParameterSetWriter::Outcome;
    ParameterSetWriter writer(*rig.window, {{.object = capacity, .value = QStringLiteral("150")},
                                            {.object = source, .value = QStringLiteral("02-BMC测量值")},
                                            {.object = sensors, .value = QStringLiteral("1个温感")}});
    QSignalSpy written(&writer, &ParameterSetWriter::finished);
    writer.start();
    QVERIFY(written.wait(15000));
    QStringList outcomes;
    for (const ParameterSetWriter::Item& i : writer.items())
        outcomes << QStringLiteral("%1|%2|%3").arg(i.object, ParameterSetWriter::outcomeText(i.outcome), i.readBack);
    // The read-back keeps the form of the label while the comparison goes by meaning: 150 matches
    // 150.000, 02-BMC测量值 matches BMC测量值, and 1个温感 matches 1.
    QCOMPARE(outcomes, (QStringList{capacity + QStringLiteral("|verified|150.000"), source + QStringLiteral("|verified|BMC测量值"),
                                    sensors + QStringLiteral("|verified|1")}));
    QCOMPARE(writer.count(O::Verified), 3);

    // The device holds another item by the time the row is read again.
    sim::CcmState* ccm = sim::ccmState(*rig.server.installation().module(QStringLiteral("CCM")));
    QVERIFY(ccm);
    // Item 1 is saved the ordinary way and answered, which leaves a change waiting for its
    // read-back. Setting the simulated module's own value to 0 afterwards goes past the window, so
    // the next Read shows 充电机测量值 and that change becomes verified 0.
    rig.find<QComboBox>(source)->setCurrentIndex(1);
    QVERIFY(rig.click(QStringLiteral("保存测量电流值来源按钮")));
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(QStringLiteral("测量电流值来源值标签")), QStringLiteral("Done"), 4000);
    QCOMPARE(int(ccm->settings[0]), 1);
    ccm->settings[0] = 0;
    QVERIFY(rig.click(QStringLiteral("读测量电流值来源按钮")));
    QCOMPARE(rig.waitValue(QStringLiteral("测量电流值来源值标签")), QStringLiteral("充电机测量值"));

    t.history->store()->sync();
    HistoryFile f(t.path);
    // The sent column holds the text of the set or of the combo item, not the shorter text the
    // label shows.
    QCOMPARE(f.rows(QStringLiteral("SELECT object, sent, answer, verified FROM parameter_changes ORDER BY id")),
             (QStringList{capacity + QStringLiteral("|150|Done|1"), source + QStringLiteral("|02-BMC测量值|Done|1"),
                          sensors + QStringLiteral("|1个温感|Done|1"), source + QStringLiteral("|01-独立的电流检测|Done|0")}));
}

// The BMC's number (read in the factory window), its firmware and its BIC count (the BMS window)
// reach the installation's row as they are read, without a parameter set being read.
void TestHistorySession::theIdentityTheWindowsReadIsKept()
{
    Rig t;
    t.keep();
    BmsSimRig& rig = t.sim;
    QVERIFY(rig.start(sim::SimOptions{}));
    rig.click(QStringLiteral("读BMC主机版本按钮"));
    const QString firmware = rig.waitValue(QStringLiteral("BMC固件版本值标签"));
    QVERIFY(!firmware.isEmpty());
    FactoryCalibrationWindow* factory = rig.window->openFactoryCalibrationWindow();
    factory->findChild<QPushButton*>(QStringLiteral("读BMC编号按钮"))->click();
    // A reference into the link's live values, not a copy: the waits below see the fields fill as
    // the answers arrive.
    const InstallationIdentity& id = rig.link.values().identity();
    QTRY_VERIFY_WITH_TIMEOUT(!id.bmc.isEmpty(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(id.bicCount, sim::SimOptions{}.bics, 5000);
    // Syncs and opens the file afresh at each call, so that the comparison below can ask again
    // until the identity has reached the row. The connection named poll is closed at the end of
    // each call and the name is free for the next.
    const auto row = [&] {
        t.history->store()->sync();
        return HistoryFile(t.path, QStringLiteral("poll")).value(QStringLiteral("SELECT device, bmc, firmware, bics FROM installations"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(row(), QStringLiteral("%1|%2|%3|%4").arg(rig.link.deviceNumber(), id.bmc, firmware).arg(id.bicCount), 5000);
    // The test deletes the factory window itself, while the rig whose link it uses still stands.
    delete factory;
}

void TestHistorySession::aLinkTriedAgainIsOneSessionWithAReconnect()
{
    Rig t;
    t.keep();
    BmsSimRig& rig = t.sim;
    rig.link.transport().setReconnectBackoff(50, 200);
    t.session.setReconnect(true);
    QVERIFY(rig.start(sim::SimOptions{}));
    const quint16 port = rig.server.port();
    rig.server.stop();
    // The restart waits until the link has noticed the loss and plans another try. The server must
    // come back on the same port, since the link goes on trying the target it has.
    QTRY_VERIFY(rig.link.transport().reconnectPending());
    sim::SimOptions again;
    again.port = port;
    again.mode = sim::SimOptions::Mode::Direct;
    QVERIFY(rig.server.start(again));
    QTRY_VERIFY_WITH_TIMEOUT(rig.link.loggedInNow(), 8000);
    t.history->store()->sync();
    HistoryFile f(t.path);
    // Coming back after a loss is a reconnect and not a second link up, and all three events carry
    // session 1.
    QCOMPARE(f.rows(QStringLiteral("SELECT session_id, kind FROM events WHERE kind != 'error' ORDER BY id")),
             (QStringList{QStringLiteral("1|link up"), QStringLiteral("1|link lost"), QStringLiteral("1|reconnect")}));
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM sessions")), QStringLiteral("1"));
}

void TestHistorySession::everyKindFromItsWriterShowsUnderItsCaption()
{
    // One session that gives every writer its cause: the link comes up, an indicator's fault and
    // warning edges, a recording, a notice, a report, a set written back, a procedure finished in
    // the session, the link lost and tried again, a password refused. The History window on the
    // file offers every kind of the table under its caption, in both languages, and shows its
    // rows there.
    Rig t;
    t.keep();
    BmsSimRig& rig = t.sim;
    rig.link.transport().setReconnectBackoff(50, 200);
    t.session.setReconnect(true);
    // Waits until the file holds at least one event of the kind. The steps below use it where the
    // next step would otherwise overtake the event, for example before the reconnected link is
    // stopped.
    const auto kept = [&](EventKind kind) {
        return QTest::qWaitFor([&] {
            t.history->store()->sync();
            HistoryFile f(t.path, QStringLiteral("poll"));
            return f.value(QStringLiteral("SELECT count(*) FROM events WHERE kind = '%1'").arg(eventKindId(kind))) != u"0";
        }, 8000);
    };
    QVERIFY(rig.start(sim::SimOptions{}));
    rig.pack().setFault(4, true);
    rig.pack().setWarning(2, true);
    QVERIFY(kept(EventKind::Fault));
    QVERIFY(kept(EventKind::Warning));
    QVERIFY(t.session.startRecording(t.dir.filePath(QStringLiteral("s.rec"))));
    t.session.stopRecording();
    rig.context.raiseError(QStringLiteral("a notice"));
    t.history->reportWritten(t.dir.filePath(QStringLiteral("r.json")));
    ParameterSetWriter writer(*rig.window, {{.object = QStringLiteral("放电终止电压设定编辑框"), .value = QStringLiteral("2850")}});
    QSignalSpy written(&writer, &ParameterSetWriter::finished);
    writer.start();
    QVERIFY(written.wait(10000));
    // No procedure runs here: a finished result is made by hand and added to the session. The
    // history must keep it whole, as the last comparison expects its compact JSON in the event's
    // detail.
    ProcedureResult run;
    run.procedure = QStringLiteral("quick");
    run.steps.append(StepResult{.id = QStringLiteral("w"), .kind = QStringLiteral("wait"), .status = StepStatus::Passed});
    t.session.procedures().add(run);

    const quint16 port = rig.server.port();
    rig.server.stop();
    QTRY_VERIFY(rig.link.transport().reconnectPending());
    sim::SimOptions again;
    again.port = port;
    again.mode = sim::SimOptions::Mode::Direct;
    QVERIFY(rig.server.start(again));
    QTRY_VERIFY_WITH_TIMEOUT(rig.link.loggedInNow(), 8000);
    QVERIFY(kept(EventKind::Reconnect));
    rig.link.startStop();
    rig.link.session().setPassword(QStringLiteral("wrong-one"));
    QSignalSpy refused(&rig.link.session(), &GatewaySession::loginRefused);
    rig.link.startStop();
    QVERIFY(refused.wait(8000));
    QVERIFY(kept(EventKind::LoginRefused));

    HistoryWindow window(rig.context);
    // The window's queries are answered later, and no pending reads means that the table shows the
    // latest answer. Without this wait the row checks could look at the rows of the kind chosen
    // before.
    const auto settle = [&] { QTRY_COMPARE_WITH_TIMEOUT(window.pendingReads(), 0, 5000); };
    settle();
    auto* kinds = window.findChild<QComboBox*>(QStringLiteral("类型选择组合框"));
    auto* events = window.findChild<QTableWidget*>(QStringLiteral("事件表格"));
    for (const UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
        window.applyLanguage(language);
        for (const EventKindInfo& k : kEventKinds) {
            const QString caption = eventKindCaption(k.kind, language);
            const QString where = caption + QStringLiteral(" (") + QLatin1String(k.id) + u')';
            // findText gives -1 for a missing caption, and entry 0 is not accepted for a kind
            // either, so the index must be above 0. The item's data holds the kind's id, which
            // stays the same when the language changes the caption.
            const int index = kinds->findText(caption);
            QVERIFY2(index > 0 && kinds->itemData(index).toString() == QLatin1String(k.id), qPrintable(where));
            kinds->setCurrentIndex(index);
            window.findChild<QPushButton*>(QStringLiteral("查询按钮"))->click();
            settle();
            QVERIFY2(events->rowCount() > 0, qPrintable(where));
            // Column 1 holds the caption, so a row of another kind, or one still in the other
            // language, fails here.
            for (int row = 0; row < events->rowCount(); ++row)
                QVERIFY2(events->item(row, 1)->text() == caption, qPrintable(where + u' ' + events->item(row, 1)->text()));
        }
    }
    QCOMPARE(HistoryFile(t.path).value(QStringLiteral("SELECT detail FROM events WHERE kind = 'procedure run'")),
             QString::fromUtf8(QJsonDocument(run.toJson()).toJson(QJsonDocument::Compact)));
}

QTEST_MAIN(TestHistorySession)
#include "tst_historysession.moc"
