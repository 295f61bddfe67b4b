// What the report calls each value: every window of the catalog in both languages, every value
// captioned and, in English, never with a Chinese caption that has an English one in the
// window's caption table or row specs; the ways a caption is found (naming rule, caption table,
// buddy, grid and box layouts, a drawn line, a table cell's row and column) and the last resort
// (the group's caption and the place in it) on a small window of their own.
#include "catalogwindows.h"
#include "controlcaptions.h"
#include "parameterrow.h"
#include "report.h"
#include "valuelabel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QTest>

using namespace bms;

namespace {

// Counts code units from U+3400 to U+9FFF, which takes in the common Chinese characters but not
// their punctuation. So "温度" is Chinese here, while "°C", a full-width comma (U+FF0C) or a
// full-width colon (U+FF1A) alone is not.
bool hasChinese(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF; });
}

// Any CJK text: ideographs, CJK punctuation and the full-width forms ("（", "：").
bool hasCjk(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar ch) {
        const char16_t c = ch.unicode();
        return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
            || (c >= 0xFF00 && c <= 0xFFEF);
    });
}

struct AllWindows : bms::test::CatalogWindows {
    explicit AllWindows(UiLanguage language)
    {
        if (language == UiLanguage::English)
            window->onEnglishClicked();
        else
            window->onChineseClicked();
        for (const WindowEntry& e : catalog.entries())
            window->openWindow(e.shortName);
    }
    // Chinese caption -> its English, from every open window's caption table and row specs.
    QHash<QString, QString> englishCaptions() const
    {
        QHash<QString, QString> out;
        const auto add = [&](const char* chinese, const char* english) {
            const QString e = QString::fromUtf8(english);
            if (*chinese && !e.isEmpty() && !hasChinese(e))
                out.insert(QString::fromUtf8(chinese), e);
        };
        for (const WindowEntry& e : catalog.entries())
            if (const ModuleWindow* w = window->moduleWindow(e.kind)) {
                for (const Caption& c : w->captions())
                    add(c.chinese, c.english);
                for (const ParameterTable* t : w->findChildren<ParameterTable*>())
                    for (int i = 0; i < t->size(); ++i)
                        add(*t->row(i).spec->chinese ? t->row(i).spec->chinese : t->row(i).spec->key, t->row(i).spec->english);
            }
        return out;
    }
};

// Looks a control up by window name and object name and returns the first match. A missing window
// or control gives a text of its own, so a failed comparison tells "not in the report" from "in
// the report with an empty caption".
QString captionIn(const QJsonObject& report, const QString& window, const QString& object)
{
    for (const QJsonValue& w : report["windows"].toArray())
        if (w["name"].toString() == window)
            for (const QJsonValue& c : w["controls"].toArray())
                if (c["object"].toString() == object)
                    return c["caption"].toString();
    return QStringLiteral("(no such control)");
}

