// The buttons and inputs of the catalog's windows as the value model's actions and inputs, on
// the simulated installation: pressing an action through the model sends what clicking its
// button sends, an input assigned through the model holds what typing would, and a text the
// control refuses is refused with the reason.
#include "catalogonsimulator.h"
#include "modulewindow.h"
#include "valuelabel.h"
#include "windowresolver.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace bms;

namespace {

// Each test function builds its own Installation, and a data-driven function runs once per row, so
// a text assigned, a button disabled or a window closed in one row is not seen by the next.
struct Installation : bms::test::CatalogOnSimulator {
    ModuleWindow* open(const QString& shortName) { return window->openWindow(shortName); }
    // The lines the link sends while `act` runs.
    QStringList sentBy(const std::function<void()>& act)
    {
        // The spy exists only from here to the return, so lines logged before `act` are left out.
        // Nothing here waits after `act` returns either: a line logged later, from a timer or a
        // reply, is not in the list.
        QSignalSpy sent(&link, &Link::logSentLine);
        act();
        QStringList lines;
        for (const QList<QVariant>& s : sent)
            lines << s.at(0).toString();
        return lines;
    }
};

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name ending in
// _data, whose rows QFETCH reads by column name. A renamed column or slot therefore has to be
// renamed on both sides.
class TestWindowActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every push button a window of the catalog shows is an action of the model with a class.
    void everyButtonIsAnAction_data()
    {
        QTest::addColumn<QString>("window");
        WindowCatalog catalog;
        registerAllWindows(catalog);
        // The rows come from the catalog itself, so a window registered later is covered without
        // touching this test.
        for (const WindowEntry& e : catalog.entries())
            QTest::newRow(qPrintable(e.shortName)) << e.shortName;
    }
    void everyButtonIsAnAction()
    {
        QFETCH(QString, window);
        Installation r;
        ModuleWindow* w = r.open(window);
        QVERIFY(w);
        const ValueModel& model = r.link.values();
        // Gathered rather than checked one by one, so a failing run names all the window's
        // offending buttons at once.
        QStringList unclassed;
        for (QPushButton* b : w->findChildren<QPushButton*>()) {
            // findChildren also descends into child dialogs, which are windows of their own; their
            // buttons do not belong to this window's name in the model.
            if (b->window() != w)
                continue;
            const ValueEntry* e = model.find(modelWindowName(w), b->objectName());
            // The model is asked by object name, so a button without one fails whatever the lookup
            // gives. The message adds the button's caption, the only way to recognise an unnamed
            // one.
            if (b->objectName().isEmpty() || !e || e->kind != EntryKind::Action)
                unclassed << QStringLiteral("%1 \"%2\"").arg(b->objectName(), b->text());
        }
        QVERIFY2(unclassed.isEmpty(), qPrintable(unclassed.join(u'\n')));
    }

