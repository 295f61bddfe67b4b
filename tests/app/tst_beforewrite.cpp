// What a write of many rows leaves in the history and how it is undone, against the simulated
// installation: each writer (--apply-parameters, a procedure's apply-parameters step, the
// parameter-set dialog, a chemistry preset) keeps the rows it changes as a "before write"
// snapshot, read just before it, under the id its changes carry; a read that gets no value for a
// row writes nothing (the batch says why and exits 1, the dialog asks first); the History window
// writes a snapshot back after a confirm and not on "no". Through bmsdesk itself: two acceptance
// runs keep a before for every change, and a snapshot exported with --export-snapshot and applied
// with --apply-parameters restores the set the device had.
#include "applyparametersjob.h"
#include "allwindows.h"
#include "batchrun.h"
#include "bmcparameters.h"
#include "bmsmodule.h"
#include "bmsdebugwindow.h"
#include "desktophistory.h"
#include "historyfile.h"
#include "historywindow.h"
#include "isolatedenvironment.h"
#include "parametersetdialog.h"
#include "shellfixture.h"
#include "simserver.h"
#include "windowresolver.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace bms;

namespace {

const QString kCharge = QStringLiteral("充电终止电压设定编辑框");
const QString kDischarge = QStringLiteral("放电终止电压设定编辑框");
// The cell-voltage rows' read request and its answer (the simulator's numbering).
const QByteArray kCellRunWrite = "09A00182";
const QByteArray kCellRunAnswer = "09A10181";

// A gateway between the tool and the simulator: it passes every line on, keeps the lines the
// tool sent, and holds back the simulator's lines on one CAN identifier while `deafTo` is set
// (a row that does not answer its read).
class Relay : public QObject {
public:
    explicit Relay(quint16 target) : m_target(target)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* tool = m_server.nextPendingConnection()) {
                auto* sim = new QTcpSocket(tool);
                sim->connectToHost(QHostAddress::LocalHost, m_target);
                auto toolBuffer = std::make_shared<QByteArray>();
                auto simBuffer = std::make_shared<QByteArray>();
                connect(tool, &QTcpSocket::readyRead, this, [this, tool, sim, toolBuffer] {
                    const QByteArray bytes = tool->readAll();
                    sim->write(bytes);
                    *toolBuffer += bytes;
                    for (qsizetype end; (end = toolBuffer->indexOf('\n')) >= 0; toolBuffer->remove(0, end + 1))
                        sent << QString::fromLatin1(toolBuffer->left(end).trimmed());
                });
                connect(sim, &QTcpSocket::readyRead, this, [this, tool, sim, simBuffer] {
                    *simBuffer += sim->readAll();
                    for (qsizetype end; (end = simBuffer->indexOf('\n')) >= 0; simBuffer->remove(0, end + 1)) {
                        const QByteArray line = simBuffer->left(end + 1);
                        if (deafTo.isEmpty() || !line.contains(deafTo))
                            tool->write(line);
                    }
                });
                connect(tool, &QTcpSocket::disconnected, tool, &QObject::deleteLater);
                connect(sim, &QTcpSocket::disconnected, tool, &QTcpSocket::disconnectFromHost);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

    QStringList sent;     // every line the tool sent, without its end
    QByteArray deafTo;    // held back: the simulator's lines with this identifier

private:
    QTcpServer m_server;
    quint16 m_target;
};

struct Rig : bms::test::ShellFixture {
    sim::SimServer server;
    std::unique_ptr<Relay> relay;
    std::unique_ptr<DesktopHistory> history;
    QString historyPath;