// A window whose values are captioned in every way the report knows, and two that have none.
class CaptionedWindow : public ModuleWindow {
public:
    // The order of construction is part of the test, because the last-resort captions count
    // values. The group holds values 1 to 4, the box value 5, then come the current, the drawn
    // power and the two cells as 6 to 9, which makes the lone value number 10. A value added ahead
    // of these shifts the numbers expected in waysToFindACaption_data().
    explicit CaptionedWindow(AppContext& context) : ModuleWindow(context, WindowKind::Console)
    {
        setObjectName(QStringLiteral("试验窗口"));
        auto* group = new QGroupBox(QStringLiteral("电池组"), this);
        group->setObjectName(QStringLiteral("电池组分组框"));
        auto* grid = new QGridLayout(group);
        // This label has an object name that the caption table lists, so the value beside it can
        // be called "Voltage" in English.
        grid->addWidget(named(new QLabel(QStringLiteral("电压"), group), "电压标记标签"), 0, 0);
        grid->addWidget(new ValueLabel(QStringLiteral("总电压值标签"), group), 0, 1);   // beside, by layout
        // Without an object name and without a table entry for its text, this caption has no
        // English. The expected result is "温度" in both languages.
        grid->addWidget(new QLabel(QStringLiteral("温度"), group), 1, 0);
        // The unit stands right of the value in column 2 and the caption left of it in column 0,
        // so a search that took any neighbour could return "°C".
        grid->addWidget(new QLabel(QStringLiteral("°C"), group), 1, 2);
        grid->addWidget(new ValueLabel(QStringLiteral("温度值标签"), group), 1, 1);
        grid->addWidget(new ValueLabel(QStringLiteral("无名一值标签"), group), 2, 1);   // nothing beside it
        // Its left neighbour in column 1 is another value, which must not serve as a caption. The
        // result is the place in the group, "Pack, value 4".
        grid->addWidget(new ValueLabel(QStringLiteral("无名二值标签"), group), 2, 2);   // a value to its left
        auto* box = new QWidget(this);
        auto* row = new QHBoxLayout(box);
        // The table lists "供电" under the name 供电分组框, which no widget here bears, so "Supply" can
        // be reached only through the Chinese text.
        row->addWidget(new QLabel(QStringLiteral("供电"), box));   // no name: known by its Chinese
        row->addWidget(new ValueLabel(QStringLiteral("供电值标签"), box));
        // The full-width colon belongs to the form and not to the name of the value, so "电流" is
        // expected. The table has no such entry, hence Chinese even in the English report.
        auto* buddy = new QLabel(QStringLiteral("电流："), this);
        auto* current = new ValueLabel(QStringLiteral("电流甲值标签"), this);
        buddy->setBuddy(current);
        auto* drawn = new QWidget(this);   // placed by hand, no layout
        // The label covers y 30 to 49 and the value y 32 to 49, with a gap of 6 between x 64 and x
        // 70. The tops differ by 2, so being on the same line cannot mean having an equal y.
        named(new QLabel(QStringLiteral("功率"), drawn), "功率标记")->setGeometry(4, 30, 60, 20);
        (new ValueLabel(QStringLiteral("功率甲值标签"), drawn))->setGeometry(70, 32, 60, 18);
        // A cell is a plain QLabel, not a ValueLabel, and takes its caption from what
        // setCellCaption() attaches. The row is given by the name 功率标记, which the table turns into
        // "Power" or "功率", while the column brings both languages along: "Power, unit 3".
        auto* cell = new QLabel(QStringLiteral("12"), drawn);
        cell->setObjectName(QStringLiteral("cell_1_3"));
        setCellCaption(cell, QStringLiteral("功率标记"), QStringLiteral("3号单元"), QStringLiteral("unit 3"));
        auto* heading = new QLabel(QStringLiteral("3"), drawn);
        heading->setObjectName(QStringLiteral("cell_0_3"));
        // An empty row name marks a heading, whose caption is the column alone, without a
        // separator in front.
        setCellCaption(heading, QString(), QStringLiteral("3号单元"), QStringLiteral("unit 3"));
        // It has no layout, no buddy and no group box, so the window's own caption has to take the
        // group's place: "Test, value 10".
        new ValueLabel(QStringLiteral("孤值标签"), this);   // straight in the window
        named(new QLabel(QStringLiteral("余量"), this), "余量标记标签");
        new ValueLabel(QStringLiteral("余量值标签"), this);   // by the naming rule alone
        // The window stays in English for the Chinese rows of the test too. The language of the
        // result must therefore follow the one handed to ControlCaptions.
        applyLanguage(UiLanguage::English);
    }

protected:
    std::span<const Caption> captionTable() const override
    {
        // The array is static because the returned span only points at it and would dangle after
        // the return if it were a local. The entry with an empty name captions the window itself,
        // and the others go by object name.
        static constexpr Caption table[] = {
            {"", "试验", "Test"},
            {"电池组分组框", "电池组", "Pack"},
            {"电压标记标签", "电压", "Voltage"},
            {"功率标记", "功率", "Power"},
            {"余量标记标签", "余量", "Remaining"},
            {"供电分组框", "供电", "Supply"},
        };
        return table;
    }

private:
    // Returns the widget in its own type, so that it can be created, named and placed in a single
    // expression.
    template <typename T> static T* named(T* w, const char* name)
    {
        w->setObjectName(QString::fromUtf8(name));
        return w;
    }
};

} // namespace

class TestReportCaptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyWindowEveryValueCaptioned_data();
    void everyWindowEveryValueCaptioned();
    void englishCaptionsHaveNoChinese_data();
    void englishCaptionsHaveNoChinese();
    void captionsFromTheWindowsOwnSources_data();
    void captionsFromTheWindowsOwnSources();
    void waysToFindACaption_data();
    void waysToFindACaption();
    void unitBesideAValue_data();
    void unitBesideAValue();
};

void TestReportCaptions::everyWindowEveryValueCaptioned_data()
{
    QTest::addColumn<UiLanguage>("language");
    QTest::newRow("English") << UiLanguage::English;
    QTest::newRow("Chinese") << UiLanguage::Chinese;
}

void TestReportCaptions::everyWindowEveryValueCaptioned()
{
    QFETCH(UiLanguage, language);
    AllWindows r(language);
    const QJsonObject report = buildReport({*r.window, r.context, r.catalog});
    QCOMPARE(report["language"].toString(), language == UiLanguage::English ? QStringLiteral("en") : QStringLiteral("zh"));
    const QHash<QString, QString> english = r.englishCaptions();
    // Offenders are gathered and reported together at the end, so that one run names them all
    // instead of stopping at the first.
    QStringList empty, chineseWhereEnglish;
    int windows = 0;
    for (const QJsonValue& w : report["windows"].toArray()) {
        ++windows;
        for (const QJsonValue& c : w["controls"].toArray()) {
            const QString caption = c["caption"].toString();
            const QString where = w["name"].toString() + u'/' + c["object"].toString();
            if (caption.trimmed().isEmpty())
                empty << where;
            // A cell's caption is its row and column joined by ", ", so each part is looked up
            // alone: "SOC, unit 2" is checked as "SOC" and "unit 2". Chinese that has no known
            // English passes.
            if (language == UiLanguage::English)
                for (const QString& part : caption.split(QStringLiteral(", ")))
                    if (hasChinese(part) && english.contains(part))
                        chineseWhereEnglish << QStringLiteral("%1: %2 (%3)").arg(where, part, english.value(part));
        }
    }
    // A report with no windows would leave both lists empty and pass the checks below, which is
    // why the count comes first.
    QCOMPARE(windows, int(r.catalog.entries().size()));   // every window was in the report
    QVERIFY2(empty.isEmpty(), qPrintable(empty.join(u'\n')));
    QVERIFY2(chineseWhereEnglish.isEmpty(), qPrintable(chineseWhereEnglish.join(u'\n')));
}

void TestReportCaptions::englishCaptionsHaveNoChinese_data()
{
    QTest::addColumn<UiLanguage>("language");
    QTest::addColumn<bool>("switchToEnglish");
    QTest::newRow("English session") << UiLanguage::English << false;
    QTest::newRow("Chinese session") << UiLanguage::Chinese << false;
    QTest::newRow("Chinese session switched to English") << UiLanguage::Chinese << true;
}

