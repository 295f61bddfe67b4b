// The value model without widgets: which texts are values and which are numbers, entries kept by
// window and object, reply times from the link's clock, and staleness after the link changes.
#include "link.h"
#include "valuemodel.h"

#include <QTest>

using namespace bms;

Q_DECLARE_METATYPE(bms::ValueState)

class TestValueModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stateOfText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ValueState>("state");
        QTest::newRow("never asked") << "*" << ValueState::Unknown;
        QTest::newRow("empty") << "" << ValueState::Unknown;
        QTest::newRow("waiting") << "Wait" << ValueState::Waiting;
        QTest::newRow("write echo") << "Done" << ValueState::Done;
        QTest::newRow("error") << "Error" << ValueState::Error;
        QTest::newRow("a number") << "3650" << ValueState::Value;
        QTest::newRow("a word the device gave") << "Not read" << ValueState::Value;
        QTest::newRow("a named state") << "OFF" << ValueState::Value;
        QTest::newRow("not the marker, only like it") << "Waiting" << ValueState::Value;
        QTest::newRow("two stars") << "**" << ValueState::Value;
    }
    void stateOfText()
    {
        QFETCH(QString, text);
        QFETCH(ValueState, state);
        QCOMPARE(ValueModel::stateOfText(text), state);
        QCOMPARE(ValueModel::isValueText(text), state == ValueState::Value);
    }

    void numberOf_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("number");
        QTest::newRow("integer") << "3650" << "" << true << 3650.0;
        QTest::newRow("negative decimal") << "-12.5" << "" << true << -12.5;
        QTest::newRow("spaces around") << " 7 " << "" << true << 7.0;
        QTest::newRow("the entry's own unit") << "3.412V" << "V" << true << 3.412;
        QTest::newRow("the unit after a space") << "25 °C" << "°C" << true << 25.0;
        QTest::newRow("another unit") << "3.412V" << "mV" << false << 0.0;
        QTest::newRow("a unit the entry has none of") << "3.412V" << "" << false << 0.0;
        QTest::newRow("the unit alone") << "V" << "V" << false << 0.0;
        QTest::newRow("part of the text") << "12 of 16" << "" << false << 0.0;
        QTest::newRow("hex digits") << "0x1A" << "" << false << 0.0;
        QTest::newRow("NaN") << "nan" << "" << false << 0.0;
        QTest::newRow("infinity") << "inf" << "" << false << 0.0;
        QTest::newRow("group separator") << "1,000" << "" << false << 0.0;
        QTest::newRow("a word") << "OFF" << "" << false << 0.0;
        QTest::newRow("empty") << "" << "" << false << 0.0;
        QTest::newRow("too large for a double") << "1e999" << "" << false << 0.0;
    }
    void numberOf()
    {
        QFETCH(QString, text);
        QFETCH(QString, unit);
        QFETCH(bool, isNumber);
        QFETCH(double, number);
        double got = 0;
        QCOMPARE(ValueModel::numberOf(text, unit, &got), isNumber);
        if (isNumber)
            QCOMPARE(got, number);
    }

    // One entry per window and object, at a stable address; a set follows the state, the text,
    // the number and the time of the reply.
    void entriesFollowWhatIsShown()
    {
        ValueModel model;
        qint64 utc = 1'700'000'000'000;
        model.setUtcClock([&] { return utc; });
        ValueEntry& soc = model.entry(QStringLiteral("bmsWindow"), QStringLiteral("电量值标签"));
        ValueEntry& other = model.entry(QStringLiteral("emsWindow"), QStringLiteral("电量值标签"));
        QVERIFY(&soc != &other);
        for (int i = 0; i < 100; ++i)
            model.entry(QStringLiteral("w"), QString::number(i));   // more entries move none
        QCOMPARE(&model.entry(QStringLiteral("bmsWindow"), QStringLiteral("电量值标签")), &soc);
        QCOMPARE(model.find(QStringLiteral("bmsWindow"), QStringLiteral("电量值标签")), &soc);
        QVERIFY(!model.find(QStringLiteral("bmsWindow"), QStringLiteral("无此值标签")));
        QCOMPARE(soc.state, ValueState::Unknown);
        QCOMPARE(soc.text, QStringLiteral("*"));

        ValueModel::describe(soc, QStringLiteral("电量"), QStringLiteral("Battery Level"), QStringLiteral("%"));
        model.set(soc, ValueState::Waiting, QStringLiteral("Wait"));
        QVERIFY(!soc.hasValue());
        QCOMPARE(soc.utcMs, -1);
        QVERIFY(model.ageSeconds(soc) < 0);

        model.set(soc, ValueState::Value, QStringLiteral("87%"));
        QVERIFY(soc.hasValue());
        QVERIFY(model.fresh(soc));
        QVERIFY(soc.hasNumber);
        QCOMPARE(soc.number, 87.0);
        QCOMPARE(soc.utcMs, utc);
        QVERIFY(model.ageSeconds(soc) >= 0);

        // the same text again: the reply's time moves, nothing else
        utc += 500;
        model.set(soc, ValueState::Value, soc.text, false);
        QCOMPARE(soc.utcMs, utc);
        QCOMPARE(soc.number, 87.0);

        model.set(soc, ValueState::Error, QStringLiteral("Error"));
        QVERIFY(!soc.hasValue());
        QVERIFY(!soc.hasNumber);
        QCOMPARE(soc.utcMs, utc);   // an error is an answer too
        QCOMPARE(model.entriesOf(QStringLiteral("bmsWindow")).size(), size_t(1));
    }

    // The values one message sets carry its time, the clock read once; outside a message each
    // set reads it.
    void oneMessageOneTime()
    {
        ValueModel model;
        qint64 utc = 1'000;
        int reads = 0;
        model.setUtcClock([&] {
            ++reads;
            return utc += 10;
        });
        ValueEntry& a = model.entry(QStringLiteral("w"), QStringLiteral("a"));
        ValueEntry& b = model.entry(QStringLiteral("w"), QStringLiteral("b"));
        {
            const ValueModel::Reply reply(model);
            model.set(a, ValueState::Value, QStringLiteral("1"));
            model.set(b, ValueState::Done, QStringLiteral("Done"));
            model.set(a, ValueState::Waiting, QStringLiteral("Wait"));   // no time, no clock
            model.set(a, ValueState::Value, QStringLiteral("2"));
        }
        QCOMPARE(reads, 1);
        QCOMPARE(a.utcMs, b.utcMs);
        {
            const ValueModel::Reply nothingSet(model);
        }
        QCOMPARE(reads, 1);
        model.set(a, ValueState::Value, QStringLiteral("3"));
        model.set(b, ValueState::Value, QStringLiteral("4"));
        QCOMPARE(reads, 3);
        QVERIFY(b.utcMs > a.utcMs);
    }

    void staleUntilTheNextReply()
    {
        ValueModel model;
        ValueEntry& a = model.entry(QStringLiteral("w"), QStringLiteral("a"));
        ValueEntry& b = model.entry(QStringLiteral("w"), QStringLiteral("b"));
        model.set(a, ValueState::Value, QStringLiteral("1"));
        model.set(b, ValueState::Value, QStringLiteral("2"));
        model.markStale();
        QVERIFY(model.stale(a) && model.stale(b));
        QVERIFY(a.hasValue());   // the last the device said, but not now
        QVERIFY(!model.fresh(a));
        model.set(a, ValueState::Value, QStringLiteral("1"), false);
        QVERIFY(!model.stale(a));
        QVERIFY(model.stale(b));
    }

    // The link's own changes make what it brought stale: a state change (lost, reconnecting,
    // up again), a replay started or ended; its messages' time is the replay's while replaying.
    void theLinkMakesValuesStale()
    {
        Link link(nullptr);
        ValueModel& model = link.values();
        ValueEntry& e = model.entry(QStringLiteral("w"), QStringLiteral("a"));
        model.set(e, ValueState::Value, QStringLiteral("5"));
        QVERIFY(model.fresh(e));
        link.setReplaying(true);
        QVERIFY(!model.fresh(e));
        link.setReplayTimeMs(1'600'000'000'123);
        model.set(e, ValueState::Value, QStringLiteral("6"));
        QCOMPARE(e.utcMs, 1'600'000'000'123);
        QVERIFY(model.fresh(e));
        link.setReplaying(false);
        QVERIFY(model.stale(e));

        model.set(e, ValueState::Value, QStringLiteral("7"));
        // a start that cannot connect still changes the state, and what was shown goes stale
        link.transport().setTransportKind(TransportKind::Network);
        link.transport().setHost(QStringLiteral("127.0.0.1"));
        link.transport().setPortText(QStringLiteral("1"));
        link.startStop();
        QTRY_VERIFY_WITH_TIMEOUT(model.stale(e), 5000);
        if (link.state() != LinkState::Stopped)
            link.startStop();
        QCOMPARE(model.identity().device, link.deviceNumber());
        link.setDeviceNumber(QStringLiteral("123456789"));
        QCOMPARE(model.identity().device, QStringLiteral("123456789"));
    }

    // Presses and assignments reach only a live handler, say why otherwise in the model's
    // language, and an action's press is told to every observer with the inputs it sends.
    void actionsAndInputs()
    {
        ValueModel m;
        const QString w = QStringLiteral("w");
        QString why;
        QVERIFY(!m.press(w, QStringLiteral("nothing"), &why));
        QVERIFY2(why.contains(u"nothing"), qPrintable(why));
        m.entry(w, QStringLiteral("display"));
        QVERIFY(!m.press(w, QStringLiteral("display"), &why));   // a value is no action

        ValueEntry& save = m.declareAction(w, QStringLiteral("save"), ActionClass::Setting);
        QCOMPARE(actionClassName(save.action), QStringLiteral("setting"));
        ValueEntry& input = m.declareInput(w, QStringLiteral("edit"), QStringLiteral("save"));
        m.declareInput(w, QStringLiteral("other"));
        m.setLanguage(false);
        QVERIFY(!m.press(w, QStringLiteral("save"), &why));   // no window registered it
        QCOMPARE(why, QStringLiteral("the window w is not open"));
        m.setLanguage(true);
        QVERIFY(!m.assign(w, QStringLiteral("edit"), QStringLiteral("1"), &why));
        QCOMPARE(why, QStringLiteral("窗口w未打开"));

        int pressed = 0;
        QStringList sent;
        const int observer = m.addPressedObserver([&](const ValueEntry& a, bool) {
            ++pressed;
            for (const ValueEntry* i : m.inputsSentBy(a))
                sent << i->object + u'=' + i->text;
        });
        m.setPressHandler(save, [&]() -> std::optional<Refusal> {
            m.actionPressed(save);   // what its button's click does
            return std::nullopt;
        });
        m.setAssignHandler(input, [&](const QString& text) -> std::optional<Refusal> {
            if (text.startsWith(u'-'))
                return Refusal{QStringLiteral("not negative"), QStringLiteral("不能为负")};
            m.setInput(input, text);
            return std::nullopt;
        });
        Refusal refusal;
        QVERIFY(!m.assign(w, QStringLiteral("edit"), QStringLiteral("-3"), &refusal));
        QCOMPARE(refusal.english, QStringLiteral("not negative"));
        QCOMPARE(refusal.chinese, QStringLiteral("不能为负"));
        QVERIFY(m.assign(w, QStringLiteral("edit"), QStringLiteral("12.5")));
        QVERIFY(input.hasNumber && input.number == 12.5);
        QVERIFY(!input.hasValue());   // what an input holds is no reading
        QVERIFY(m.press(w, QStringLiteral("save"), &why));
        QCOMPARE(pressed, 1);
        QCOMPARE(sent, QStringList{QStringLiteral("edit=12.5")});

        // the window closed: its handlers are gone
        m.setPressHandler(save, {});
        QVERIFY(!m.press(w, QStringLiteral("save"), &why));
        m.removePressedObserver(observer);
        m.actionPressed(save);
        QCOMPARE(pressed, 1);
    }

    // A window that reads part of the identity tells the watchers of the identity whole, once per
    // change; a read that changes nothing tells nobody; a watcher may stop watching as it hears.
    void identityWatchers()
    {
        ValueModel model;
        QList<InstallationIdentity> heard;
        int second = 0;
        const int first = model.watchIdentity([&](const InstallationIdentity& id) { heard << id; });
        second = model.watchIdentity([&](const InstallationIdentity&) { model.unwatchIdentity(second); });
        model.updateIdentity([](InstallationIdentity& id) { id.firmware = QStringLiteral("20240612"); });
        model.updateIdentity([](InstallationIdentity& id) { id.firmware = QStringLiteral("20240612"); });
        model.updateIdentity([](InstallationIdentity& id) { id.bmc = QStringLiteral("7"); });
        QCOMPARE(heard.size(), 2);
        QCOMPARE(heard[1].firmware, QStringLiteral("20240612"));
        QCOMPARE(heard[1].bmc, QStringLiteral("7"));
        model.unwatchIdentity(first);
        model.updateIdentity([](InstallationIdentity& id) { id.bicCount = 4; });
        QCOMPARE(heard.size(), 2);
        QCOMPARE(model.identity().bicCount, 4);
    }
};

QTEST_GUILESS_MAIN(TestValueModel)
#include "tst_valuemodel.moc"
