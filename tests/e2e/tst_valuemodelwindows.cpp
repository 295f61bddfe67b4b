// Every window of the catalog on the simulated installation, in both languages: every value
// display is its entry of the value model at every moment (text and state, whichever way the
// window set it), a read's request and reply move the entry through waiting to a value stamped
// with the reply's time, a read that cannot leave and a write's echo are error and done, and a
// lost link leaves every entry stale; at each of those moments the report (a reader of the
// model) takes no "*", Wait, Done or Error for a value.
#include "catalogonsimulator.h"
#include "modulewindow.h"
#include "report.h"
#include "valuelabel.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace bms;

namespace {

// The texts a display shows for no reading, spelled out here rather than asked of the model.
bool isMarker(const QString& text)
{
    return text.isEmpty() || text == u"*" || text == u"Wait" || text == u"Done" || text == u"Error";
}

struct Installation : bms::test::CatalogOnSimulator {
    explicit Installation(UiLanguage language)
    {
        if (language == UiLanguage::English)
            window->onEnglishClicked();
        else
            window->onChineseClicked();
    }
    std::vector<ModuleWindow*> openAll()
    {
        std::vector<ModuleWindow*> open;
        for (const WindowEntry& e : catalog.entries())
            if (ModuleWindow* w = window->openWindow(e.shortName))
                open.push_back(w);
        return open;
    }
    // "window/object: shown 'x' (state), model 'y' (state)" for each display its entry differs from.
    QStringList differences(const std::vector<ModuleWindow*>& windows)
    {
        QStringList out;
        for (ModuleWindow* w : windows)
            for (ValueLabel* l : w->findChildren<ValueLabel*>()) {
                if (l->objectName().isEmpty())
                    continue;
                const ValueEntry* e = l->entry();
                if (!e) {
                    out << QStringLiteral("%1: no entry").arg(l->objectName());
                    continue;
                }
                // a local display, or a default text never published, is no reading
                ValueState shown = ValueModel::stateOfText(l->text());
                if (l->local() || (!l->published() && shown == ValueState::Value))
                    shown = ValueState::Unknown;
                if (e->text != l->text() || e->state != shown)
                    out << QStringLiteral("%1/%2: shown '%3' (%4), model '%5' (%6)")
                               .arg(e->window, e->object, l->text(), valueStateName(shown), e->text, valueStateName(e->state));
            }
        return out;
    }
    // Clicks every read button each window shows.
    void readAll(const std::vector<ModuleWindow*>& windows)
    {
        for (ModuleWindow* w : windows)
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->objectName().startsWith(u"读") && b->isEnabled() && b->isVisibleTo(w))
                    b->click();
    }
    // What the report says against the one rule: a control is a value only when its text is a
    // reading, has a number only then, and none is fresh once the link is lost. `states` counts
    // the controls of each state.
    QStringList readerMistakes(bool linkLost, QHash<QString, int>* states = nullptr)
    {
        const QJsonObject report = buildReport({*window, context, catalog});
        QStringList out;
        QJsonArray all;
        for (const QJsonValue& f : report["summary"]["figures"].toArray())
            if (f["key"].toString() != u"cellSpread")   // worked out of two readings, no entry of its own
                all.append(f);
        for (const QJsonValue& w : report["windows"].toArray())
            for (const QJsonValue& c : w["controls"].toArray())
                all.append(c);
        for (const QJsonValue& c : all) {
            const QString state = c["state"].toString(), text = c["text"].toString();
            if (states)
                ++(*states)[state];
            const bool value = state == u"value";
            if ((value && isMarker(text)) || (!value && !c["value"].isNull()) || (value && linkLost && c["stale"] != true))
                out << QStringLiteral("%1: '%2' taken as %3%4").arg(c["object"].toString(), text, state, c["stale"] == true ? " (stale)" : "");
        }
        for (const QJsonValue& id : report["identity"].toArray())
            if (isMarker(id["text"].toString()))
                out << QStringLiteral("identity %1: '%2'").arg(id["key"].toString(), id["text"].toString());
        return out;
    }
    int withValue() const
    {
        const auto& all = link.values().entries();
        return int(std::count_if(all.begin(), all.end(), [](const ValueEntry& e) { return e.hasValue(); }));
    }
};

} // namespace

class TestValueModelWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyDisplayIsItsEntry_data()
    {
        QTest::addColumn<UiLanguage>("language");
        QTest::newRow("English") << UiLanguage::English;
        QTest::newRow("Chinese") << UiLanguage::Chinese;
    }
    void everyDisplayIsItsEntry()
    {
        QFETCH(UiLanguage, language);
        Installation r(language);
        const std::vector<ModuleWindow*> windows = r.openAll();
        QCOMPARE(windows.size(), r.catalog.entries().size());
        // opened and never asked: every display is there, unknown
        QVERIFY2(r.differences(windows).isEmpty(), qPrintable(r.differences(windows).join(u'\n')));
        QStringList shownBeforeAsking;
        for (const ValueEntry& e : r.link.values().entries())
            if (e.hasValue())
                shownBeforeAsking << e.window + u'/' + e.object + u' ' + e.text;
        QVERIFY2(shownBeforeAsking.isEmpty(), qPrintable(shownBeforeAsking.join(u'\n')));
        QHash<QString, int> states;
        QVERIFY2(r.readerMistakes(false, &states).isEmpty(), qPrintable(r.readerMistakes(false).join(u'\n')));
        QVERIFY(states.value(QStringLiteral("unknown")) > 150);

        // every read asked with no link: a request that cannot leave is an error
        r.context.setModalBoxesSuppressed(true);
        r.readAll(windows);
        QVERIFY2(r.differences(windows).isEmpty(), qPrintable(r.differences(windows).join(u'\n')));
        states.clear();
        QVERIFY2(r.readerMistakes(false, &states).isEmpty(), qPrintable(r.readerMistakes(false).join(u'\n')));
        QVERIFY2(states.value(QStringLiteral("error")) > 50, qPrintable(QString::number(states.value(QStringLiteral("error")))));

        QVERIFY(r.connect());
        // every read of every window asked once: waiting, then the replies
        r.readAll(windows);
        QVERIFY2(r.differences(windows).isEmpty(), qPrintable(r.differences(windows).join(u'\n')));
        states.clear();
        QVERIFY2(r.readerMistakes(false, &states).isEmpty(), qPrintable(r.readerMistakes(false).join(u'\n')));
        QVERIFY(states.value(QStringLiteral("waiting")) > 50);
        QTRY_VERIFY_WITH_TIMEOUT(r.withValue() > 150, 10000);
        QVERIFY2(r.differences(windows).isEmpty(), qPrintable(r.differences(windows).join(u'\n')));

        // a write's echo
        ModuleWindow* bms = r.window->moduleWindow(WindowKind::Bms);
        QVERIFY(bms);
        bms->findChild<QLineEdit*>(QStringLiteral("放电终止电压设定编辑框"))->setText(QStringLiteral("2900"));
        bms->findChild<QPushButton*>(QStringLiteral("保存放电终止电压按钮"))->click();
        const ValueEntry* echoed = r.link.values().find(modelWindowName(bms), QStringLiteral("放电终止电压值标签"));
        QVERIFY(echoed);
        QTRY_COMPARE_WITH_TIMEOUT(echoed->state, ValueState::Done, 5000);
        QVERIFY2(r.differences(windows).isEmpty(), qPrintable(r.differences(windows).join(u'\n')));
        states.clear();
        QVERIFY2(r.readerMistakes(false, &states).isEmpty(), qPrintable(r.readerMistakes(false).join(u'\n')));
        QVERIFY(states.value(QStringLiteral("done")) >= 1);
        QVERIFY(states.value(QStringLiteral("value")) > 150);

        // the identity as the windows read it
        ValueModel& model = r.link.values();
        const auto valueOf = [&](const char* window, const char* object) {
            const ValueEntry* e = model.find(QString::fromUtf8(window), QString::fromUtf8(object));
            return e && e->hasValue() ? e->text : QString();
        };
        for (ModuleWindow* w : windows)
            for (const char* read : {"读BMC主机版本按钮", "读BMC编号按钮"})
                if (auto* b = w->findChild<QPushButton*>(QString::fromUtf8(read)); b && b->window() == w)
                    b->click();
        QTRY_VERIFY_WITH_TIMEOUT(!valueOf("BmsDebugWindow", "BMC固件版本值标签").isEmpty(), 5000);
        QCOMPARE(model.identity().firmware, valueOf("BmsDebugWindow", "BMC固件版本值标签"));
        QTRY_COMPARE_WITH_TIMEOUT(model.identity().bicCount, r.options.bics, 5000);
        QCOMPARE(model.identity().device, QString::number(r.options.device));
        QTRY_VERIFY_WITH_TIMEOUT(!valueOf("factoryCalibrationWindow", "BMC编号值标签").isEmpty(), 5000);
        QCOMPARE(model.identity().bmc, valueOf("factoryCalibrationWindow", "BMC编号值标签"));

        // live values are stamped by the reply, and a lost link leaves them stale
        const ValueEntry* soc = model.find(QStringLiteral("BmsDebugWindow"), QStringLiteral("电量值标签"));
        QVERIFY(soc);
        QTRY_VERIFY_WITH_TIMEOUT(model.fresh(*soc), 5000);
        QVERIFY(soc->utcMs > 0);
        QVERIFY(model.ageSeconds(*soc) >= 0 && model.ageSeconds(*soc) < 5);
        r.window->onStartStop();
        QTRY_VERIFY_WITH_TIMEOUT(r.link.state() == LinkState::Stopped, 5000);
        QStringList fresh;
        for (const ValueEntry& e : model.entries())
            if (model.fresh(e))
                fresh << e.window + u'/' + e.object + u' ' + e.text;
        QVERIFY2(fresh.isEmpty(), qPrintable(fresh.join(u'\n')));
        QVERIFY2(r.differences(windows).isEmpty(), qPrintable(r.differences(windows).join(u'\n')));
        QVERIFY2(r.readerMistakes(true).isEmpty(), qPrintable(r.readerMistakes(true).join(u'\n')));
    }
};

QTEST_MAIN(TestValueModelWindows)
#include "tst_valuemodelwindows.moc"