// Every value entry of every catalog window has an English caption with no Chinese in it,
// whichever language the windows were opened in and after a switch to English with them open;
// and an English report captions nothing in Chinese (its controls, summary figures and identity).
void TestReportCaptions::englishCaptionsHaveNoChinese()
{
    QFETCH(UiLanguage, language);
    QFETCH(bool, switchToEnglish);
    AllWindows r(language);
    if (switchToEnglish) {
        r.window->onEnglishClicked();
        language = UiLanguage::English;
    }
    QStringList chinese;
    int values = 0;
    for (const ValueEntry& e : r.link.values().entries())
        if (e.kind == EntryKind::Value) {
            ++values;
            if (e.english.trimmed().isEmpty() || hasCjk(e.english))
                chinese << QStringLiteral("%1::%2 '%3'").arg(e.window, e.object, e.english);
        }
    QVERIFY(values > 150);
    if (language == UiLanguage::English) {
        const QJsonObject report = buildReport({*r.window, r.context, r.catalog});
        for (const QJsonValue& w : report["windows"].toArray())
            for (const QJsonValue& c : w["controls"].toArray())
                if (hasCjk(c["caption"].toString()))
                    chinese << QStringLiteral("report %1::%2 '%3'").arg(w["name"].toString(), c["object"].toString(), c["caption"].toString());
        for (const char* part : {"identity", "summary"}) {
            const QJsonArray list = QString::fromLatin1(part) == u"identity" ? report[part].toArray() : report[part]["figures"].toArray();
            for (const QJsonValue& f : list)
                if (hasCjk(f["caption"].toString()))
                    chinese << QStringLiteral("report %1 %2 '%3'").arg(QString::fromLatin1(part), f["key"].toString(), f["caption"].toString());
        }
    }
    for (const QString& line : chinese)   // each named: a failure's message is cut short
        qWarning().noquote() << "Chinese in an English caption:" << line;
    QVERIFY2(chinese.isEmpty(), qPrintable(QStringLiteral("%1 English captions in Chinese").arg(chinese.size())));
}

void TestReportCaptions::captionsFromTheWindowsOwnSources_data()
{
    QTest::addColumn<UiLanguage>("language");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("caption");
    const auto en = UiLanguage::English;
    const auto zh = UiLanguage::Chinese;
    // caption table of the label beside the value
    QTest::newRow("SOC, English") << en << "bms" << "电量值标签" << "Battery Level";
    QTest::newRow("SOC, Chinese") << zh << "bms" << "电量值标签" << "电量";
    // the row beside a limit value, and the 12 V supply, whose caption labels follow no rule
    QTest::newRow("charge acceptance") << en << "bms" << "充电接受能力值标签" << "Charge accept ability";
    QTest::newRow("12 V supply") << en << "bms" << "低压供电12V值标签" << "BMS 12V voltage";
    // a drawn table's cell: its row and its column
    QTest::newRow("EMS cell, English") << en << "ems" << "unitCell_4_2" << "SOC, unit 2";
    QTest::newRow("EMS cell, Chinese") << zh << "ems" << "unitCell_4_2" << "SOC，2号单元";
    QTest::newRow("EMS cell of a translated row") << en << "ems" << "unitCell_5_0" << "Power, unit 0";
    QTest::newRow("EMS global cell") << en << "ems" << "globalCell_2" << "Chg_Cap, all units";
    QTest::newRow("EMS heading row") << en << "ems" << "unitCell_1_7" << "unit 7";
    // a value the window names itself, beside a unit label that is no caption
    QTest::newRow("DC meter live current") << en << "dcmeter" << "实时电流值标签" << "Live current";
    QTest::newRow("DC meter live voltage, Chinese") << zh << "dcmeter" << "实时电压值标签" << "实时电压";
    // a reserved row the form captions "*": its key in Chinese, its English name in English
    QTest::newRow("EMS reserved row") << en << "ems" << "保留1值标签" << "Reserved 1";
    QTest::newRow("EMS reserved row, Chinese") << zh << "ems" << "保留1值标签" << "保留1";
    // values whose window shows Chinese captions in both languages: named in English all the same
    QTest::newRow("GB/T socket state") << en << "bms" << "充电插头值标签" << "Socket state";
    QTest::newRow("GB/T socket state, Chinese") << zh << "bms" << "充电插头值标签" << "插座状态";
    QTest::newRow("GB/T row") << en << "bms" << "充电插座电流限制值值标签" << "Socket current limit";
    QTest::newRow("AC meter phase A power") << en << "acmeter" << "A相有功功率值标签" << "Phase A active power";
    QTest::newRow("AC meter phase A power, Chinese") << zh << "acmeter" << "A相有功功率值标签" << "A相有功功率";
    QTest::newRow("AC meter row") << en << "acmeter" << "模块ID值标签" << "Module ID";
    QTest::newRow("clock field") << en << "datalogger" << "分值标签" << "Minute";
}