    Rig()
    {
        registerAllWindows(catalog);
        create();
        historyPath = dir.filePath(QStringLiteral("h.sqlite"));
        history = std::make_unique<DesktopHistory>(historyPath, context, window->session(), true);
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        o.seed = 5;
        if (server.start(o)) {
            relay = std::make_unique<Relay>(server.port());
            pointAt(relay->port(), o.password);
        }
    }
    ~Rig() { history.reset(); }
    bool logIn()
    {
        if (!relay)
            return false;
        window->onStartStop();
        return QTest::qWaitFor([&] { return link.loggedIn(); }, 8000);
    }
    sim::BmcParameters& bmc() { return *sim::bmcParameters(server.installation().bmsModule()); }
    QString writeSet(const QString& name, const QJsonArray& rows)
    {
        writeFile(name, QJsonDocument(QJsonObject{{"rows", rows}}).toJson());
        return dir.filePath(name);
    }
    BmsDebugWindow* bms() { return qobject_cast<BmsDebugWindow*>(window->openWindow(QStringLiteral("bms"))); }
    // What the history file holds once everything queued is in it.
    QStringList rows(const QString& sql)
    {
        if (!history->store() || !history->store()->commit())
            return {QStringLiteral("the history was not committed")};
        HistoryFile f(historyPath);
        return f.rows(sql);
    }
    // Lines the tool sent that write the cell-voltage rows.
    qsizetype cellRunWrites() const
    {
        return std::count_if(relay->sent.begin(), relay->sent.end(),
                             [](const QString& l) { return l.contains(QLatin1String(kCellRunWrite), Qt::CaseInsensitive); });
    }
};

QJsonObject row(const QString& object, const QString& value) { return {{"object", object}, {"value", value}}; }

enum class Writer { Batch, ProcedureStep, Dialog, Preset };

// Runs `writer` on the set at `path` (a preset for Preset); true once it has ended. A dialog
// answers its question with what the rig's boxes answer.
bool runWriter(Rig& r, Writer writer, const QString& path, int* exitCode = nullptr, QString* said = nullptr)
{
    switch (writer) {
    case Writer::Batch: {
        QStringList lines;
        BatchRun run{BatchOutput{[&](const QString& l) { lines << l; }, [&](const QString& l) { lines << l; }}};
        run.add(std::make_unique<ApplyParametersJob>(*r.window, r.context, path, false));
        if (!run.prepare())
            return false;
        run.takeBoxes(r.context);
        QSignalSpy finished(&run, &BatchRun::finished);
        run.start();
        if (!r.logIn() || !finished.wait(30000))
            return false;
        if (exitCode)
            *exitCode = finished.first().first().toInt();
        if (said)
            *said = lines.join(u'\n');
        return true;
    }
    case Writer::ProcedureStep: {
        if (!r.logIn())
            return false;
        WindowResolver resolver(*r.window, r.context);
        std::optional<bool> passed;
        resolver.applyParameters(path, [&](bool ok, const RunText& text) {
            passed = ok;
            if (said)
                *said = text.en;
        });
        if (!QTest::qWaitFor([&] { return passed.has_value(); }, 30000))
            return false;
        if (exitCode)
            *exitCode = *passed ? 0 : 1;
        return true;
    }
    case Writer::Dialog:
    case Writer::Preset: {
        if (!r.logIn())
            return false;
        BmsDebugWindow* bms = r.bms();
        if (!bms)
            return false;
        if (writer == Writer::Dialog)
            bms->openParameterSet(path);
        else
            bms->findChild<QPushButton*>(QStringLiteral("磷酸铁锂按钮"))->click();
        QPointer<ParameterSetDialog> dialog = bms->findChild<ParameterSetDialog*>(QStringLiteral("参数集对话框"));
        if (!dialog)
            return false;
        QSignalSpy asked(&r.context, &AppContext::messageShown);
        dialog->writeSelected();
        // Write is given back once the rows are written, or once the question was answered no
        auto* write = dialog->findChild<QPushButton*>(QStringLiteral("写入选中项按钮"));
        const bool ended = QTest::qWaitFor([&] { return !dialog->writing() && write->isEnabled(); }, 30000);
        if (exitCode)
            *exitCode = asked.isEmpty() ? 0 : 1;
        if (said && !asked.isEmpty())
            *said = asked.last().at(1).toString();
        dialog->close();
        return ended;
    }
    }
    return false;
}

} // namespace

