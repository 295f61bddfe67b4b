// The procedure file: what it takes, what it refuses and why; when a run counts as passed.

#include "procedure.h"
#include "procedureresult.h"
#include "valuemodel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    // Only the frame goes through j() here, so steps must already hold double quotes, which is why
    // callers pass text made by j(). An empty argument gives "steps": [], a list that parses but
    // holds nothing.
    return j("{'format': 1, 'name': 't', 'steps': [") + steps + "]}";
}

} // namespace

// Qt Test runs a slot once for each row that the _data slot of the same name adds, and QFETCH
// finds a column by its name and type, so the names in both slots must change together. Most cases
// hand text straight to the parser; the shipped-procedure test is the one that reads files.
class TestProcedure : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs one faulty procedure with the whole reason expected for it. refused()
    // compares for equality, so a change to a parser message, or to a list of allowed names inside
    // one, has to be made here as well.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        // A valid step with the id "a". Rows put it before or after the faulty one to move that to
        // a known position, or repeat it to clash with its own id.
        const QByteArray ok = j("{'id': 'a', 'kind': 'wait', 'seconds': 1}");
        // The offset counts bytes already read: the text is one byte long and the object is still
        // open after it, hence 1.
        QTest::newRow("not json") << QByteArray("{") << QString("not JSON at offset 1: unterminated object");
        // This fault and the next lie outside the steps list, so the rows spell out the whole
        // document, and their reasons carry no step number.
        QTest::newRow("format 2") << QByteArray(j("{'format': 2, 'name': 't', 'steps': [{'id':'a','kind':'wait','seconds':1}]}"))
                                  << QString("\"format\" must be 1");
        QTest::newRow("no name") << QByteArray(j("{'format': 1, 'steps': [{'id':'a','kind':'wait','seconds':1}]}"))
                                 << QString("\"name\" must be a non-empty text");
        QTest::newRow("no steps") << withSteps("") << QString("\"steps\" must be a list of at least one step");
        // The valid step comes first, so the bare 3 is the second element. Steps are numbered from
        // 1 in the reasons, while the lists in the code are indexed from 0.
        QTest::newRow("step no object") << withSteps(ok + ", 3") << QString("step 2: a step is a JSON object");
        QTest::newRow("no id") << withSteps(j("{'kind': 'wait', 'seconds': 1}")) << QString("step 1: \"id\" is missing");
        QTest::newRow("duplicate id") << withSteps(ok + ", " + ok)
                                      << QString("step 2: \"id\" \"a\" is taken by an earlier step");
        QTest::newRow("unknown kind")
            << withSteps(j("{'id': 'a', 'kind': 'dance'}"))
            << QString("step 1: \"kind\" \"dance\" is none of connect, identify, apply-parameters, compare-parameters, "
                       "check, command, confirm, wait");
        // Text is not turned into a boolean: 'yes' is refused even though its meaning could be
        // guessed.
        QTest::newRow("continue not bool") << withSteps(j("{'id': 'a', 'kind': 'wait', 'seconds': 1, 'continue': 'yes'}"))
                                           << QString("step 1: \"continue\" must be true or false");
        QTest::newRow("wait no seconds") << withSteps(j("{'id': 'a', 'kind': 'wait'}")) << QString("step 1: \"seconds\" is missing");
        // Zero is outside the range for "seconds", unlike "hold_s", whose own reason allows 0 or
        // more.
        QTest::newRow("wait zero") << withSteps(j("{'id': 'a', 'kind': 'wait', 'seconds': 0}"))
                                   << QString("step 1: \"seconds\" must be above 0");
        // Three valid waits come first, so the reason must say step 4; the line breaks and
        // indentation in the text are plain JSON whitespace and do not count. The quoted '30' is a
        // text and is not read as the number 30.
        QTest::newRow("max text")
            << withSteps(ok + j(", {'id':'b','kind':'wait','seconds':1}, {'id':'c','kind':'wait','seconds':1},\n"
              "                                 {'id': 'd', 'kind': 'check', 'figure': 'cell-spread-mV', 'max': '30'}"))
            << QString("step 4: \"max\" must be a number");
        QTest::newRow("check value and figure")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent', 'value': 'bms::x', 'min': 1}"))
            << QString("step 1: a check takes either \"value\" or \"figure\"");
        // The reason recites the known figures, so adding or renaming a figure changes this row
        // too.
        QTest::newRow("check unknown figure")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'pressure', 'min': 1}"))
            << QString("step 1: \"figure\" must be one of cell-spread-mV, cell-min-mV, cell-max-mV, temperature-min-C, "
                       "temperature-max-C, soc-percent, insulation");
        QTest::newRow("check no limit") << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent'}"))
                                        << QString("step 1: a check needs \"min\", \"max\" or \"equals\"");
        // 50 above 20 leaves no reading that could be within. Equal limits are a different case:
        // limits_data loads a check with 3.2 as both.
        QTest::newRow("check min above max")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent', 'min': 50, 'max': 20}"))
            << QString("step 1: \"min\" is above \"max\"");
        // The name has no "::", so nothing says which window the control belongs to. The reason
        // quotes the name as given.
        QTest::newRow("check bad control")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'value': '电流值标签', 'min': 1}"))
            << QString("step 1: \"value\" must name a control as \"window::object\", not \"电流值标签\"");
        QTest::newRow("negative hold")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent', 'min': 1, 'hold_s': -1}"))
            << QString("step 1: \"hold_s\" must be 0 or more");
        // The type and its limit are valid in themselves; what is refused is "by_type" beside the
        // soc-percent figure.
        QTest::newRow("by_type on another figure")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent', 'by_type': {'resistance': {'min': 1}}}"))
            << QString("step 1: \"by_type\" takes the \"insulation\" figure's limits by type");
        QTest::newRow("by_type unknown type")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'insulation', 'by_type': {'ohms': {'min': 1}}}"))
            << QString("step 1: \"by_type\": \"ohms\" is no type (resistance, residual-current)");
        // Reasons inside nested objects name the way down, one quoted key per level: the step,
        // "by_type", the type, then the field at fault.
        QTest::newRow("by_type max text")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'insulation', 'by_type': {'residual-current': {'max': '30'}}}"))
            << QString("step 1: \"by_type\": \"residual-current\": \"max\" must be a number");
        QTest::newRow("apply no file") << withSteps(j("{'id': 'a', 'kind': 'apply-parameters'}"))
                                       << QString("step 1: \"file\" is missing");
        QTest::newRow("compare no baseline") << withSteps(j("{'id': 'a', 'kind': 'compare-parameters'}"))
                                             << QString("step 1: \"baseline\" is missing");
        QTest::newRow("empty command") << withSteps(j("{'id': 'a', 'kind': 'command'}"))
                                       << QString("step 1: a command needs \"set\", \"press\" or \"expect\"");
        // "set" maps a control to the text to enter. The number 5 is refused rather than turned
        // into "5"; loadsEveryKind shows the accepted form, '1234' in quotes.
        QTest::newRow("set no text") << withSteps(j("{'id': 'a', 'kind': 'command', 'set': {'bms::码设定编辑框': 5}}"))
                                     << QString("step 1: \"set\" gives \"bms::码设定编辑框\" no text");
        QTest::newRow("expect both")
            << withSteps(j("{'id': 'a', 'kind': 'command', 'expect': {'value': 'bms::x', 'equals': '1', 'matches': '1'}}"))
            << QString("step 1: \"expect\": takes either \"equals\" or \"matches\"");
        // The bracket is left open, so the pattern cannot compile. It is caught while the file is
        // parsed, before a step has run.
        QTest::newRow("expect bad regex")
            << withSteps(j("{'id': 'a', 'kind': 'command', 'expect': {'value': 'bms::x', 'matches': '[a'}}"))
            << QString("step 1: \"expect\": \"matches\" is no regular expression");
        QTest::newRow("confirm no question") << withSteps(j("{'id': 'a', 'kind': 'confirm'}"))
                                             << QString("step 1: \"question\" is missing");
        // The step "on" exists, but as step 3, with the wait as step 2 between it and the confirm.
        // A yes has to be followed directly by what it allows.
        QTest::newRow("confirms names a later step")
            << withSteps(j("{'id': 'q', 'kind': 'confirm', 'question': 'ok?', 'confirms': 'on'}, ") + ok
                         + j(", {'id': 'on', 'kind': 'command', 'press': 'bms::读X按钮'}"))
            << QString("step 1: \"confirms\" \"on\" must be the id of the next step");

        // what a file says must be what it means: a typo, a contradiction or an absurd time is
        // refused, never run as something else
        QTest::newRow("hold for hold_s")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent', 'min': 20, 'hold': 600}"))
            << QString("step 1: \"hold\" is not a field of a check step (id, kind, title, continue, optional, value, figure, "
                       "min, max, equals, unit, hold_s, timeout_s, by_type)");
        // The allowed fields depend on the level: a step, "expect", a type's limits and the
        // procedure itself each have a list of their own, and the reason shows the one that
        // applies. Here "timeout" is refused because the field is "timeout_s".
        QTest::newRow("unknown key of expect")
            << withSteps(j("{'id': 'a', 'kind': 'command', 'expect': {'value': 'bms::x', 'equals': 'ON', 'timeout': 5}}"))
            << QString("step 1: \"expect\": \"timeout\" is not a field of \"expect\" (value, equals, matches, timeout_s)");
        QTest::newRow("unknown key of a type's limits")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'insulation', 'by_type': {'resistance': {'minimum': 1}}}"))
            << QString("step 1: \"by_type\": \"resistance\": \"minimum\" is not a field of a type's limits (min, max, unit)");
        // A valid "steps" list is present as well, so the extra "step" is the only fault.
        QTest::newRow("unknown key of the procedure")
            << QByteArray(j("{'format': 1, 'name': 't', 'step': [], 'steps': [{'id':'a','kind':'wait','seconds':1}]}"))
            << QString("\"step\" is not a field of a procedure ($schema, format, name, description, steps, teardown)");
        QTest::newRow("equals with min")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'value': 'bms::x', 'equals': 'ON', 'min': 1}"))
            << QString("step 1: \"equals\" takes no \"min\" or \"max\"");
        // 1e300 is a valid JSON number and a finite double, so the JSON reader lets it through and
        // the cap has to stop it. Counted in milliseconds it would be far beyond a 64-bit integer.
        // The cap is 24 * 60 * 60 = 86400 s.
        QTest::newRow("hold of 1e300 s")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent', 'min': 20, 'hold_s': 1e300}"))
            << QString("step 1: \"hold_s\" must be at most 86400 s (24 h)");
        QTest::newRow("time-out of 1e300 s")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent', 'min': 20, 'timeout_s': 1e300}"))
            << QString("step 1: \"timeout_s\" must be at most 86400 s (24 h)");
        // One second above the cap, which pins the bound itself where the other rows use huge
        // values.
        QTest::newRow("expect time-out above a day")
            << withSteps(j("{'id': 'a', 'kind': 'command', 'expect': {'value': 'bms::x', 'equals': 'ON', 'timeout_s': 86401}}"))
            << QString("step 1: \"expect\": \"timeout_s\" must be at most 86400 s (24 h)");
        QTest::newRow("wait above a day") << withSteps(j("{'id': 'a', 'kind': 'wait', 'seconds': 1e9}"))
                                          << QString("step 1: \"seconds\" must be at most 86400 s (24 h)");
        QTest::newRow("unit of another quantity")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'cell-spread-mV', 'max': 30, 'unit': 'A'}"))
            << QString("step 1: \"unit\" \"A\" is not a unit of cell-spread-mV (mV)");
        // The unit is judged by the type's own reading: residual current is read in mA, so Ohm
        // cannot be converted to it, although both types sit under the one insulation figure.
        QTest::newRow("type's unit of another quantity")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'insulation', 'by_type': {'residual-current': {'max': 30, 'unit': 'Ohm'}}}"))
            << QString("step 1: \"by_type\": \"residual-current\": \"unit\" \"Ohm\" is not a unit of the reading (mA)");
        QTest::newRow("by_type min above max")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'insulation', 'by_type': {'resistance': {'min': 9, 'max': 1}}}"))
            << QString("step 1: \"by_type\": \"resistance\": \"min\" is above \"max\"");
        // JSON keeps numbers and booleans apart, so 1 does not stand for true.
        QTest::newRow("optional not bool") << withSteps(j("{'id': 'a', 'kind': 'wait', 'seconds': 1, 'optional': 1}"))
                                           << QString("step 1: \"optional\" must be true or false");
        // "before" states what must hold ahead of an action. This command only waits for an
        // expected value, so there is nothing for it to come before.
        QTest::newRow("before without an action")
            << withSteps(j("{'id': 'a', 'kind': 'command', 'before': {'value': 'bms::x', 'equals': 'OFF'}, "
                           "'expect': {'value': 'bms::x', 'equals': 'ON'}}"))
            << QString("step 1: \"before\" needs a \"set\" or \"press\" to come before");
        // a yes opens a guarded step; a no must stop it
        QTest::newRow("guarding confirm that goes on after a no")
            << withSteps(j("{'id': 'q', 'kind': 'confirm', 'question': 'ok?', 'confirms': 'on', 'continue': true},\n"
                           "{'id': 'on', 'kind': 'command', 'press': 'bms::高压上电按钮'}"))
            << QString("step 1: a confirm that guards \"on\" cannot go on after a no (\"continue\": true)");
        // The reason quotes the step's own id, which is just what the missing confirm must name.
        // In loadsEveryKind the pair "qa" and "ap" is the accepted form.
        QTest::newRow("parameters written unasked")
            << withSteps(j("{'id': 'ap', 'kind': 'apply-parameters', 'file': 'set.json'}"))
            << QString("step 1: writing parameters needs a confirm right before it with \"confirms\": \"ap\"");
        // The closing part is not passed through j(), so its double quotes are written escaped.
        QTest::newRow("teardown not a list") << QByteArray(j("{'format': 1, 'name': 't', 'steps': [") + ok + "], \"teardown\": {}}")
                                             << QString("\"teardown\" must be a list of at least one step");
        // Ids are shared between both lists: "a" in steps blocks "a" in teardown. The numbering is
        // not shared, so the clash is reported as teardown step 1 and not as step 2.
        QTest::newRow("teardown id taken by a step")
            << QByteArray(j("{'format': 1, 'name': 't', 'steps': [") + ok + j("], 'teardown': [") + ok + "]}")
            << QString("teardown step 1: \"id\" \"a\" is taken by an earlier step");
    }
    // One call must fill both texts, the English one and the Chinese one. The English is checked
    // word for word, the Chinese for its script and for naming the same step; refusedInChinese
    // checks whole Chinese texts for a few rows.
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
        // Group 1 is "teardown " or empty, group 2 the step's number. "step 4: ..." gives an empty
        // text and "4"; "teardown step 1: ..." gives "teardown " and "1".
        static const QRegularExpression step(QStringLiteral("^(teardown )?step (\\d+): "));
        const QRegularExpressionMatch m = step.match(error);
        const QString chineseStep = (m.captured(1).isEmpty() ? QStringLiteral("第 %1 步：") : QStringLiteral("收尾第 %1 步："))
                                        .arg(m.captured(2));
        // Two booleans are compared, so the check works both ways: a reason about step 4 must
        // begin with "第 4 步：" in Chinese, and a reason about the whole file, where the pattern
        // does not match, must not begin with a step.
        QVERIFY2(m.hasMatch() == chinese.startsWith(chineseStep), qPrintable(chinese));
    }

    // Reasons as a Chinese session shows them, a few of each shape.
    void refusedInChinese_data()
    {
        // These rows hold complete Chinese texts. Field names and values stay as written in the
        // file, in Chinese quotation marks; the words around them are translated.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("format") << QByteArray(j("{'format': 2, 'name': 't', 'steps': [{'id':'a','kind':'wait','seconds':1}]}"))
                                << QString("“format”须为 1");
        QTest::newRow("field missing") << withSteps(j("{'id': 'a', 'kind': 'wait'}")) << QString("第 1 步：缺少“seconds”");
        QTest::newRow("not a number")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'soc-percent', 'max': '30'}")) << QString("第 1 步：“max”须为数字");
        // The levels are joined by the full-width colon in the same order as the English reason
        // for this fault.
        QTest::newRow("by type, inside")
            << withSteps(j("{'id': 'a', 'kind': 'check', 'figure': 'insulation', 'by_type': {'residual-current': {'max': '30'}}}"))
            << QString("第 1 步：“by_type”：“residual-current”：“max”须为数字");
        QTest::newRow("expect, inside")
            << withSteps(j("{'id': 'a', 'kind': 'command', 'expect': {'value': 'bms::x', 'matches': '[a'}}"))
            << QString("第 1 步：“expect”：“matches”不是正则表达式");
        // The kind is translated (等待 for wait), but the list of allowed fields keeps the names
        // that have to be typed in the file.
        QTest::newRow("unknown key")
            << withSteps(j("{'id': 'a', 'kind': 'wait', 'seconds': 1, 'hold': 3}"))
            << QString("第 1 步：“hold”不是等待步骤的字段（id, kind, title, continue, optional, seconds）");
        // The main step is valid, so the fault is the teardown's alone and is counted as its first
        // step.
        QTest::newRow("teardown step")
            << QByteArray(j("{'format': 1, 'name': 't', 'steps': [{'id': 'a', 'kind': 'wait', 'seconds': 1}], "
                            "'teardown': [{'id': 'b', 'kind': 'wait', 'seconds': 1e9}]}"))
            << QString("收尾第 1 步：“seconds”须不超过 86400 s（24 小时）");
        // No step is called "on" at all here, while the matching row in refused_data has it
        // further down. Both end in the same reason, since only the next step's id counts.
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

    // One procedure with all eight step kinds, read back field by field. The indices below follow
    // the order of the list: ap is 3, cp 4, t 5, on 7 and w 8, so a step inserted in the middle
    // shifts them.
    void loadsEveryKind()
    {
        // The order matters to the parser: "qa" must stand directly before "ap", "q" before "on"
        // and "q-off" before "off". No text in here may contain an apostrophe, since j() would
        // turn it into a double quote.
        const QByteArray json = j("{'format': 1, 'name': 't', 'steps': [\n"
              "            {'id': 'c', 'kind': 'connect', 'timeout_s': 5},\n"
              "            {'id': 'i', 'kind': 'identify', 'title': 'Who'},\n"
              "            {'id': 'qa', 'kind': 'confirm', 'question': 'Write?', 'confirms': 'ap'},\n"
              "            {'id': 'ap', 'kind': 'apply-parameters', 'file': '../presets/lifepo4.json'},\n"
              "            {'id': 'cp', 'kind': 'compare-parameters', 'baseline': 'base.json', 'continue': true},\n"
              "            {'id': 't', 'kind': 'check', 'figure': 'temperature-min-C', 'min': -10, 'max': 45, 'unit': '°C', 'hold_s': 10,\n"
              "             'optional': true},\n"
              "            {'id': 'q', 'kind': 'confirm', 'question': 'On?', 'confirms': 'on'},\n"
              "            {'id': 'on', 'kind': 'command', 'set': {'bms::码设定编辑框': '1234'}, 'press': 'bms::高压上电按钮',\n"
              "             'before': {'value': 'bms::状态值标签', 'equals': 'OFF'},\n"
              "             'expect': {'value': 'bms::状态值标签', 'equals': 'ON', 'timeout_s': 8}},\n"
              "            {'id': 'w', 'kind': 'wait', 'seconds': 2.5}],\n"
              "  'teardown': [{'id': 'q-off', 'kind': 'confirm', 'question': 'Open?', 'confirms': 'off'},\n"
              "               {'id': 'off', 'kind': 'command', 'press': 'bms::高压断电按钮'}]}");
        QString error;
        // The directory is the base for relative file names. The test does not create it, so parse
        // must build the paths without looking for the files.
        const std::optional<Procedure> p = Procedure::parse(json, QStringLiteral("/srv/procs"), &error);
        QVERIFY2(p, qPrintable(error));
        QCOMPARE(p->steps.size(), 9);
        QCOMPARE(p->steps[0].timeoutS, 5.0);
        QCOMPARE(p->steps[1].title, QStringLiteral("Who"));
        // ".." is resolved and not kept: "../presets/lifepo4.json" seen from /srv/procs is
        // /srv/presets/lifepo4.json.
        QCOMPARE(p->steps[3].file, QStringLiteral("/srv/presets/lifepo4.json"));
        QCOMPARE(p->steps[4].baseline, QStringLiteral("/srv/procs/base.json"));
        QVERIFY(p->steps[4].continueOnFailure);
        // The limit is an optional number, so a step without "min" differs from one whose "min" is
        // 0.
        QCOMPARE(p->steps[5].min, std::optional<double>(-10));
        // The text shows both limits, the unit as the file spells it, and the hold time.
        QCOMPARE(p->steps[5].limitText(), QStringLiteral("-10..45 °C for 10 s"));
        // The step before it has "continue" but not "optional", so the two flags are kept apart
        // and "optional" is false when left out.
        QVERIFY(p->steps[5].optional && !p->steps[4].optional);
        // value(0) gives an empty pair if the list is empty, so a parser that dropped "set" fails
        // the comparison instead of hitting an out-of-range index.
        QCOMPARE(p->steps[7].set.value(0).second, QStringLiteral("1234"));
        QCOMPARE(p->steps[7].beforeEquals, std::optional<QString>(QStringLiteral("OFF")));
        // The time-out inside "expect" has a field of its own, apart from the step's timeoutS
        // checked above.
        QCOMPARE(p->steps[7].expectTimeoutS, 8.0);
        // For a command the limit text comes from "expect"; its time-out is not part of it.
        QCOMPARE(p->steps[7].limitText(), QStringLiteral("= ON"));
        QCOMPARE(p->steps[8].seconds, 2.5);
        QCOMPARE(p->teardown.size(), 2);
        // Index 1, as the confirm that guards it comes first: the teardown is held to the same
        // rule as the steps.
        QCOMPARE(p->teardown[1].press, QStringLiteral("bms::高压断电按钮"));
    }

    // A reading against a check's limits: its number is its whole text less its own unit (the
    // window's), the file's limits are converted into that unit, never the reading relabelled.
    void limits_data()
    {
        // "check" holds just the fields that differ from row to row, and limits() wraps them into
        // a complete step.
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QString>("unit");   // the reading's own
        QTest::addColumn<bool>("within");
        QTest::addColumn<QString>("limit");
        const QByteArray spread = j("'max': 30, 'unit': 'mV'");
        // The limits are inclusive: 30 is within "max" 30, and "at min" shows the same at the
        // lower end.
        QTest::newRow("spread at max") << spread << "30" << "mV" << true << "≤ 30 mV";
        QTest::newRow("spread above") << spread << "30.5" << "mV" << false << "≤ 30 mV";
        QTest::newRow("with its unit") << spread << "12 mV" << "mV" << true << "≤ 30 mV";
        QTest::newRow("no number") << spread << "Wait" << "mV" << false << "≤ 30 mV";
        // Read as hexadecimal this would be 31 and within "min" 0, so false proves that no number
        // was taken from it.
        QTest::newRow("hex is no number") << QByteArray(j("'min': 0")) << "0x1F" << "" << false << "≥ 0";
        // Both 1 and 1234 would satisfy "min" 1, so a reading cut at the comma or joined across it
        // would pass; only a refusal to read it gives false.
        QTest::newRow("grouped digits are no number") << QByteArray(j("'min': 1")) << "1,234" << "" << false << "≥ 1";
        // Only the reading's own unit, mV, may be taken off. "12 V" keeps its V and is no number;
        // read as plain 12 it would wrongly be within 30 mV.
        QTest::newRow("another unit after it") << spread << "12 V" << "mV" << false << "≤ 30 mV";
        QTest::newRow("at min") << QByteArray(j("'min': 500")) << "500" << "" << true << "≥ 500";
        // Zero has to count as a limit that was set, both in the comparison and in the text "≥ 0".
        QTest::newRow("at min 0") << QByteArray(j("'min': 0")) << "0" << "" << true << "≥ 0";
        QTest::newRow("min equals max, at it") << QByteArray(j("'min': 3.2, 'max': 3.2, 'unit': 'V'")) << "3.2 V" << "V" << true
                                               << "3.2..3.2 V";
        QTest::newRow("min equals max, above") << QByteArray(j("'min': 3.2, 'max': 3.2")) << "3.21" << "" << false << "3.2..3.2";
        QTest::newRow("min equals max, below") << QByteArray(j("'min': 3.2, 'max': 3.2")) << "3.19" << "" << false << "3.2..3.2";
        QTest::newRow("at least") << QByteArray(j("'min': 500, 'unit': 'kΩ'")) << "499.9" << "kΩ" << false << "≥ 500 kΩ";
        // The limit becomes 0.03 V = 30 mV, and 25 is within it. Compared without conversion, 25
        // would be above 0.03 and fail.
        QTest::newRow("V limit, mV reading") << QByteArray(j("'max': 0.03, 'unit': 'V'")) << "25" << "mV" << true << "≤ 0.03 V";
        QTest::newRow("V limit, mV reading above") << QByteArray(j("'max': 0.03, 'unit': 'V'")) << "31" << "mV" << false
                                                   << "≤ 0.03 V";
        // 0.5 MΩ is 500000 Ohm, which 800000 exceeds. The row also shows that the sign Ω and the
        // word Ohm are one unit.
        QTest::newRow("MΩ limit, Ohm reading") << QByteArray(j("'min': 0.5, 'unit': 'MΩ'")) << "800000" << "Ohm" << true
                                               << "≥ 0.5 MΩ";
        // 30 mA is 0.03 A, so 0.031 A is above it. Without conversion 0.031 would look far below
        // 30 and pass.
        QTest::newRow("mA limit, A reading") << QByteArray(j("'max': 30, 'unit': 'mA'")) << "0.031" << "A" << false << "≤ 30 mA";
        // ℃ is a single character while °C is two, so comparing the unit texts as they stand would
        // not match them. The limit text keeps the file's spelling.
        QTest::newRow("℃ is °C") << QByteArray(j("'max': 45, 'unit': '°C'")) << "44" << "℃" << true << "≤ 45 °C";
        QTest::newRow("range low") << QByteArray(j("'min': 0, 'max': 45")) << "-0.1" << "" << false << "0..45";
        // Blanks around the reading do not count when texts are compared.
        QTest::newRow("equals text") << QByteArray(j("'equals': 'ON'")) << " ON " << "" << true << "= ON";
        QTest::newRow("equals other text") << QByteArray(j("'equals': 'ON'")) << "OFF" << "" << false << "= ON";
        // A number in "equals" is compared as a number: 16.0 equals 16, though the two texts
        // differ.
        QTest::newRow("equals number") << QByteArray(j("'equals': 16")) << "16.0" << "" << true << "= 16";
    }
    void limits()
    {
        QFETCH(QByteArray, check);
        QFETCH(QString, reading);
        QFETCH(QString, unit);
        QFETCH(bool, within);
        QFETCH(QString, limit);
        QString error;
        // The row's fields have been through j() already and are joined as they are. No file is
        // named, so the base directory can stay empty.
        const auto p = Procedure::parse(withSteps(j("{'id': 'a', 'kind': 'check', 'value': 'bms::x', ") + check + "}"), {}, &error);
        QVERIFY2(p, qPrintable(error));
        double number = 0;
        const bool isNumber = ValueModel::numberOf(reading, unit, &number);
        // The reading goes in both as text, for "equals", and as a number when it is one. An
        // unreadable reading must arrive as nullopt: "Wait" passed as the initial 0 would be
        // within "max" 30.
        QCOMPARE(p->steps[0].withinLimits(reading, isNumber ? std::optional<double>(number) : std::nullopt, unit), within);
        QCOMPARE(p->steps[0].limitText(), limit);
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
        // The directory macro must expand to a string literal, because it is joined to "/" by
        // literal concatenation when compiled.
        const auto p = Procedure::load(QStringLiteral(BMSDESK_PROCEDURES_DIR "/") + file, &error);
        QVERIFY2(p, qPrintable(error));
        const auto answers = loadAnswers(QStringLiteral(BMSDESK_PROCEDURES_DIR "/answers-all-yes.json"), &error);
        QVERIFY2(answers, qPrintable(error));
        // Teardown steps are included, since their confirms need answers too.
        for (const ProcedureStep& s : p->steps + p->teardown) {
            // A confirm added to a shipped procedure must read "yes" in answers-all-yes.json under
            // its own id, so the two files have to be changed together.
            if (s.kind == StepKind::Confirm)
                QCOMPARE(answers->value(s.id).text(), QStringLiteral("yes"));
            // Parsing takes a file name without looking for the file, so a shipped procedure that
            // names an absent parameters file would show up here.
            if (s.kind == StepKind::ApplyParameters)
                QVERIFY2(QFile::exists(s.file), qPrintable(s.file));
        }
    }

    // An answers file says yes, no or a note in so many words; anything else is refused whole,
    // never taken as a yes.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("taken");   // the answer to "q" as kept, or the refusal
        QTest::newRow("yes") << QByteArray(j("{'q': 'yes'}")) << "yes";
        QTest::newRow("no") << QByteArray(j("{'q': 'no'}")) << "no";
        // Blanks around the note are dropped, the ones inside it are kept.
        QTest::newRow("a note") << QByteArray(j("{'q': {'note': ' opened at 0.2 s '}}")) << "note: opened at 0.2 s";
        // The placeholder takes the refused value as JSON text, so a text appears in quotes and
        // false does not.
        const QString refused = QStringLiteral("refused: the answer to \"q\" must be \"yes\", \"no\" or {\"note\": \"...\"}, not %1");
        QTest::newRow("Chinese no") << QByteArray(j("{'q': '否'}")) << refused.arg("\"否\"");
        QTest::newRow("a sentence") << QByteArray(j("{'q': 'No, stop!'}")) << refused.arg("\"No, stop!\"");
        QTest::newRow("n") << QByteArray(j("{'q': 'n'}")) << refused.arg("\"n\"");
        // Case counts: "Yes" is not "yes".
        QTest::newRow("Yes") << QByteArray(j("{'q': 'Yes'}")) << refused.arg("\"Yes\"");
        QTest::newRow("false") << QByteArray(j("{'q': false}")) << refused.arg("false");
        // The note is a single blank, which leaves nothing after trimming, and an empty note is no
        // answer.
        QTest::newRow("empty note") << QByteArray(j("{'q': {'note': ' '}}")) << refused.arg("{\"note\":\" \"}");
        // The extra key makes the answer ambiguous, so the note is not taken alone. The object is
        // quoted as compact JSON.
        QTest::newRow("note and more") << QByteArray(j("{'q': {'note': 'x', 'yes': true}}"))
                                       << refused.arg("{\"note\":\"x\",\"yes\":true}");
        QTest::newRow("not an object") << QByteArray(j("['yes']"))
                                       << "refused: answers are a JSON object of step id to \"yes\", \"no\" or {\"note\": \"...\"}";
    }
    void answers()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, taken);
        QString error;
        const auto a = parseAnswers(json, &error);
        // The prefix keeps both outcomes apart in one column: a file refused where an answer was
        // expected cannot equal "yes", and a file taken where a refusal was expected cannot equal
        // "refused: ...".
        if (!a) {
            QCOMPARE(QStringLiteral("refused: ") + error, taken);
            return;
        }
        const Answer q = a->value(QStringLiteral("q"));
        // A note is marked as such, so a note whose text happens to be "yes" would not compare
        // equal to a plain yes.
        QCOMPARE(q.kind == Answer::Kind::Note ? QStringLiteral("note: ") + q.text() : q.text(), taken);
    }

    // A skipped step fails the run unless it is optional; a step left not run fails it too.
    void failedOrUnrunStepFailsTheRun()
    {
        ProcedureResult r;
        QVERIFY(!r.passed());   // nothing run proves nothing
        // The fields are set by position: id, kind, status, then the rest left empty. A member
        // added among the first ones in StepResult would shift the values here.
        r.steps.append({QStringLiteral("a"), QStringLiteral("wait"), StepStatus::Passed, {}, {}, {}, {}, {}});
        r.steps.append({QStringLiteral("b"), QStringLiteral("check"), StepStatus::Skipped, {}, {}, {}, {}, {}});
        QVERIFY(!r.passed());
        // Nothing else changes between the two checks, so the flag alone turns the verdict.
        r.steps[1].optional = true;
        QVERIFY(r.passed());
        // This step is not optional, and the two before it already count as passed, so the failure
        // comes from NotRun alone.
        r.steps.append({QStringLiteral("c"), QStringLiteral("wait"), StepStatus::NotRun, {}, {}, {}, {}, {}});
        QVERIFY(!r.passed());
        // The flag is written out, so a reader of the result can see why a skipped step did not
        // fail the run. A missing key would be undefined, which does not equal true.
        QCOMPARE(r.toJson().value(QStringLiteral("steps")).toArray().at(1).toObject().value(QStringLiteral("optional")), QJsonValue(true));
    }
};

// The tests need no GUI, so they run under QCoreApplication and without a display. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProcedure)
#include "tst_procedure.moc"