void TestReportCaptions::captionsFromTheWindowsOwnSources()
{
    QFETCH(UiLanguage, language);
    QFETCH(QString, window);
    QFETCH(QString, object);
    QFETCH(QString, caption);
    AllWindows r(language);
    // A wrong window or object name shows up here as "(no such control)" against the expected
    // caption.
    QCOMPARE(captionIn(buildReport({*r.window, r.context, r.catalog}), window, object), caption);
}

void TestReportCaptions::waysToFindACaption_data()
{
    QTest::addColumn<UiLanguage>("language");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("caption");
    const auto en = UiLanguage::English;
    const auto zh = UiLanguage::Chinese;
    QTest::newRow("grid, caption table") << en << "总电压值标签" << "Voltage";
    QTest::newRow("grid, caption table, Chinese") << zh << "总电压值标签" << "电压";
    QTest::newRow("grid, left of it, not the unit") << en << "温度值标签" << "温度";
    // Value 3 because the voltage and the temperature come before it in the group. The plain
    // labels between them are not counted.
    QTest::newRow("nothing beside it") << en << "无名一值标签" << "Pack, value 3";
    QTest::newRow("nothing beside it, Chinese") << zh << "无名一值标签" << "电池组 第3项";
    QTest::newRow("a value to its left") << en << "无名二值标签" << "Pack, value 4";
    QTest::newRow("box layout, caption by its Chinese") << en << "供电值标签" << "Supply";
    QTest::newRow("box layout, Chinese") << zh << "供电值标签" << "供电";
    QTest::newRow("buddy, colon dropped") << en << "电流甲值标签" << "电流";
    QTest::newRow("drawn on its line") << en << "功率甲值标签" << "Power";
    QTest::newRow("table cell") << en << "cell_1_3" << "Power, unit 3";
    QTest::newRow("table cell, Chinese") << zh << "cell_1_3" << "功率，3号单元";
    QTest::newRow("heading cell") << zh << "cell_0_3" << "3号单元";
    QTest::newRow("naming rule") << en << "余量值标签" << "Remaining";
    QTest::newRow("in no group") << en << "孤值标签" << "Test, value 10";
}

void TestReportCaptions::waysToFindACaption()
{
    QFETCH(UiLanguage, language);
    QFETCH(QString, object);
    QFETCH(QString, caption);
    bms::test::ShellFixture f;
    // The window works on the fixture's context, so the fixture is declared first and is destroyed
    // after the window.
    CaptionedWindow window(f.context);
    const ControlCaptions captions(window, language);
    // The search goes through all descendants, so the object names in CaptionedWindow have to be
    // unique.
    QWidget* control = window.findChild<QWidget*>(object);
    QVERIFY(control);
    QCOMPARE(captions.captionOf(control), caption);
}

void TestReportCaptions::unitBesideAValue_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("unit");
    QTest::newRow("a unit to its right") << "温度值标签" << "°C";
    QTest::newRow("nothing to its right") << "总电压值标签" << "";
    QTest::newRow("a value to its right") << "无名一值标签" << "";
    QTest::newRow("a caption to its right") << "孤值标签" << "";
}

// The unit a window's value is declared with when a label beside it names one: in the model's
// entry, where the report takes it and its number from.
void TestReportCaptions::unitBesideAValue()
{
    QFETCH(QString, object);
    QFETCH(QString, unit);
    bms::test::ShellFixture f;
    CaptionedWindow window(f.context);
    window.declareValues();
    const ValueEntry* e = f.link.values().find(QStringLiteral("试验窗口"), object);
    QVERIFY(e);
    QCOMPARE(e->unit, unit);
    if (!unit.isEmpty()) {
        window.findChild<ValueLabel*>(object)->setValue(QStringLiteral("21.5") + unit);
        QVERIFY(e->hasNumber);
        QCOMPARE(e->number, 21.5);
    }
}

QTEST_MAIN(TestReportCaptions)
#include "tst_reportcaptions.moc"