class TstBeforeWrite : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachWriterKeepsTheRowsItChanges_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QString>("source");   // how the snapshot names the write
        QTest::newRow("--apply-parameters") << Writer::Batch << "--apply-parameters ";
        QTest::newRow("a procedure's step") << Writer::ProcedureStep << "procedure apply-parameters ";
        QTest::newRow("the parameter-set dialog") << Writer::Dialog << "parameter set ";
        QTest::newRow("a chemistry preset") << Writer::Preset << "chemistry preset LiFePO4 3.2 V|";
    }
    void eachWriterKeepsTheRowsItChanges()
    {
        QFETCH(Writer, writer);
        QFETCH(QString, source);
        Rig r;
        const QString before = QString::number(r.bmc().cellRun[0]);
        const QString path = r.writeSet(QStringLiteral("s.json"), {row(kCharge, QStringLiteral("3001")), row(kDischarge, QStringLiteral("2001"))});
        int exitCode = -1;
        QVERIFY(runWriter(r, writer, path, &exitCode));
        QCOMPARE(exitCode, 0);
        QVERIFY(r.bmc().cellRun[0] != before.toUInt());   // written
        QVERIFY(r.cellRunWrites() > 0);                     // and the relay saw it go out
        // one backup, before the write, of the rows written; named after the write
        const QStringList snapshots = r.rows(QStringLiteral("SELECT source, row_count, write_id IS NOT NULL FROM snapshots WHERE kind = 'before write'"));
        QCOMPARE(snapshots.size(), 1);
        QVERIFY2(snapshots.first().startsWith(source), qPrintable(snapshots.first()));
        QVERIFY2(snapshots.first().endsWith(QStringLiteral("|1")), qPrintable(snapshots.first()));
        // the device's value before, as it gave it
        QCOMPARE(r.rows(QStringLiteral("SELECT r.value FROM snapshots s JOIN snapshot_rows r ON r.snapshot_id = s.id"
                                       " WHERE s.kind = 'before write' AND r.object = '%1'").arg(kCharge)),
                 QStringList{before});
        // every row the write changed carries its id, and the value before it is the backup's
        const QStringList changes = r.rows(QStringLiteral(
            "SELECT count(*), sum(p.before_read), sum(p.before = r.value), sum(p.before_age_ms >= 0),"
            " (SELECT row_count FROM snapshots WHERE kind = 'before write')"
            " FROM parameter_changes p JOIN snapshots s ON s.write_id = p.write_id"
            " JOIN snapshot_rows r ON r.snapshot_id = s.id AND r.object = p.object"));
        const QStringList counts = changes.value(0).split(u'|');
        QVERIFY2(counts.size() == 5 && counts[0].toInt() >= 2 && counts.mid(1).count(counts[0]) == 4, qPrintable(changes.join(u'\n')));
        QCOMPARE(r.rows(QStringLiteral("SELECT count(*) FROM parameter_changes WHERE write_id IS NULL AND object IN"
                                       " (SELECT object FROM snapshot_rows)")),
                 QStringList{QStringLiteral("0")});
    }

    // A row that gives no value to the read before the write: nothing is written. A batch says
    // why and exits 1; a dialog asks, and writes (without the backup) only on yes.
    void aBackupThatCannotBeReadStopsTheWrite_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<bool>("answer");     // to the dialog's question
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("reason");
        QTest::newRow("--apply-parameters") << Writer::Batch << false << false
                                            << "nothing written: the rows could not be read before the write: 1 of 2 gave no value (";
        QTest::newRow("a procedure's step") << Writer::ProcedureStep << false << false
                                            << "nothing written: the rows could not be read before the write: 1 of 2 gave no value (";
        QTest::newRow("the dialog, answered no") << Writer::Dialog << false << false << "Before writing, the rows could not be read";
        QTest::newRow("the dialog, answered yes") << Writer::Dialog << true << true << "Before writing, the rows could not be read";
    }
    void aBackupThatCannotBeReadStopsTheWrite()
    {
        QFETCH(Writer, writer);
        QFETCH(bool, answer);
        QFETCH(bool, written);
        QFETCH(QString, reason);
        Rig r;
        r.context.setModalBoxesSuppressed(true, answer);
        r.context.setLanguage(UiLanguage::English);
        const quint16 charge = r.bmc().cellRun[0];
        const float capacity = r.bmc().pack[0];
        const QString path = r.writeSet(QStringLiteral("s.json"), {row(kCharge, QStringLiteral("3001")),
                                                                  row(QStringLiteral("修改额定容量编辑框"), QStringLiteral("150"))});
        r.relay->deafTo = kCellRunAnswer;   // the cell-voltage rows do not answer
        QSignalSpy errors(&r.context, &AppContext::errorRaised);
        int exitCode = -1;
        QString said;
        QVERIFY(runWriter(r, writer, path, &exitCode, &said));
        QCOMPARE(exitCode, 1);
        QVERIFY2(said.contains(reason), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Stop charge voltage")) || said.contains(QStringLiteral("充电终止电压")), qPrintable(said));
        r.relay->deafTo.clear();
        if (written) {
            QTRY_COMPARE_WITH_TIMEOUT(r.bmc().cellRun[0], quint16(3001), 10000);
            QCOMPARE(r.rows(QStringLiteral("SELECT count(*) FROM snapshots WHERE kind = 'before write'")), QStringList{QStringLiteral("0")});
            return;
        }
        // nothing on the wire after the read, nothing changed
        QCOMPARE(r.cellRunWrites(), 0);
        QCOMPARE(r.bmc().cellRun[0], charge);
        QCOMPARE(r.bmc().pack[0], capacity);
        QCOMPARE(r.rows(QStringLiteral("SELECT count(*) FROM parameter_changes")), QStringList{QStringLiteral("0")});
        if (writer == Writer::Dialog)
            QVERIFY(!errors.isEmpty());   // the notice says it was not written
    }

    // The History window's "Write this snapshot back…": the backup of a write, beside the device
    // now; on yes the rows that differ go back through the verified writer, on no nothing.
    void theHistoryWindowWritesASnapshotBack_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void theHistoryWindowWritesASnapshotBack()
    {
        QFETCH(bool, answer);
        Rig r;
        r.context.setLanguage(UiLanguage::English);
        const quint16 charge = r.bmc().cellRun[0];
        const quint16 discharge = r.bmc().cellRun[5];
        const QString path = r.writeSet(QStringLiteral("s.json"), {row(kCharge, QStringLiteral("3001")), row(kDischarge, QStringLiteral("2001"))});
        int exitCode = -1;
        QVERIFY(runWriter(r, Writer::Dialog, path, &exitCode));
        QCOMPARE(exitCode, 0);
        QCOMPARE(r.bmc().cellRun[0], quint16(3001));
        const QString snapshot = r.rows(QStringLiteral("SELECT id FROM snapshots WHERE kind = 'before write'")).value(0);
        QVERIFY(!snapshot.isEmpty());
        const QString changesBefore = r.rows(QStringLiteral("SELECT count(*) FROM parameter_changes")).value(0);

        auto* history = qobject_cast<HistoryWindow*>(r.window->openWindow(QStringLiteral("history")));
        QVERIFY(history);
        auto* left = history->findChild<QComboBox*>(QStringLiteral("左侧选择组合框"));
        QTRY_VERIFY(left->findData(snapshot.toLongLong()) >= 0);
        left->setCurrentIndex(left->findData(snapshot.toLongLong()));
        QVERIFY2(left->currentText().startsWith(QStringLiteral("#%1 ").arg(snapshot)) && left->currentText().contains(QStringLiteral("before write")),
                 qPrintable(left->currentText()));
        r.context.setModalBoxesSuppressed(true, answer);
        QSignalSpy asked(&r.context, &AppContext::messageShown);
        QSignalSpy writtenBack(history, &HistoryWindow::writtenBack);
        history->findChild<QPushButton*>(QStringLiteral("写回快照按钮"))->click();
        QVERIFY(asked.wait(15000));
        // the rows that differ, as the device has them now and as the snapshot has them
        const QString question = asked.first().at(1).toString();
        QVERIFY2(question.contains(QStringLiteral("Write the 2 rows that differ from snapshot #%1").arg(snapshot)), qPrintable(question));
        QVERIFY2(question.contains(QStringLiteral("3001 → %1").arg(charge)) && question.contains(QStringLiteral("2001 → %1").arg(discharge)),
                 qPrintable(question));
        if (!answer) {
            // nothing written: no request left after the question, the device and the history as they were
            const qsizetype writes = r.cellRunWrites();
            QVERIFY(!writtenBack.wait(2000));
            QCOMPARE(r.cellRunWrites(), writes);
            QCOMPARE(r.bmc().cellRun[0], quint16(3001));
            QCOMPARE(r.rows(QStringLiteral("SELECT count(*) FROM parameter_changes")).value(0), changesBefore);
            return;
        }
        QVERIFY(writtenBack.wait(30000));
        QVERIFY2(writtenBack.first().at(0).toBool(), qPrintable(writtenBack.first().at(1).toString()));
        QCOMPARE(r.bmc().cellRun[0], charge);
        QCOMPARE(r.bmc().cellRun[5], discharge);
        // the write-back is a write of many rows too: its own backup holds what it replaced
        QCOMPARE(r.rows(QStringLiteral("SELECT r.value FROM snapshots s JOIN snapshot_rows r ON r.snapshot_id = s.id"
                                       " WHERE s.source = 'history snapshot %1 written back' AND r.object = '%2'")
                            .arg(snapshot, kCharge)),
                 QStringList{QStringLiteral("3001")});
    }

    // Two acceptance runs on the demo: every change has the value the row held before it (the
    // backup of its write read it), the second run's before is what the first one wrote.
    void everyChangeOfTwoAcceptanceRunsHasItsBefore()
    {
        QTemporaryDir dir;
        const QString history = dir.filePath(QStringLiteral("h.sqlite"));
        for (int run = 0; run < 2; ++run) {
            const Ran ran = bmsdesk(dir, {QStringLiteral("--demo"), QStringLiteral("--history"), history, QStringLiteral("--procedure"),
                                          QStringLiteral(BMSDESK_PROCEDURES_DIR "/bms-site-acceptance.json"), QStringLiteral("--answers"),
                                          QStringLiteral(BMSDESK_PROCEDURES_DIR "/answers-all-yes.json"),
                                          QStringLiteral("--operator"), QStringLiteral("Wang")});
            QVERIFY2(ran.exitCode == 0, qPrintable(ran.said));
        }
        HistoryFile f(history);
        // the changes of the procedure's write of many rows (its HV presses are changes of their own,
        // the code they sent with no before)
        const QStringList counts =
            f.rows(QStringLiteral("SELECT count(*), count(before), sum(before_read) FROM parameter_changes WHERE write_id IS NOT NULL"));
        QVERIFY2(counts.size() == 1 && counts.first().split(u'|').count(counts.first().section(u'|', 0, 0)) == 3
                     && counts.first().section(u'|', 0, 0).toInt() > 0,
                 qPrintable(counts.join(u'\n')));
        // and over every change: a before exactly where the device had given the row a value
        QCOMPARE(f.rows(QStringLiteral("SELECT count(before) = sum(before_read) FROM parameter_changes")), QStringList{QStringLiteral("1")});
        // each run's write has its backup; a change's before is the backup's value of its row
        QCOMPARE(f.rows(QStringLiteral("SELECT count(*) FROM snapshots WHERE kind = 'before write' AND write_id IS NOT NULL")),
                 QStringList{QStringLiteral("2")});
        QCOMPARE(f.rows(QStringLiteral("SELECT count(*) FROM parameter_changes p JOIN snapshots s ON s.write_id = p.write_id"
                                       " JOIN snapshot_rows r ON r.snapshot_id = s.id AND r.object = p.object WHERE p.before = r.value")),
                 QStringList{counts.first().section(u'|', 0, 0)});
        QCOMPARE(f.rows(QStringLiteral("SELECT count(*) FROM parameter_changes WHERE write_id IS NOT NULL"
                                       " AND (before IN ('*', '') OR before_age_ms IS NULL)")),
                 QStringList{QStringLiteral("0")});
        QCOMPARE(f.rows(QStringLiteral("SELECT DISTINCT object FROM parameter_changes WHERE write_id IS NULL")),
                 QStringList{QStringLiteral("高压控制确认码输入框")});
    }

    // Undo headless: a set applied over the device's own, its backup exported and applied again,
    // and the device compares equal to the set it had.
    void anExportedBackupRestoresTheDevice()
    {
        QTemporaryDir dir;
        sim::SimServer server;
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        QVERIFY(server.start(o));
        // the connection: a direct network link to the simulator
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("settings")));
        QFile connection(dir.filePath(QStringLiteral("settings/bms_user.txt")));
        const QByteArray text = "127.0.0.1," + QByteArray::number(server.port()) + "," + o.password.toLatin1() + ",100000000,0,0,1,1,";
        QVERIFY(connection.open(QIODevice::WriteOnly) && connection.write(text) == text.size());
        connection.close();
        const QString history = dir.filePath(QStringLiteral("h.sqlite"));
        const QStringList session{QStringLiteral("--settings-dir"), dir.filePath(QStringLiteral("settings")), QStringLiteral("--connect"),
                                  QStringLiteral("--history"), history};
        const QString original = dir.filePath(QStringLiteral("original.json"));
        Ran ran = bmsdesk(dir, session + QStringList{QStringLiteral("--save-parameters"), original});
        QVERIFY2(ran.exitCode == 0, qPrintable(ran.said));
        // three rows changed
        QFile changed(dir.filePath(QStringLiteral("changed.json")));
        const QJsonArray rows{row(kCharge, QStringLiteral("3001")), row(kDischarge, QStringLiteral("2001")),
                              row(QStringLiteral("修改额定容量编辑框"), QStringLiteral("150.000"))};
        QVERIFY(changed.open(QIODevice::WriteOnly) && changed.write(QJsonDocument(QJsonObject{{"rows", rows}}).toJson()) > 0);
        changed.close();
        ran = bmsdesk(dir, session + QStringList{QStringLiteral("--apply-parameters"), changed.fileName()});
        QVERIFY2(ran.exitCode == 0, qPrintable(ran.said));
        ran = bmsdesk(dir, session + QStringList{QStringLiteral("--compare-parameters"), original});
        QVERIFY2(ran.exitCode == 1 && ran.said.contains(QStringLiteral("3 of ")), qPrintable(ran.said));

        QString id;
        {
            HistoryFile f(history);
            id = f.rows(QStringLiteral("SELECT id FROM snapshots WHERE kind = 'before write'")).join(u',');
        }
        QVERIFY2(!id.isEmpty() && !id.contains(u','), qPrintable(id));
        const QString backup = dir.filePath(QStringLiteral("backup.json"));
        ran = bmsdesk(dir, {QStringLiteral("--history"), history, QStringLiteral("--export-snapshot"), id, backup});
        QVERIFY2(ran.exitCode == 0 && ran.said.contains(QStringLiteral("snapshot %1: 3 rows written to %2").arg(id, backup)),
                 qPrintable(ran.said));
        ran = bmsdesk(dir, session + QStringList{QStringLiteral("--apply-parameters"), backup});
        QVERIFY2(ran.exitCode == 0 && ran.said.contains(QStringLiteral("3 rows: 3 written, 3 verified")), qPrintable(ran.said));
        ran = bmsdesk(dir, session + QStringList{QStringLiteral("--compare-parameters"), original});
        QVERIFY2(ran.exitCode == 0, qPrintable(ran.said));
        // a snapshot the history does not have
        ran = bmsdesk(dir, {QStringLiteral("--history"), history, QStringLiteral("--export-snapshot"), QStringLiteral("999"), backup});
        QVERIFY2(ran.exitCode == 2 && ran.said.contains(QStringLiteral("has no snapshot 999")), qPrintable(ran.said));
    }

private:
    struct Ran {
        int exitCode = -1;
        QString said;
    };
    // bmsdesk with `args`, its event loop and this one's (the simulator) running meanwhile.
    static Ran bmsdesk(const QTemporaryDir& dir, const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(bms::test::isolatedEnvironment(dir.path()));
        QSignalSpy finished(&p, &QProcess::finished);
        p.start(QStringLiteral(BMSDESK_PATH), args);
        if (!finished.wait(60000)) {
            p.kill();
            p.waitForFinished(5000);
            return {-1, QStringLiteral("bmsdesk did not end by itself: ") + args.join(u' ')};
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    }
};

QTEST_MAIN(TstBeforeWrite)
#include "tst_beforewrite.moc"