    // The class a button's declaration gives it.
    void classes_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("cls");
        QTest::newRow("a relay ON") << "switch" << "开关1开按钮" << "power";
        QTest::newRow("a row's Read") << "switch" << "读地址起始编号按钮" << "read";
        QTest::newRow("a parameter Save") << "bms" << "保存最高极限电压按钮" << "setting";
        QTest::newRow("the HV on") << "bms" << "高压上电按钮" << "power";
        QTest::newRow("the console's raw send") << "console" << "rawSendButton" << "raw";
        QTest::newRow("a BMC number calibration") << "factory" << "标定BMC编号按钮" << "calibration";
        QTest::newRow("the current sensor's zero") << "bms" << "自动设置电流传感器零位按钮" << "calibration";
        QTest::newRow("the EMS run hold") << "ems" << "RunHold按钮" << "power";
        QTest::newRow("a chemistry preset") << "bms" << "磷酸铁锂按钮" << "power";
    }
    void classes()
    {
        QFETCH(QString, window);
        QFETCH(QString, button);
        QFETCH(QString, cls);
        Installation r;
        ModuleWindow* w = r.open(window);
        QVERIFY(w);
        // No connection is made in this test: the entry and its class have to be there once the
        // window is open.
        const ValueEntry* e = r.link.values().find(modelWindowName(w), button);
        QVERIFY2(e && e->kind == EntryKind::Action, qPrintable(button));
        QCOMPARE(actionClassName(e->action), cls);
    }

    // A press through the model sends the lines a click sends, with the inputs as assigned.
    void pressSendsWhatClickingSends_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("inputs");   // object=text, assigned before both presses
        QTest::newRow("a row's Read") << "switch" << "读地址起始编号按钮" << QStringList{};
        QTest::newRow("a row's Save") << "switch" << "保存地址起始编号按钮" << QStringList{"地址起始编号设定编辑框=17"};
        QTest::newRow("a relay ON") << "switch" << "开关1开按钮" << QStringList{};
        QTest::newRow("a timed relay ON") << "switch" << "开关2定时开按钮" << QStringList{"开关2定时设定编辑框=30"};
        QTest::newRow("a BMS parameter Save") << "bms" << "保存最高极限电压按钮" << QStringList{"最高极限电压设定编辑框=3650"};
        QTest::newRow("the console's raw frame")
            << "console" << "rawSendButton" << QStringList{"rawIdEdit=09A20016", "rawWord1Edit=1005FFFF", "rawWord2Edit=FFFFFFFF"};
        QTest::newRow("the WiFi name") << "wifi" << "保存WiFi名称按钮" << QStringList{"WiFi名称设定编辑框=site-7"};
    }
    void pressSendsWhatClickingSends()
    {
        QFETCH(QString, window);
        QFETCH(QString, button);
        QFETCH(QStringList, inputs);
        Installation r;
        QVERIFY(r.connect());
        ModuleWindow* w = r.open(window);
        QVERIFY(w);
        ValueModel& model = r.link.values();
        const QString name = modelWindowName(w);
        const ValueEntry* action = model.find(name, button);
        QVERIFY2(action && action->kind == EntryKind::Action, qPrintable(button));
        for (const QString& assignment : inputs) {
            // Split at the first '=' only, so a text may itself contain one: "rawIdEdit=09A20016"
            // gives the input rawIdEdit and the text 09A20016, and "a=b=c" would give a and b=c.
            const QString input = assignment.section(u'=', 0, 0), text = assignment.section(u'=', 1);
            const ValueEntry* in = model.find(name, input);
            QVERIFY2(in && in->kind == EntryKind::Input, qPrintable(input));
            // The input has to be tied to the button under test, as its main button or as one of
            // the further ones; otherwise assigning it would say nothing about this press.
            QVERIFY(in->sends == button || in->sendsAlso.contains(button));
            QString why;
            QVERIFY2(model.assign(name, input, text, &why), qPrintable(why));
            // The text is checked in both places, the control the click reads from and the model's
            // entry.
            QCOMPARE(w->findChild<QLineEdit*>(input)->text(), text);
            QCOMPARE(in->text, text);
        }
        auto* b = w->findChild<QPushButton*>(button);
        QVERIFY(b);
        // The click comes first and gives the reference; the model's press then follows on the
        // same window with the inputs unchanged.
        const QStringList clicked = r.sentBy([b] { b->click(); });
        // Without this, a button that sends nothing either way would pass, as two empty lists are
        // equal.
        QVERIFY(!clicked.isEmpty());
        QString why;
        bool pressed = false;
        const QStringList viaModel = r.sentBy([&] { pressed = model.press(name, button, &why); });
        QVERIFY2(pressed, qPrintable(why));
        // Compares the number and order of the lines as well as their text.
        QCOMPARE(viaModel, clicked);
    }

    // What an input's own rules refuse is refused through the model, with the reason, and the
    // control keeps what it held; a closed window or a disabled button refuses a press.
    void refusals_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        // 256 is the first value past the top of the range. The last column is only a part of the
        // reason to look for, not the whole sentence.
        QTest::newRow("above the row's range") << "switch" << "地址起始编号设定编辑框" << "256" << "0 to 255";
        QTest::newRow("not a number") << "switch" << "地址起始编号设定编辑框" << "12a" << "12a";
        QTest::newRow("no such choice") << "bms" << "电池类型选择组合框" << "nothing" << "nothing";
    }
    void refusals()
    {
        QFETCH(QString, window);
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        Installation r;
        // The reasons are matched against English words, so the language is set before anything is
        // refused.
        r.context.setLanguage(UiLanguage::English);
        ModuleWindow* w = r.open(window);
        QVERIFY(w);
        ValueModel& model = r.link.values();
        const QString name = modelWindowName(w);
        const ValueEntry* in = model.find(name, input);
        QVERIFY2(in && in->kind == EntryKind::Input, qPrintable(input));
        // A copy, because `in` points at the live entry: a reference would be compared with itself
        // below.
        const QString before = in->text;
        QString why;
        QVERIFY(!model.assign(name, input, text, &why));
        QVERIFY2(why.contains(reason), qPrintable(why));
        QCOMPARE(in->text, before);
    }

    void pressRefusedWhenTheButtonCannot()
    {
        Installation r;
        r.context.setLanguage(UiLanguage::English);
        ModuleWindow* w = r.open(QStringLiteral("switch"));
        QVERIFY(w);
        ValueModel& model = r.link.values();
        const QString name = modelWindowName(w);
        const QString on = QStringLiteral("开关1开按钮");
        auto* b = w->findChild<QPushButton*>(on);
        // Only the widget is disabled and the model is not told, so the refusal has to come from
        // the button's state at the time of the press.
        b->setEnabled(false);
        QString why;
        QVERIFY(!model.press(name, on, &why));
        QVERIFY2(why.contains(u"disabled"), qPrintable(why));
        w->close();
        // A deletion put off with deleteLater waits for an event loop, and none runs here, so such
        // events are delivered by hand. From here on `w` and `b` may dangle; only the copied
        // `name` and `on` are used.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!model.press(name, on, &why));
        QVERIFY2(why.contains(u"not open"), qPrintable(why));
        // the entry outlives its window, with its class
        QCOMPARE(model.find(name, on)->action, ActionClass::Power);
    }

    // A procedure's set and press go through the model: refused as the model refuses them.
    void resolverSetsAndPressesThroughTheModel()
    {
        Installation r;
        QVERIFY(r.connect());
        WindowResolver resolver(*r.window, r.context);
        const ControlName edit{QStringLiteral("switch"), QStringLiteral("地址起始编号设定编辑框")};
        // The resolver answers with the reason for a refusal, so an empty text means success. 300
        // is outside the row's 0 to 255 and is refused, 12 is accepted.
        QVERIFY(!resolver.setText(edit, QStringLiteral("300")).isEmpty());
        QVERIFY(resolver.setText(edit, QStringLiteral("12")).isEmpty());
        // A QVERIFY that fails inside the lambda returns from the lambda only, not from the test;
        // the checks on `sent` still run after it.
        const QStringList sent = r.sentBy([&] {
            QVERIFY(resolver.press({QStringLiteral("switch"), QStringLiteral("保存地址起始编号按钮")}).isEmpty());
        });
        QCOMPARE(sent.size(), 1);
        // 12 is 0C in hex, here the first of the four bytes, which shows that the accepted text
        // was sent and not the refused 300.
        QVERIFY2(sent.first().contains(u"0C000000"), qPrintable(sent.first()));
        // An unknown control must give a reason too, with its zh text filled in.
        const RunText none = resolver.press({QStringLiteral("switch"), QStringLiteral("无此按钮")});
        QVERIFY(!none.isEmpty() && !none.zh.isEmpty());
    }
};

QTEST_MAIN(TestWindowActions)
#include "tst_windowactions.moc"
