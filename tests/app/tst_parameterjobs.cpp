// The parameter-set jobs against the simulated installation: rows the BMS window does not have
// are refused before anything is written, cost no time and are named (a long list shortened with
// its count); --compare-parameters refuses another BMS's set as --apply-parameters does unless
// --any-device is given, and tells a site it could not reach (exit 3) from one whose rows differ
// (exit 1). The same through bmsdesk itself, with a set of 3000 unknown rows.
#include "applyparametersjob.h"
#include "batchrun.h"
#include "bmcparameters.h"
#include "bmsmodel.h"
#include "bmsmodule.h"
#include "bmsregistration.h"
#include "compareparametersjob.h"
#include "isolatedenvironment.h"
#include "shellfixture.h"
#include "simserver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using namespace bms;

namespace {

// The tests tie these two row names to the simulator's state: the first to cellRun[0], the second
// to cellRun[5]. A set built from those cells therefore holds exactly what the simulated BMS
// holds.
const QString kCharge = QStringLiteral("充电终止电压设定编辑框");
const QString kDischarge = QStringLiteral("放电终止电压设定编辑框");

// Member order matters here. The two lambdas in run write to out, err and heard, so these are
// declared before it and destroyed after it; the fixture base, whose window the jobs refer to,
// goes last of all.
struct Rig : bms::test::ShellFixture {
    QStringList out;
    QStringList err;
    // Empty unless a test sets it, hence the check before the call. It runs inside the output
    // callback, after the line is already in err, so it should only schedule work and return.
    std::function<void(const QString&)> heard;   // each stderr line as it comes
    BatchRun run{BatchOutput{[this](const QString& l) { out << l; },
                             [this](const QString& l) {
                                 err << l;
                                 if (heard)
                                     heard(l);
                             }}};
    sim::SimServer server;

