// The procedure file: what it takes, what it refuses and why; when a run counts as passed.

#include "procedure.h"
#include "procedureresult.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace bms;

namespace {

// JSON written with single quotes, which read better in C++ strings.
QByteArray j(const char* text) { return QByteArray(text).replace('\'', '"'); }

// A procedure of one file: `steps` is the JSON text of the list.
QByteArray withSteps(const QByteArray& steps)
{
    return j("{'format': 1, 'name': 't', 'steps': [") + steps + "]}";
}

} // namespace

class TestProcedure : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        const QByteArray ok = j("{'id': 'a', 'kind': 'wait', 'seconds': 1}");
        QTest::newRow("not json") << QByteArray("{") << QString("not JSON at offset 1: unterminated object");
        QTest::newRow("format 2") << QByteArray(j("{'format': 2, 'name': 't', 'steps': [{'id':'a','kind':'wait','seconds':1}]}"))
                                  << QString("\"format\" must be 1");
        QTest::newRow("no name") << QByteArray(j("{'format': 1, 'steps': [{'id':'a','kind':'wait','seconds':1}]}"))
                                 << QString("\"name\" must be a non-empty text");
        QTest::newRow("no steps") << withSteps("") << QString("\"steps\" must be a list of at least one step");
        QTest::newRow("step no object") << withSteps(ok + ", 3") << QString("step 2: a step is a JSON object");
        QTest::newRow("no id") << withSteps(j("{'kind': 'wait', 'seconds': 1}")) << QString("step 1: \"id\" is missing");
        QTest::newRow("duplicate id") << withSteps(ok + ", " + ok)
                                      << QString("step 2: \"id\" \"a\" is taken by an earlier step");
        QTest::newRow("unknown kind")
            << withSteps(j("{'id': 'a', 'kind': 'dance'}"))
            << QString("step 1: \"kind\" \"dance\" is none of connect, identify, apply-parameters, compare-parameters, "
                       "check, command, confirm, wait");
        QTest::newRow("continue not bool") << withSteps(j("{'id': 'a', 'kind': 'wait', 'seconds': 1, 'continue': 'yes'}"))
                                           << QString("step 1: \"continue\" must be true or false");
        QTest::newRow("wait no seconds") << withSteps(j("{'id': 'a', 'kind': 'wait'}")) << QString("step 1: \"seconds\" is missing");
        QTest::newRow("wait zero") << withSteps(j("{'id': 'a', 'kind': 'wait', 'seconds': 0}"))
                                   << QString("step 1: \"seconds\" must be above 0");
        QTest::newRow("max text")
            << withSteps(ok + j(", {'id':'b','kind':'wait','seconds':1}, {'id':'c','kind':'wait','seconds':1},\n"
              "                                 {'id': 'd', 'kind': 'check', 'figure': 'cell-spread-mV', 'max': '30'}"))
            << QString("step 4: \"max\" must be a number");
        QTest::newRow("check value and figure")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent', 'value': 'bms::x', 'min': 1}"))
            << QString("step 1: a check takes either \"value\" or \"figure\"");
        QTest::newRow("check unknown figure")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'pressure', 'min': 1}"))
            << QString("step 1: \"figure\" must be one of cell-spread-mV, cell-min-mV, cell-max-mV, temperature-min-C, "
                       "temperature-max-C, soc-percent, insulation");
        QTest::newRow("check no limit") << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent'}"))
                                        << QString("step 1: a check needs \"min\", \"max\" or \"equals\"");
        QTest::newRow("check min above max")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent', 'min': 50, 'max': 20}"))
            << QString("step 1: \"min\" is above \"max\"");
        QTest::newRow("check bad control")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'value': '电流值标签', 'min': 1}"))
            << QString("step 1: \"value\" must name a control as \"window::object\", not \"电流值标签\"");
        QTest::newRow("negative hold")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent', 'min': 1, 'hold_s': -1}"))
            << QString("step 1: \"hold_s\" must be 0 or more");
        QTest::newRow("by_type on another figure")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent', 'by_type': {'resistance': {'min': 1}}}"))
            << QString("step 1: \"by_type\" takes the \"insulation\" figure's limits by type");
        QTest::newRow("by_type unknown type")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'insulation', 'by_type': {'ohms': {'min': 1}}}"))
            << QString("step 1: \"by_type\": \"ohms\" is no type (resistance, residual-current)");
        QTest::newRow("by_type max text")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'insulation', 'by_type': {'residual-current': {'max': '30'}}}"))
            << QString("step 1: \"by_type\": \"residual-current\": \"max\" must be a number");
        QTest::newRow("apply no file") << withSteps(j("{'id': 'a', 'kind': 'apply-parameters'}"))
                                       << QString("step 1: \"file\" is missing");
        QTest::newRow("compare no baseline") << withSteps(j("{'id': 'a', 'kind': 'compare-parameters', 'file': 'x.json'}"))
                                             << QString("step 1: \"baseline\" is missing");
        QTest::newRow("empty command") << withSteps(j("{'id': 'a', 'kind': 'command'}"))
                                       << QString("step 1: a command needs \"set\", \"press\" or \"expect\"");
        QTest::newRow("set no text") << withSteps(j("{'id': 'a', 'kind': 'command', 'set': {'bms::码设定编辑框': 5}}"))
                                     << QString("step 1: \"set\" gives \"bms::码设定编辑框\" no text");
        QTest::newRow("expect both")
            << withSteps(j("{'id': 'a', 'kind': 'command', 'expect': {'value': 'bms::x', 'equals': '1', 'matches': '1'}}"))
            << QString("step 1: \"expect\": takes either \"equals\" or \"matches\"");
        QTest::newRow("expect bad regex")
            << withSteps(j("{'id': 'a', 'kind': 'command', 'expect': {'value': 'bms::x', 'matches': '[a'}}"))
            << QString("step 1: \"expect\": \"matches\" is no regular expression");
        QTest::newRow("confirm no question") << withSteps(j("{'id': 'a', 'kind': 'confirm'}"))
                                             << QString("step 1: \"question\" is missing");
        const QString powerRefusal =
            "step 2: pressing \"bms::高压上电按钮\" switches power: the step right before must be a confirm with "
            "\"confirms\": \"on\"";
        QTest::newRow("power press first")
            << withSteps(ok + j(", {'id': 'on', 'kind': 'command', 'press': 'bms::高压上电按钮'}")) << powerRefusal;
        QTest::newRow("power press after another confirm")
            << withSteps(j("{'id': 'q', 'kind': 'confirm', 'question': 'ok?'},\n"
              "                            {'id': 'on', 'kind': 'command', 'press': 'bms::高压上电按钮'}"))
            << powerRefusal;
        QTest::newRow("preset press unconfirmed")
            << withSteps(j("{'id': 'p', 'kind': 'command', 'press': 'factory::预置BMC参数组1按钮'}"))
            << QString("step 1: pressing \"factory::预置BMC参数组1按钮\" switches power: the step right before must be a "
                       "confirm with \"confirms\": \"p\"");
        QTest::newRow("confirms names a later step")
            << withSteps(j("{'id': 'q', 'kind': 'confirm', 'question': 'ok?', 'confirms': 'on'}, ") + ok
                         + j(", {'id': 'on', 'kind': 'command', 'press': 'bms::读X按钮'}"))
            << QString("step 1: \"confirms\" \"on\" must be the id of the next step");
    }
    void refused()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        QString error, chinese;
        QVERIFY(!Procedure::parse(json, QDir::tempPath(), &error, &chinese));
        QCOMPARE(error, message);
        // the same reason for a Chinese session: said in Chinese, of the same step
        static const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        QVERIFY2(chinese.contains(han), qPrintable(chinese));
        static const QRegularExpression step(QStringLiteral("^step (\\d+): "));
        const QRegularExpressionMatch m = step.match(error);
        QVERIFY2(m.hasMatch() == chinese.startsWith(QStringLiteral("第 %1 步：").arg(m.captured(1))), qPrintable(chinese));
    }

    // Reasons as a Chinese session shows them, a few of each shape.
    void refusedInChinese_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("format") << QByteArray(j("{'format': 2, 'name': 't', 'steps': [{'id':'a','kind':'wait','seconds':1}]}"))
                                << QString("“format”须为 1");
        QTest::newRow("field missing") << withSteps(j("{'id': 'a', 'kind': 'wait'}")) << QString("第 1 步：缺少“seconds”");
        QTest::newRow("not a number")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent', 'max': '30'}")) << QString("第 1 步：“max”须为数字");
        QTest::newRow("by type, inside")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'insulation', 'by_type': {'residual-current': {'max': '30'}}}"))
            << QString("第 1 步：“by_type”：“residual-current”：“max”须为数字");
        QTest::newRow("expect, inside")
            << withSteps(j("{'id': 'a', 'kind': 'command', 'expect': {'value': 'bms::x', 'matches': '[a'}}"))
            << QString("第 1 步：“expect”：“matches”不是正则表达式");
        QTest::newRow("confirms")
            << withSteps(j("{'id': 'q', 'kind': 'confirm', 'question': 'ok?', 'confirms': 'on'}, {'id': 'a', 'kind': 'wait', 'seconds': 1}"))
            << QString("第 1 步：“confirms”“on”须为下一步的 id");
    }
    void refusedInChinese()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, chinese);
        QString error, shown;
        QVERIFY(!Procedure::parse(json, QDir::tempPath(), &error, &shown));
        QCOMPARE(shown, chinese);
    }

    void loadsEveryKind()
    {
        const QByteArray json = withSteps(j("\n"
              "            {'id': 'c', 'kind': 'connect', 'timeout_s': 5},\n"
              "            {'id': 'i', 'kind': 'identify', 'title': 'Who'},\n"
              "            {'id': 'ap', 'kind': 'apply-parameters', 'file': '../presets/lifepo4.json'},\n"
              "            {'id': 'cp', 'kind': 'compare-parameters', 'baseline': 'base.json', 'continue': true},\n"
              "            {'id': 't', 'kind': 'check', 'figure': 'temperature-min-C', 'min': -10, 'max': 45, 'unit': '°C', 'hold_s': 10},\n"
              "            {'id': 'q', 'kind': 'confirm', 'question': 'On?', 'confirms': 'on'},\n"
              "            {'id': 'on', 'kind': 'command', 'set': {'bms::码设定编辑框': '1234'}, 'press': 'bms::高压上电按钮',\n"
              "             'expect': {'value': 'bms::状态值标签', 'equals': 'ON', 'timeout_s': 8}},\n"
              "            {'id': 'w', 'kind': 'wait', 'seconds': 2.5}"));
        QString error;
        const std::optional<Procedure> p = Procedure::parse(json, QStringLiteral("/srv/procs"), &error);
        QVERIFY2(p, qPrintable(error));
        QCOMPARE(p->steps.size(), 8);
        QCOMPARE(p->steps[0].timeoutS, 5.0);
        QCOMPARE(p->steps[1].title, QStringLiteral("Who"));
        QCOMPARE(p->steps[2].file, QStringLiteral("/srv/presets/lifepo4.json"));
        QCOMPARE(p->steps[3].baseline, QStringLiteral("/srv/procs/base.json"));
        QVERIFY(p->steps[3].continueOnFailure);
        QCOMPARE(p->steps[4].min, std::optional<double>(-10));
        QCOMPARE(p->steps[4].limitText(), QStringLiteral("-10..45 °C for 10 s"));
        QCOMPARE(p->steps[6].set.value(0).second, QStringLiteral("1234"));
        QCOMPARE(p->steps[6].expectTimeoutS, 8.0);
        QCOMPARE(p->steps[6].limitText(), QStringLiteral("= ON"));
        QCOMPARE(p->steps[7].seconds, 2.5);
    }

    void limits_data()
    {
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<bool>("within");
        QTest::addColumn<QString>("limit");
        const QByteArray spread = j("'max': 30, 'unit': 'mV'");
        QTest::newRow("spread at max") << spread << "30" << true << "≤ 30 mV";
        QTest::newRow("spread above") << spread << "30.5" << false << "≤ 30 mV";
        QTest::newRow("with its unit") << spread << "12 mV" << true << "≤ 30 mV";
        QTest::newRow("no number") << spread << "Wait" << false << "≤ 30 mV";
        QTest::newRow("at min") << QByteArray(j("'min': 500")) << "500" << true << "≥ 500";
        QTest::newRow("at min 0") << QByteArray(j("'min': 0")) << "0" << true << "≥ 0";
        QTest::newRow("min equals max, at it") << QByteArray(j("'min': 3.2, 'max': 3.2, 'unit': 'V'")) << "3.2 V" << true
                                               << "3.2..3.2 V";
        QTest::newRow("min equals max, above") << QByteArray(j("'min': 3.2, 'max': 3.2")) << "3.21" << false << "3.2..3.2";
        QTest::newRow("min equals max, below") << QByteArray(j("'min': 3.2, 'max': 3.2")) << "3.19" << false << "3.2..3.2";
        QTest::newRow("at least") << QByteArray(j("'min': 500, 'unit': 'kΩ'")) << "499.9" << false << "≥ 500 kΩ";
        QTest::newRow("range low") << QByteArray(j("'min': 0, 'max': 45")) << "-0.1" << false << "0..45";
        QTest::newRow("equals text") << QByteArray(j("'equals': 'ON'")) << " ON " << true << "= ON";
        QTest::newRow("equals other text") << QByteArray(j("'equals': 'ON'")) << "OFF" << false << "= ON";
        QTest::newRow("equals number") << QByteArray(j("'equals': 16")) << "16.0" << true << "= 16";
    }
    void limits()
    {
        QFETCH(QByteArray, check);
        QFETCH(QString, reading);
        QFETCH(bool, within);
        QFETCH(QString, limit);
        QString error;
        const auto p = Procedure::parse(withSteps(j("{'id': 'a', 'kind': 'check', 'value': 'bms::x', ") + check + "}"), {}, &error);
        QVERIFY2(p, qPrintable(error));
        QCOMPARE(p->steps[0].withinLimits(reading), within);
        QCOMPARE(p->steps[0].limitText(), limit);
    }

    void powerButtons_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<bool>("switches");
        QTest::newRow("hvdc on") << "高压上电按钮" << true;
        QTest::newRow("hvdc off") << "高压断电按钮" << true;
        QTest::newRow("chemistry preset") << "磷酸铁锂按钮" << true;
        QTest::newRow("factory preset") << "预置CCM参数组1按钮" << true;
        QTest::newRow("pre-calibration") << "预标定BMC模块按钮" << true;
        QTest::newRow("setting mode") << "发送进入设定模式的按钮" << true;
        QTest::newRow("a read") << "读BMC编号按钮" << false;
        QTest::newRow("a label named like a preset") << "预置BMC参数组1状态标签" << false;
    }
    void powerButtons()
    {
        QFETCH(QString, object);
        QFETCH(bool, switches);
        QCOMPARE(switchesPower(object), switches);
    }

    void shippedProceduresLoad_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("site acceptance") << "bms-site-acceptance.json";
        QTest::newRow("quick check") << "bms-quick-check.json";
    }
    void shippedProceduresLoad()
    {
        QFETCH(QString, file);
        QString error;
        const auto p = Procedure::load(QStringLiteral(BMSDESK_PROCEDURES_DIR "/") + file, &error);
        QVERIFY2(p, qPrintable(error));
        const auto answers = loadAnswers(QStringLiteral(BMSDESK_PROCEDURES_DIR "/answers-all-yes.json"), &error);
        QVERIFY2(answers, qPrintable(error));
        for (const ProcedureStep& s : p->steps) {
            if (s.kind == StepKind::Confirm)
                QCOMPARE(answers->value(s.id), QStringLiteral("yes"));
            if (s.kind == StepKind::ApplyParameters)
                QVERIFY2(QFile::exists(s.file), qPrintable(s.file));
        }
    }

    void failedOrUnrunStepFailsTheRun()
    {
        ProcedureResult r;
        QVERIFY(!r.passed());   // nothing run proves nothing
        r.steps.append({QStringLiteral("a"), QStringLiteral("wait"), StepStatus::Passed, {}, {}, {}, {}, {}});
        r.steps.append({QStringLiteral("b"), QStringLiteral("confirm"), StepStatus::Skipped, {}, {}, {}, {}, {}});
        QVERIFY(r.passed());
        r.steps.append({QStringLiteral("c"), QStringLiteral("wait"), StepStatus::NotRun, {}, {}, {}, {}, {}});
        QVERIFY(!r.passed());
    }
};

QTEST_GUILESS_MAIN(TestProcedure)
#include "tst_procedure.moc"
