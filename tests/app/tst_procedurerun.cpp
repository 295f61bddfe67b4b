// bmsdesk --procedure against its own demo installation: the shipped procedures pass on a healthy
// one and fail at the right step on each injected fault; the exit codes; the result and its check
// with --verify-result. The runs go side by side, each a process of its own.
#include "isolatedenvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString kProcedures = QStringLiteral(BMSDESK_PROCEDURES_DIR);

struct Run {
    QString name;
    QStringList args;
    int exitCode;
    QString failedStep;   // the step whose line says failed or needs-operator; empty: none
    QString failedStatus;
    std::unique_ptr<QProcess> process = {};
};

std::unique_ptr<QProcess> bmsdesk(const QStringList& args, const QString& home)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = bms::test::isolatedEnvironment(home);
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(BMSDESK_PATH), args);
    return p;
}

// The stdout lines "id<TAB>status<TAB>value<TAB>limit<TAB>detail", by id.
QHash<QString, QStringList> stepLines(const QByteArray& out)
{
    QHash<QString, QStringList> lines;
    for (const QString& line : QString::fromUtf8(out).split(u'\n')) {
        const QStringList f = line.split(u'\t');
        if (f.size() == 5)
            lines.insert(f[0], f);
    }
    return lines;
}

} // namespace

class TstProcedureRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shippedProceduresAgainstTheDemo()
    {
        QTemporaryDir dir;
        const QString site = kProcedures + QStringLiteral("/bms-site-acceptance.json");
        const QString quick = kProcedures + QStringLiteral("/bms-quick-check.json");
        const QString yes = kProcedures + QStringLiteral("/answers-all-yes.json");
        const QString result = dir.filePath(QStringLiteral("result.json"));
        const QString report = dir.filePath(QStringLiteral("report.json"));
        const QString history = dir.filePath(QStringLiteral("history.sqlite"));
        const QStringList demo{"--demo", "--no-history"};
        std::vector<Run> runs;
        runs.push_back({"healthy", QStringList{"--demo", "--history", history, "--procedure", site, "--answers", yes, "--result", result,
                                                      "--operator", "Li Wei", "--report", report, "--report-delay", "0"}, 0, {}, {}});
        runs.push_back({"weak cell", demo + QStringList{"--demo-weak-cell", "2:5:-80", "--procedure", site, "--answers", yes},
                        1, "cell-spread", "failed"});
        runs.push_back({"insulation fault", demo + QStringList{"--demo-fault", "insul", "--procedure", quick, "--answers", yes},
                        1, "insulation", "failed"});
        runs.push_back({"stuck contactor", demo + QStringList{"--demo-stuck-contactor", "--procedure", site, "--answers", yes},
                        1, "contactor-on", "failed"});
        runs.push_back({"no answers", demo + QStringList{"--procedure", quick}, 1, "looked-over", "needs-operator"});
        for (Run& r : runs)
            r.process = bmsdesk(r.args, dir.path());
        for (Run& r : runs) {
            QVERIFY2(r.process->waitForFinished(120000), qPrintable(r.name));
            const QByteArray out = r.process->readAllStandardOutput();
            const QByteArray err = r.process->readAllStandardError();
            const QString why = r.name + QStringLiteral(":\n") + QString::fromUtf8(out + err);
            QVERIFY2(r.process->exitCode() == r.exitCode, qPrintable(why));
            const QHash<QString, QStringList> lines = stepLines(out);
            bool after = false;   // past the failed step: nothing more ran
            for (const QStringList& f : lines) {
                if (f[0] == r.failedStep)
                    QVERIFY2(f[1] == r.failedStatus, qPrintable(why));
            }
            if (r.failedStep.isEmpty()) {
                QVERIFY2(lines.size() >= 6, qPrintable(why));
                for (const QStringList& f : lines)
                    QVERIFY2(f[1] == u"passed", qPrintable(why));
            } else {
                QVERIFY2(lines.contains(r.failedStep), qPrintable(why));
                // the steps after the failure stay not run, in their order
                for (const QString& line : QString::fromUtf8(out).split(u'\n')) {
                    const QStringList f = line.split(u'\t');
                    if (f.size() != 5)
                        continue;
                    if (after)
                        QVERIFY2(f[1] == u"not-run", qPrintable(why));
                    after = after || f[0] == r.failedStep;
                }
            }
        }

        // the healthy run's result, intact and then edited
        QFile f(result);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        QVERIFY(json.value(QStringLiteral("passed")).toBool());
        QCOMPARE(json.value(QStringLiteral("operator")).toString(), QStringLiteral("Li Wei"));
        QCOMPARE(json.value(QStringLiteral("procedure")).toString(), QStringLiteral("BMS site acceptance"));
        QVERIFY(json.value(QStringLiteral("installation")).toObject().contains(QStringLiteral("firmware")));
        // the report, made after the run, leads its summary with the step table
        QFile rf(report);
        QVERIFY(rf.open(QIODevice::ReadOnly));
        const QJsonObject summary = QJsonDocument::fromJson(rf.readAll()).object().value(QStringLiteral("summary")).toObject();
        QCOMPARE(summary.value(QStringLiteral("parts")).toArray().first().toString(), QStringLiteral("procedure"));
        const QJsonArray rows = summary.value(QStringLiteral("procedure")).toObject().value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), 1 + json.value(QStringLiteral("steps")).toArray().size());
        QCOMPARE(rows.first().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("every step passed"));
        for (const QJsonValue& row : rows) {
            if (row == rows.first())
                continue;
            QVERIFY2(row.toObject().value(QStringLiteral("text")).toString().startsWith(QStringLiteral("passed")),
                     qPrintable(row.toObject().value(QStringLiteral("caption")).toString()));
        }
        // the history keeps the run as its result
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("history"));
            db.setDatabaseName(history);
            QVERIFY(db.open());
            QSqlQuery q(QStringLiteral("SELECT detail FROM events WHERE kind = 'procedure run'"), db);
            QVERIFY(q.next());
            const QJsonObject kept = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
            QCOMPARE(kept.value(QStringLiteral("sha256")), json.value(QStringLiteral("sha256")));
            QVERIFY(!q.next());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("history"));
        const auto verify = [&](const QString& path) {
            auto p = bmsdesk({"--verify-result", path}, dir.path());
            return p->waitForFinished(30000) ? p->exitCode() : -1;
        };
        QCOMPARE(verify(result), 0);
        QJsonObject edited = json;
        edited.insert(QStringLiteral("operator"), QStringLiteral("Someone Else"));
        const QString editedPath = dir.filePath(QStringLiteral("edited.json"));
        QFile e(editedPath);
        QVERIFY(e.open(QIODevice::WriteOnly));
        e.write(QJsonDocument(edited).toJson());
        e.close();
        QCOMPARE(verify(editedPath), 1);
        QCOMPARE(verify(dir.filePath(QStringLiteral("none.json"))), 2);
    }

    // In a Chinese session the step lines and the report's table say the statuses and the run's
    // own verdicts in Chinese; the result keeps its names and English texts.
    void chineseSession()
    {
        QTemporaryDir dir;
        const QString result = dir.filePath(QStringLiteral("result.json"));
        const QString report = dir.filePath(QStringLiteral("report.json"));
        auto p = bmsdesk({"--demo", "--no-history", "--language", "zh", "--demo-weak-cell", "2:5:-80", "--procedure",
                          kProcedures + QStringLiteral("/bms-site-acceptance.json"), "--answers",
                          kProcedures + QStringLiteral("/answers-all-yes.json"), "--result", result, "--report", report,
                          "--report-delay", "0"},
                         dir.path());
        QVERIFY(p->waitForFinished(120000));
        const QByteArray out = p->readAllStandardOutput();
        const QString why = QString::fromUtf8(out + p->readAllStandardError());
        QVERIFY2(p->exitCode() == 1, qPrintable(why));
        const QHash<QString, QStringList> lines = stepLines(out);
        QCOMPARE(lines.value(QStringLiteral("connect")).mid(1, 2), QStringList({"通过", "已登录"}));
        QCOMPARE(lines.value(QStringLiteral("confirm-parameters")).mid(1, 2), QStringList({"通过", "是"}));
        QVERIFY2(lines.value(QStringLiteral("apply-lifepo4")).value(2).contains(u" 行：写入 "), qPrintable(why));
        const QStringList spread = lines.value(QStringLiteral("cell-spread"));
        QVERIFY2(spread.size() == 5 && spread[1] == u"失败" && spread[3] == u"≤ 30 mV 保持 3 s" && spread[4].contains(u"超出"),
                 qPrintable(why));
        QCOMPARE(lines.value(QStringLiteral("alarms")).value(1), QStringLiteral("未运行"));

        QFile f(result);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QHash<QString, QJsonObject> steps;
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("steps")).toArray())
            steps.insert(v.toObject().value(QStringLiteral("id")).toString(), v.toObject());
        QCOMPARE(steps.value(QStringLiteral("connect")).value(QStringLiteral("value")).toString(), QStringLiteral("logged in"));
        QVERIFY(steps.value(QStringLiteral("apply-lifepo4")).value(QStringLiteral("value")).toString().contains(u" rows: "));
        QCOMPARE(steps.value(QStringLiteral("cell-spread")).value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        QCOMPARE(steps.value(QStringLiteral("cell-spread")).value(QStringLiteral("limit")).toString(), QStringLiteral("≤ 30 mV for 3 s"));
        QVERIFY(steps.value(QStringLiteral("cell-spread")).value(QStringLiteral("detail")).toString().contains(u"is outside"));
        QCOMPARE(steps.value(QStringLiteral("alarms")).value(QStringLiteral("status")).toString(), QStringLiteral("not-run"));

        QFile rf(report);
        QVERIFY(rf.open(QIODevice::ReadOnly));
        const QJsonArray rows = QJsonDocument::fromJson(rf.readAll()).object().value(QStringLiteral("summary")).toObject()
                                    .value(QStringLiteral("procedure")).toObject().value(QStringLiteral("rows")).toArray();
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("未通过"));
        QString spreadRow;
        for (const QJsonValue& row : rows)
            if (row.toObject().value(QStringLiteral("caption")).toString() == u"cell-spread")
                spreadRow = row.toObject().value(QStringLiteral("text")).toString();
        QVERIFY2(spreadRow.startsWith(u"失败 ") && spreadRow.contains(u"超出"), qPrintable(spreadRow));
    }

    // A file that will not do ends the run before the link starts, with the step and the field.
    void badFilesExitTwo()
    {
        QTemporaryDir dir;
        const QString bad = dir.filePath(QStringLiteral("bad.json"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"format": 1, "name": "x", "steps": [{"id": "s", "kind": "check", "figure": "soc-percent", "max": "high"}]})");
        f.close();
        auto p = bmsdesk({"--demo", "--no-history", "--procedure", bad}, dir.path());
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitCode(), 2);
        QVERIFY2(QString::fromUtf8(p->readAllStandardError())
                     .contains(QStringLiteral("bmsdesk: --procedure: %1: step 1: \"max\" must be a number").arg(bad)),
                 "the reason on stderr");
        QCOMPARE(p->readAllStandardOutput(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TstProcedureRun)
#include "tst_procedurerun.moc"