    Rig()
    {
        registerBmsWindows(catalog);
        create();
    }
    bool startSimulator()
    {
        // Port 0 lets the system pick a free port, so the real number can be read from
        // server.port() only after start() succeeded. The password comes from the same options
        // object, which keeps both ends in agreement, and the fixed seed makes runs repeatable.
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        o.seed = 3;
        if (!server.start(o))
            return false;
        pointAt(server.port(), o.password);
        return true;
    }
    // The run's exit code once it ended, -1 when it did not within `boundMs`.
    int runToEnd(int boundMs = 30000)
    {
        // When prepare() refuses, nothing is started and the caller gets the run's own exit code,
        // not -1.
        if (!run.prepare())
            return run.exitCode();
        run.takeBoxes(context);
        // The spy is attached before the run starts. QSignalSpy::wait() only counts a signal that
        // arrives while it is waiting, so the run has to end from the event loop, not inside
        // start() or onStartStop().
        QSignalSpy finished(&run, &BatchRun::finished);
        run.start();
        window->onStartStop();
        if (!finished.wait(boundMs))
            return -1;
        return finished.first().first().toInt();
    }
    // Returns the full path, because the jobs take it as an argument and the expected messages
    // quote it.
    QString writeSet(const QString& name, const QJsonObject& set)
    {
        writeFile(name, QJsonDocument(set).toJson());
        return dir.filePath(name);
    }
    // A reference into the simulator's own state, not a copy. Tests use it to choose values that
    // match or differ before a run, and to see afterwards what a write really left, independently
    // of what the job reports.
    sim::BmcParameters& bmc() { return *sim::bmcParameters(server.installation().bmsModule()); }
    // Text for failure messages: all of stdout, then all of stderr, so the order is not the order
    // in time. The returned temporary lives to the end of the full expression, which is long
    // enough for constData() inside QVERIFY2.
    QByteArray said() const { return (out + err).join(u'\n').toUtf8(); }
};

// The value is stored as a JSON string even when it is a number; callers convert with
// QString::number first.
QJsonObject row(const QString& object, const QString& value) { return {{"object", object}, {"value", value}}; }

// The index is padded to four digits, so 7 gives 0007 and 2999 stays 2999. Distinct indexes give
// distinct names, which the checks on named rows depend on.
QString unknownName(int i) { return QStringLiteral("没有这个%1设定编辑框").arg(i, 4, 10, QLatin1Char('0')); }

QString firmware() { return QString::number(sim::BmsModel::kFirmwareVersion); }

// A port that refuses connections.
quint16 closedPort()
{
    // Listening on port 0 reserves a free port, and the local server closes it again on return.
    // The number is read while the server still exists; afterwards a connection there is refused
    // at once instead of timing out.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    return closed.serverPort();
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each row
// added there. Test state sits in local objects, so one row's writes never reach the next.
class TstParameterJobs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unknownRowsAreRefusedAtOnceAndNamed_data()
    {
        // The cases sit around kUnknownNamed, where the wording changes: names only up to the
        // limit, then a singular remainder at one over it, then a plural one.
        QTest::addColumn<int>("unknown");
        QTest::newRow("one") << 1;
        QTest::newRow("as many as are named") << ApplyParametersJob::kUnknownNamed;
        QTest::newRow("one more than are named") << ApplyParametersJob::kUnknownNamed + 1;
        QTest::newRow("hundreds") << 400;   // 24 s at the pace of a row that is asked
    }
    void unknownRowsAreRefusedAtOnceAndNamed()
    {
        QFETCH(int, unknown);
        // How many unknown rows are expected by name, on stdout and on stderr alike. The int()
        // gives std::min two arguments of one type.
        const int named = std::min(unknown, int(ApplyParametersJob::kUnknownNamed));
        Rig r;
        QVERIFY(r.startSimulator());
        r.bmc().protection = false;
        // Five below the present value, so the row can only match afterwards if it was really
        // written; from 3600, for example, it would become 3595.
        const int charge = r.bmc().cellRun[0] - 5;
        QJsonArray rows{row(kCharge, QString::number(charge))};
        for (int i = 0; i < unknown; ++i)
            rows.append(row(unknownName(i), QStringLiteral("1")));
        // This row repeats the value already held, so the state cannot show that it was handled.
        // The counts of 2 written and 2 verified in the summary do.
        rows.append(row(kDischarge, QString::number(r.bmc().cellRun[5])));   // after them: still written
        const QString path = r.writeSet(QStringLiteral("s.json"), {{"rows", rows}});
        r.run.add(std::make_unique<ApplyParametersJob>(*r.window, r.context, path, false));
        QElapsedTimer clock;
        clock.start();
        // One unknown row is enough for exit code 1, even though both known rows were written and
        // verified.
        QCOMPARE(r.runToEnd(), 1);
        // 400 rows in 24 s means 60 ms for a row that is asked, so the 8 s limit fails if unknown
        // rows are asked as well, while leaving room for login and the two real writes.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        QCOMPARE(r.bmc().cellRun[0], quint16(charge));
        QVERIFY2(r.out.value(0) == QStringLiteral("bmsdesk: %1 rows: 2 written, 2 verified, 0 mismatched, 0 refused, %2 unknown, 0 unanswered")
                                       .arg(unknown + 2)
                                       .arg(unknown),
                 r.said().constData());
        QStringList details;
        for (int i = 0; i < named; ++i)
            details << QStringLiteral("  %1: no such row").arg(unknownName(i));
        // The remainder is singular only at exactly one over the limit. At or below the limit
        // neither branch runs and no closing line is expected.
        if (unknown == named + 1)
            details << QStringLiteral("  and 1 more row the BMS window does not have");
        else if (unknown > named)
            details << QStringLiteral("  and %1 more rows the BMS window does not have").arg(unknown - named);
        // Everything after the summary is compared as a whole, so an extra, missing or reordered
        // line on stdout fails too.
        QCOMPARE(r.out.mid(1), details);
        // said before the writing starts, with the names and the count
        const auto toldAt = std::find_if(r.err.begin(), r.err.end(), [](const QString& l) { return l.contains(QLatin1String(" not written: ")); });
        // -1 stands for "never said". If the "writing 2 rows" line is absent, indexOf() also gives
        // -1 and the comparison below fails, so both lines must exist and be in this order.
        const int told = toldAt == r.err.end() ? -1 : int(toldAt - r.err.begin());
        QVERIFY2(told >= 0 && told < r.err.indexOf(QStringLiteral("bmsdesk: --apply-parameters: writing 2 rows")), r.said().constData());
        QStringList names;
        for (int i = 0; i < named; ++i)
            names << unknownName(i);
        // The count fills %1 first; the three-argument arg() then fills %2 to %4 in one pass. One
        // unknown row reads "1 row ... is not written", 400 read "400 rows ... are not written".
        QString line = QStringLiteral("bmsdesk: --apply-parameters: %1 %2 the BMS window does not have %3 not written: %4")
                           .arg(unknown)
                           .arg(unknown == 1 ? QStringLiteral("row") : QStringLiteral("rows"),
                                unknown == 1 ? QStringLiteral("is") : QStringLiteral("are"), names.join(QStringLiteral(", ")));
        if (unknown > named)
            line += QStringLiteral(" and %1 more").arg(unknown - named);
        QCOMPARE(r.err.at(told), line);
        QVERIFY(r.err.contains(QStringLiteral("bmsdesk: --apply-parameters: %1 of %2 rows not verified").arg(unknown).arg(unknown + 2)));
    }

    void aCompareRefusesAnotherBmsSetUnlessAsked_data()
    {
        // The simulator reports device 100000000 and the firmware of its model. A difference in
        // either one is enough for exit code 2.
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("anyDevice");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("its own") << "100000000" << firmware() << false << 0;
        QTest::newRow("a set that names none") << "" << "" << false << 0;
        QTest::newRow("another site") << "123456789" << "99999999" << false << 2;
        QTest::newRow("another device") << "123456789" << firmware() << false << 2;
        QTest::newRow("another firmware") << "100000000" << "99999999" << false << 2;
        QTest::newRow("another site, and asked for") << "123456789" << "99999999" << true << 0;
    }
    void aCompareRefusesAnotherBmsSetUnlessAsked()
    {
        QFETCH(QString, device);
        QFETCH(QString, firmware);
        QFETCH(bool, anyDevice);
        QFETCH(int, exitCode);
        Rig r;
        QVERIFY(r.startSimulator());
        // The one row carries the value the simulator holds right now, so a comparison that takes
        // place must end with 0. The exit code then depends on the device check alone.
        const QString path = r.writeSet(QStringLiteral("b.json"), {{"device", device},
                                                                   {"firmware", firmware},
                                                                   {"rows", QJsonArray{row(kCharge, QString::number(r.bmc().cellRun[0]))}}});
        r.run.add(std::make_unique<CompareParametersJob>(*r.window, r.context, path, anyDevice));
        QVERIFY2(r.runToEnd() == exitCode, r.said().constData());
        if (exitCode == 2) {
            // The local variable firmware, fetched from the table, hides the helper function of
            // that name; the leading :: reaches the function, which gives the connected side's
            // version.
            QCOMPARE(r.err.last(), QStringLiteral("bmsdesk: --compare-parameters: %1: the set is of device %2, firmware %3; "
                                                  "connected: device 100000000, firmware %4 (--any-device compares it anyway)")
                                       .arg(path, device.isEmpty() ? QStringLiteral("unknown") : device, firmware, ::firmware()));
            QVERIFY2(r.out.isEmpty(), r.said().constData());   // no "holds all rows"
            QVERIFY(r.err.filter(QStringLiteral("reading the parameters")).isEmpty());   // nothing was read
        } else {
            QCOMPARE(r.out, QStringList{QStringLiteral("bmsdesk: the device holds all 1 rows of %1").arg(path)});
        }
        // Checked in both directions: the notice must appear when another device's set is compared
        // on request, and must be absent in the other cases.
        QCOMPARE(!r.err.filter(QStringLiteral("comparing anyway: the set is of device 123456789")).isEmpty(), anyDevice);
    }

    // A set in the forms a person writes it: a whole number for a row the display shows with
    // decimals, combo items by their text where the rows show a label or the item's number. Each
    // row is compared by its own rule, in the write's read-back and in the compare.
    void aSetInOtherFormsIsVerifiedAndHeld_data()
    {
        QTest::addColumn<bool>("apply");
        QTest::addColumn<QStringList>("rows");   // object=value
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");       // the first line of stdout
        const QString capacity = QStringLiteral("修改额定容量编辑框=%1");
        const QString source = QStringLiteral("测量电流值来源选择组合框=%1");
        const QString sensors = QStringLiteral("充电插座温度传感器数量选择组合框=%1");
        QTest::newRow("written") << true << QStringList{capacity.arg("150"), source.arg("02-BMC测量值"), sensors.arg("1个温感")} << 0
                                 << "bmsdesk: 3 rows: 3 written, 3 verified, 0 mismatched, 0 refused, 0 unknown, 0 unanswered";
        // what the simulated BMS holds from the start: 135 Ah, the independent current detection, two sensors
        QTest::newRow("held") << false << QStringList{capacity.arg("135"), source.arg("01-独立的电流检测"), sensors.arg("2个温感")} << 0
                              << "bmsdesk: the device holds all 3 rows of {set}";
        // One row matches and one differs, so the count shows which rule was applied: 135.0 equals
        // the held 135 as a number, while item 02 is not the held item 01.
        QTest::newRow("another item") << false << QStringList{capacity.arg("135.0"), source.arg("02-BMC测量值")} << 1
                                      << "bmsdesk: 1 of 2 rows differ from {set}";
        // The reverse of the case before: 135.0006 is not rounded to the held 135 and counts as
        // different, while a bare 1 is accepted as the number of the held item 01.
        QTest::newRow("another number") << false << QStringList{capacity.arg("135.0006"), source.arg("1")} << 1
                                        << "bmsdesk: 1 of 2 rows differ from {set}";
    }
    void aSetInOtherFormsIsVerifiedAndHeld()
    {
        QFETCH(bool, apply);
        QFETCH(QStringList, rows);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        Rig r;
        QVERIFY(r.startSimulator());
        r.bmc().protection = false;
        QJsonArray set;
        // Splits at the first equals sign only; everything after it is the value, even if it
        // contained another one.
        for (const QString& assignment : rows)
            set.append(row(assignment.section(u'=', 0, 0), assignment.section(u'=', 1)));
        const QString path = r.writeSet(QStringLiteral("s.json"), {{"rows", set}});
        if (apply)
            r.run.add(std::make_unique<ApplyParametersJob>(*r.window, r.context, path, false));
        else
            r.run.add(std::make_unique<CompareParametersJob>(*r.window, r.context, path));
        QVERIFY2(r.runToEnd() == exitCode, r.said().constData());
        // Only the first line of stdout is compared, as lines about single rows may follow. The
        // replace changes this row's own copy of the text and does nothing where {set} does not
        // occur.
        QVERIFY2(r.out.value(0) == line.replace(QLatin1String("{set}"), path), r.said().constData());
        // Read from the simulator itself, so the write is proved apart from the job's own count.
        // 150 has an exact float form, so no tolerance is needed.
        if (apply)
            QCOMPARE(r.bmc().pack[0], 150.0f);
    }

    void aSiteThatCannotBeReachedIsNotASiteThatDiffers()
    {
        // 3 for "not reached", whichever way; a reached site whose rows differ stays 1.
        {
            // No simulator is started in this block. Each block has its own Rig, which is gone
            // before the next one begins.
            Rig r;
            const quint16 port = closedPort();
            r.pointAt(port);
            const QString path = r.writeSet(QStringLiteral("b.json"), {{"rows", QJsonArray{row(kCharge, QStringLiteral("3565"))}}});
            r.run.add(std::make_unique<CompareParametersJob>(*r.window, r.context, path));
            QCOMPARE(r.runToEnd(), CompareParametersJob::kUnreachable);
            // The whole of stderr is compared, so the reason must be given once and nothing else
            // may be said, such as that reading began.
            QCOMPARE(r.err, QStringList{QStringLiteral("bmsdesk: --compare-parameters: not logged in: connection refused by 127.0.0.1:%1").arg(port)});
            QVERIFY(r.out.isEmpty());
        }
        {
            // the link goes down while the rows are read: what was not read tells nothing
            Rig r;
            QVERIFY(r.startSimulator());
            // The stop is put off by 300 ms so that it happens from the event loop with reading
            // under way, not inside the output callback. With the server as the timer's context,
            // the call is dropped if the server is destroyed first.
            r.heard = [&r](const QString& line) {
                if (line.endsWith(QLatin1String("reading the parameters")))
                    QTimer::singleShot(300, &r.server, &sim::SimServer::stop);
            };
            // The value matches what the device holds, so a comparison that finished would give 0,
            // and an unread row taken for a different one would give 1. Only noticing the lost
            // link gives kUnreachable.
            const QString path = r.writeSet(QStringLiteral("b.json"), {{"rows", QJsonArray{row(kCharge, QString::number(r.bmc().cellRun[0]))}}});
            r.run.add(std::make_unique<CompareParametersJob>(*r.window, r.context, path));
            QCOMPARE(r.runToEnd(), CompareParametersJob::kUnreachable);
            // How many rows were read before the stop depends on timing, so the two counts are
            // matched as any digits while the rest of the line is fixed.
            QVERIFY2(!r.err.filter(QRegularExpression(QStringLiteral("^bmsdesk: --compare-parameters: the link went down while reading: "
                                                                     "\\d+ of \\d+ rows not read$")))
                          .isEmpty(),
                     r.said().constData());
            QVERIFY2(r.out.isEmpty(), r.said().constData());
        }
        {
            // the apply job keeps 1 for a login that fails
            Rig r;
            r.pointAt(closedPort());
            const QString path = r.writeSet(QStringLiteral("s.json"), {{"rows", QJsonArray{row(kCharge, QStringLiteral("3565"))}}});
            r.run.add(std::make_unique<ApplyParametersJob>(*r.window, r.context, path, false));
            QCOMPARE(r.runToEnd(), 1);
        }
    }

    // bmsdesk itself: the exit code and its lines, each run bounded.
    void theProgram_data()
    {
        QTest::addColumn<QString>("args");       // {set}: the set's path
        QTest::addColumn<int>("unknownRows");    // rows of the set no window has, after two known ones
        QTest::addColumn<QString>("device");     // whose the set is
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");       // a line of stdout or stderr is this one
        // The total includes the two known rows placed first: 2 + 3000 = 3002. Those two are still
        // written and verified.
        QTest::newRow("3000 unknown rows") << "--demo --apply-parameters {set}" << 3000 << "" << 1
                                           << "bmsdesk: 3002 rows: 2 written, 2 verified, 0 mismatched, 0 refused, 3000 unknown, 0 unanswered";
        QTest::newRow("another site's set compared")
            << "--demo --compare-parameters {set}" << 0 << "123456789" << 2
            << "bmsdesk: --compare-parameters: {set}: the set is of device 123456789, firmware 99999999; connected: device "
               "100000000, firmware {firmware} (--any-device compares it anyway)";
        // With --any-device the comparison goes ahead and exit code 1 now means a real difference:
        // the demo holds neither 3001 nor 2001, hence 2 of 2.
        QTest::newRow("another site's set compared anyway")
            << "--demo --compare-parameters {set} --any-device" << 0 << "123456789" << 1
            << "bmsdesk: 2 of 2 rows differ from {set}";
    }
    void theProgram()
    {
        QFETCH(QString, args);
        QFETCH(int, unknownRows);
        QFETCH(QString, device);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        QTemporaryDir dir;
        // values the demo's BMS takes and does not hold from the start
        QJsonArray rows{row(kCharge, QStringLiteral("3001")), row(kDischarge, QStringLiteral("2001"))};
        for (int i = 0; i < unknownRows; ++i)
            rows.append(row(unknownName(i), QStringLiteral("1")));
        QJsonObject set{{"rows", rows}};
        // Without a device in the table neither key is written, so the set names no owner at all.
        if (!device.isEmpty()) {
            set["device"] = device;
            set["firmware"] = QStringLiteral("99999999");
        }
        const QString path = dir.filePath(QStringLiteral("set.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(set).toJson()) > 0);
        // Closing flushes the file; the other process must find the complete set when it opens the
        // path.
        f.close();
        args.replace(QLatin1String("{set}"), path);
        // The placeholders are filled here because the path exists only at run time and the
        // firmware number should follow the simulator's model.
        line.replace(QLatin1String("{set}"), path).replace(QLatin1String("{firmware}"), firmware());
        QProcess p;
        QProcessEnvironment env = bms::test::isolatedEnvironment(dir.path());
        p.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        p.start(QStringLiteral(BMSDESK_PATH), args.split(u' '));
        // 3000 rows at the pace of a row that is asked would take three minutes
        QVERIFY2(p.waitForFinished(60000), "bmsdesk did not end by itself");
        const QString said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        // Checked before the exit code, which QProcess defines only for a process that ended
        // normally and did not crash.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == exitCode, qPrintable(said));
        // The text is split so that a whole line must match, on either stream; a longer line that
        // merely contains the expected text does not count.
        QVERIFY2(said.split(u'\n').contains(line), qPrintable(said));
        if (unknownRows > 0) {
            // At 60 ms a row, 3002 rows would need about 180 s. The limit of 30 s covers the
            // program's start, login and two writes, and is stricter than the 60 s wait above,
            // which only catches a hang.
            QVERIFY2(clock.elapsed() < 30000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
            QVERIFY2(said.contains(QStringLiteral("  and %1 more rows the BMS window does not have").arg(unknownRows - ApplyParametersJob::kUnknownNamed)),
                     qPrintable(said));
        }
    }
};

// Because the class with Q_OBJECT is declared in a .cpp file, the moc output has to be included
// here, after the class, or its meta-object code would be missing at link time.
QTEST_MAIN(TstParameterJobs)
#include "tst_parameterjobs.moc"
