// The program itself and how its history ends: a run ended by SIGTERM keeps its session's end and
// its last events like a window that is closed; a run killed the moment it printed a verified
// write still has the change; a --history file that is not SQLite is refused and left as it is.
#include "historyfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Each test starts the bmsdesk executable in a fresh temporary directory, lets it end in a
// different way and then judges what is left on disk, through HistoryFile queries or the raw
// bytes. init() has to make the directory first, because path() and start() build on it.
class TestHistoryEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function and again for each data row. Replacing the
    // pointer deletes the previous directory, so the SIGINT run can't find the history that the
    // SIGTERM run left.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void aSignalEndsTheRunAsClosingTheWindowDoes_data();
    void aSignalEndsTheRunAsClosingTheWindowDoes();
    void aKillRightAfterTheVerifiedSummaryKeepsTheChange();
    void aNamedFileThatIsNoHistoryIsRefusedAsItIs();

private:
    QString path(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    // Needs no display, and keeps the child's home, configuration and data inside the test's
    // directory. It returns without waiting, so the caller has to wait for the process before it
    // relies on any result.
    void start(QProcess& p, const QStringList& args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), m_dir->path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(BMSDESK_PATH), args);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHistoryEnd::aSignalEndsTheRunAsClosingTheWindowDoes_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestHistoryEnd::aSignalEndsTheRunAsClosingTheWindowDoes()
{
    QFETCH(int, signal);
    const QString history = path("h.sqlite");
    const QString recording = path("r.rec");
    QProcess p;
    start(p, {QStringLiteral("--demo"), QStringLiteral("--demo-fault"), QStringLiteral("cell-v"), QStringLiteral("--history"), history,
              QStringLiteral("--record"), recording});
    QVERIFY(p.waitForStarted(10000));
    // Mid-run: the fault's edge is in the file.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(history) && [&] {
        // Runs only once the file exists, because && stops before it otherwise. Each poll opens
        // the file anew, and a count other than exactly 1 is tried again until the 30 seconds are
        // over.
        HistoryFile f(history, QStringLiteral("poll"));
        return f.value(QStringLiteral("SELECT count(*) FROM events WHERE kind = 'fault'")) == u"1";
    }(), 30000);
    ::kill(pid_t(p.processId()), signal);
    QVERIFY2(p.waitForFinished(15000), "bmsdesk did not end on the signal");
    // A process that the signal itself ended would be reported as CrashExit; NormalExit shows that
    // the program caught the signal and left through its own exit.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // For example 143 for SIGTERM (15), 130 for SIGINT (2) and 129 for SIGHUP (1).
    QCOMPARE(p.exitCode(), 128 + signal);
    HistoryFile f(history);
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM sessions WHERE end_us IS NOT NULL")), QStringLiteral("1"));
    // The recording's end is its last event, and the recording has its last lines whole.
    QCOMPARE(f.value(QStringLiteral("SELECT kind FROM events ORDER BY id DESC LIMIT 1")), QStringLiteral("recording stopped"));
    QFile rec(recording);
    QVERIFY(rec.open(QIODevice::ReadOnly));
    const QByteArray lines = rec.readAll();
    // More than ten newlines rule out a nearly empty recording, and a newline as the last byte
    // shows that the final line was not cut off.
    QVERIFY(lines.count('\n') > 10);
    QVERIFY(lines.endsWith('\n'));
    QVERIFY(QDir(m_dir->path()).entryList({QStringLiteral("h.sqlite-open-*")}, QDir::Files).isEmpty());
}

void TestHistoryEnd::aKillRightAfterTheVerifiedSummaryKeepsTheChange()
{
    const QString history = path("h.sqlite");
    const QString set = path("s.json");
    {
        QFile f(set);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"rows", QJsonArray{QJsonObject{{"object", "放电终止电压设定编辑框"}, {"value", "2850"}}}}})
                    .toJson());
    }
    QProcess p;
    start(p, {QStringLiteral("--demo"), QStringLiteral("--history"), history, QStringLiteral("--apply-parameters"), set});
    QByteArray out;
    // SIGKILL the moment the summary is read, before the run closes anything.
    connect(&p, &QProcess::readyReadStandardOutput, &p, [&] {
        // Output may arrive in pieces that split the summary, so it is gathered and the whole of
        // it is searched each time.
        out += p.readAllStandardOutput();
        if (out.contains("1 verified"))
            ::kill(pid_t(p.processId()), SIGKILL);
    });
    // The wait also delivers the output signal, so the lambda above, and with it the kill, runs
    // inside this call.
    QVERIFY2(p.waitForFinished(60000), "bmsdesk did not end");
    QVERIFY2(out.contains("1 written, 1 verified"), out.constData());
    // CrashExit proves that SIGKILL ended the run; had the program finished first, the row below
    // would say nothing about a sudden end.
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    HistoryFile f(history);
    // One string per row with its columns joined by a bar: the object, the 2850 from the set, the
    // answer, and 1 for verified.
    QCOMPARE(f.rows(QStringLiteral("SELECT object, sent, answer, verified FROM parameter_changes")),
             QStringList{QStringLiteral("放电终止电压设定编辑框|2850|Done|1")});
}

void TestHistoryEnd::aNamedFileThatIsNoHistoryIsRefusedAsItIs()
{
    const QString notes = path("notes.txt");
    // Fifty lines of 28 bytes make 1400 bytes of plain text, so the file is neither empty nor tiny
    // when it is refused.
    const QByteArray text = QByteArray("cabinet 3: fuse F2 replaced\n").repeated(50);
    {
        QFile f(notes);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QProcess p;
    start(p, {QStringLiteral("--history"), notes, QStringLiteral("--exit-when-shown")});
    QVERIFY2(p.waitForFinished(30000), "bmsdesk did not end by itself");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 2);
    QVERIFY2(err.contains(QStringLiteral("bmsdesk: --history: %1 is not a history").arg(notes)), qPrintable(err));
    QFile same(notes);
    QVERIFY(same.open(QIODevice::ReadOnly));
    // Compares digests of the bytes now on disk with those of the text written above, so a single
    // changed, added or lost byte fails the test.
    QCOMPARE(QCryptographicHash::hash(same.readAll(), QCryptographicHash::Sha256),
             QCryptographicHash::hash(text, QCryptographicHash::Sha256));
    // The notes must also be the only file in the directory, so the refused run may not leave a
    // journal or a copy next to them. Subdirectories are not listed by this filter.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
}

QTEST_GUILESS_MAIN(TestHistoryEnd)
#include "tst_historyend.moc"
