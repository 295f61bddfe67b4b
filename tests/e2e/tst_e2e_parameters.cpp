// The parameter pages against the simulated BMC: every page saves a value, reads it back and
// shows what was stored; protection refuses writes until setting mode is entered; the
// calibration moves the ranges the BMC reports; the cooling/heating window in both modes.
#include "valuelabel.h"
#include "biccalibrationwindow.h"
#include "bmcparameters.h"
#include "bmsmodel.h"
#include "bmsmodule.h"
#include "ccmmodule.h"
#include "factorycalibrationwindow.h"
#include "bmssimrig.h"
#include "coolingheatingwindow.h"
#include "hcmmodule.h"
#include "insulationmodule.h"
#include "insulationwindow.h"
#include "parameterset.h"
#include "parametersetdialog.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace bms;
using bms::test::BmsSimRig;

namespace {
// Operates the parameter pages through the object names of their widgets and checks both what the
// labels show and what the simulated modules have stored. A save or read goes from the button over
// the link to the simulator, and the answer comes back into the row's label, which passes through
// "Wait" to "Done" or the value. ParameterSetReader and ParameterSetWriter do the same for whole
// sets of rows and report by signal. The test functions share one rig, built in initTestCase, so
// values, modes and the link state that one leaves behind are what the next one finds.
ParameterSetWriter::Item item(const char* object, const char* value)
{
    return {QString::fromUtf8(object), QString::fromUtf8(value), ParameterSetWriter::Outcome::Pending, {}, {}, false};
}
} // namespace

// Qt Test runs these slots in the order declared, and that order matters because the rig is
// shared. parameterSetReadsEveryRow, for one, ends with the link stopped, so a test placed after
// it that talks to the device must first log in again, as its neighbours do.
class TestE2eParameters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void saveThenReadBack_data();
    void saveThenReadBack();
    void packTypeAndSignals_data();
    void packTypeAndSignals();
    void socCalibrationSetsThePack();
    void bicPageAgainstTheBics();
    void insulationMonitor();
    void gbtChargingModule();
    void bicCalibrationAgainstABic();
    void factoryCalibrationAgainstTheBmc();
    void protectionRefusesUntilSettingMode();
    void calibrationMovesTheRanges();
    void coolingWindowBothModes();
    void parameterSetReadsEveryRow();
    void aRowAnsweredWithErrorIsNotSaved();
    void presetsAndTheSetDialog();
    void aSaveTheLinkDropsIsRefused();
    void setRowsThatAreNoText_data();
    void setRowsThatAreNoText();
    void theDialogAsksBeforeWritingAnotherBmsSet();

private:
    // Gives the simulator's own state, not a copy: reading it shows what the device really holds,
    // and writing to it changes the device without the tool knowing. Usable only while r exists.
    sim::BmcParameters& bmc() { return *sim::bmcParameters(r->server.installation().bmsModule()); }
    // Sets the edit box, presses Save, waits for "Done", then presses Read and returns the value.
    QString saveAndRead(const QString& key, const QString& value);
    std::unique_ptr<BmsSimRig> r;
};

// Reads the whole set, changes the device behind the tool's back, writes the set and expects the
// old value again. After that come the ways a row can fail, the parser, and a read with the link
// down.
void TestE2eParameters::parameterSetReadsEveryRow()
{
    // Stores a known value first, so that one row of the set can be compared with something the
    // test chose itself.
    const QString shown = saveAndRead(QStringLiteral("充电终止电压"), QStringLiteral("3575"));
    QCOMPARE(shown, QStringLiteral("3575"));
    ParameterSetReader reader(*r->window);
    QSignalSpy finished(&reader, &ParameterSetReader::finished);
    QSignalSpy progressed(&reader, &ParameterSetReader::progressed);
    reader.start();
    // The total is known as soon as start() returns, before the first answer has arrived.
    QVERIFY(reader.total() > 40);
    QVERIFY(QTest::qWaitFor([&] { return finished.size() == 1; }, 30000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(reader.unanswered(), 0);
    // One progress signal for each row: a row skipped or reported twice would show up here.
    QCOMPARE(progressed.size(), reader.total());
    const QJsonObject set = reader.result();
    QVERIFY(set["generated"].toString().endsWith(u'Z'));
    QCOMPARE(set["device"].toString(), r->link.deviceNumber());
    QVERIFY(set["firmware"].toString() != u"*");
    QHash<QString, QString> values;
    for (const QJsonValue& row : set["rows"].toArray()) {
        QVERIFY(!row["object"].toString().isEmpty());
        QVERIFY(!row["caption"].toString().isEmpty());
        values.insert(row["object"].toString(), row["value"].toString());
    }
    QCOMPARE(values.value(QStringLiteral("充电终止电压设定编辑框")), shown);
    // pages from cell voltage to signal, GB/T included; not setting mode or protection
    QVERIFY(values.contains(QStringLiteral("电池类型选择组合框")));
    QVERIFY(values.contains(QStringLiteral("充电插座电流限制值设定编辑框")));
    QVERIFY(!values.contains(QStringLiteral("是否启用参数保护_选择框")));

    // The device changes; writing the set puts it back, and every row reads back verified.
    bmc().cellRun[0] = 3590;
    // parse() returns an optional that stays empty for an object with no rows. With each row
    // answered, nothing is left out, so the number of items must equal the number of rows read.
    std::optional<std::vector<ParameterSetWriter::Item>> items = ParameterSetWriter::parse(set);
    QVERIFY(items);
    QCOMPARE(int(items->size()), reader.total());
    ParameterSetWriter writer(*r->window, *items);
    QSignalSpy written(&writer, &ParameterSetWriter::finished);
    writer.start();
    QVERIFY(QTest::qWaitFor([&] { return written.size() == 1; }, 60000));
    // Verified means more than sent: the row was read back after the save and showed the value
    // written. The cell limit below therefore goes from 3590 back to 3575.
    QCOMPARE(writer.count(ParameterSetWriter::Outcome::Verified), int(items->size()));
    QCOMPARE(bmc().cellRun[0], quint16(3575));

    // Under protection, outside setting mode, the BMC refuses: the row is not verified; a row
    // the window does not have and a value the row refuses are marked as such.
    bmc().protection = true;
    // Both flags are needed for a refusal, because in setting mode a protected BMC accepts writes.
    bmc().settingMode = false;
    using O = ParameterSetWriter::Outcome;
    // One item for each way to fail: a valid value the protected BMC does not take, an object name
    // the window has no widget for, and 70000, which does not fit the 16 bits of cellRun.
    std::vector<ParameterSetWriter::Item> refused{item("充电终止电压设定编辑框", "3560"), item("没有这个设定编辑框", "1"),
                                                  item("充电终止电压设定编辑框", "70000")};
    ParameterSetWriter second(*r->window, refused);
    QSignalSpy secondDone(&second, &ParameterSetWriter::finished);
    second.start();
    // The BMC refuses by silence, so the first item runs into its full answer timeout; the wait
    // here has to be longer than that.
    QVERIFY(QTest::qWaitFor([&] { return secondDone.size() == 1; }, 10000));
    QCOMPARE(second.items()[0].outcome, O::Unanswered);
    QCOMPARE(second.items()[1].outcome, O::Missing);
    QCOMPARE(second.items()[2].outcome, O::Refused);
    QVERIFY2(second.items()[2].reason.startsWith(QStringLiteral("not a value this row takes (")), qPrintable(second.items()[2].reason));
    QCOMPARE(second.written(), 0);
    // Neither value got through: 3560 was refused by the device, and 70000 was not cut down to 16
    // bits, which would have given 70000 - 65536 = 4464.
    QCOMPARE(bmc().cellRun[0], quint16(3575));
    bmc().protection = false;
    // a hand-written set of objects and values loads too; no rows is no set
    QVERIFY(ParameterSetWriter::parse(QJsonObject{{"rows", QJsonArray{QJsonObject{{"object", "a"}, {"value", "1"}}}}}));
    QVERIFY(!ParameterSetWriter::parse(QJsonObject{{"values", 1}}));
    // with the link down every row is "no answer", at once
    r->link.startStop();
    ParameterSetReader down(*r->window);
    QSignalSpy downFinished(&down, &ParameterSetReader::finished);
    down.start();
    QVERIFY(QTest::qWaitFor([&] { return downFinished.size() == 1; }, 20000));
    // The link stays stopped when this function ends; the tests that follow check for that and log
    // in again.
    QCOMPARE(down.unanswered(), down.total());
}

// A row the BMS answers with an error while the set is read (here the thermistor type's read,
// answered by a refusal on its write's identifier) shows Error: the set holds no row for it and
// lists it as unread, with its state.
void TestE2eParameters::aRowAnsweredWithErrorIsNotSaved()
{
    // The state is checked first because startStop() toggles: called on a running link, it would
    // end the session.
    if (r->link.state() == LinkState::Stopped) {
        r->link.startStop();
        QVERIFY(QTest::qWaitFor([&] { return r->link.loggedIn(); }, 8000));
    }
    // Returning false leaves a request to the simulated modules as usual, so only the one with
    // this identifier is affected. For that one the handler appends its own reply and returns
    // true.
    r->server.installation().setRequestFault([](const sim::CanFrame& request, QList<sim::CanFrame>* replies) {
        if (request.id != 0x09A00104)
            return false;
        replies->append({0x09A10107, 0x55FFFFFF, 0xFFFFFFFF});
        return true;
    });
    ParameterSetReader reader(*r->window);
    QSignalSpy finished(&reader, &ParameterSetReader::finished);
    reader.start();
    QVERIFY(finished.wait(30000));
    // Cleared before the checks, since a failed check returns from the function at once and the
    // fault would stay in the shared installation for the tests after this one.
    r->server.installation().setRequestFault({});
    QCOMPARE(r->text(QStringLiteral("热敏电阻类型值标签")), QStringLiteral("Error"));
    const QJsonObject set = reader.result();
    const QString object = QStringLiteral("热敏电阻类型选择组合框");
    QStringList saved;
    for (const QJsonValue& row : set["rows"].toArray()) {
        saved << row["object"].toString();
        // A saved value is either text a row can take or the reader's mark for no answer. Display
        // states such as "Error" or "Wait" must not get into a set, where a later write would take
        // them for values.
        QVERIFY2(ValueModel::isValueText(row["value"].toString()) || row["value"].toString() == QLatin1String(ParameterSetReader::kNoAnswer),
                 qPrintable(row["object"].toString() + u' ' + row["value"].toString()));
    }
    QVERIFY(!saved.isEmpty());
    // The row could be listed under its combo box or under an edit box, so both names are ruled
    // out.
    QVERIFY2(!saved.contains(object) && !saved.contains(QStringLiteral("热敏电阻类型设定编辑框")), qPrintable(saved.join(u' ')));
    // An error counts as unread but not as unanswered, because the device did reply. The row still
    // counts as done, otherwise done() would never reach total() and progress would stop short.
    QCOMPARE(reader.unread(), 1);
    QCOMPARE(reader.unanswered(), 0);
    QCOMPARE(reader.done(), reader.total());
    const QJsonArray unread = set["unread"].toArray();
    QCOMPARE(unread.size(), 1);
    QVERIFY(unread[0]["object"].toString().startsWith(u"热敏电阻类型"));
    QCOMPARE(unread[0]["state"].toString(), QStringLiteral("error"));
    // The caption follows the interface language, so either form will do.
    QVERIFY(reader.unreadCaptions().contains(u"热敏电阻类型") || reader.unreadCaptions().contains(u"Thermistor"));
}

// Checks the preset files by themselves, then opens each through its button, and finally writes
// one to the device and opens it again to see that nothing differs.
void TestE2eParameters::presetsAndTheSetDialog()
{
    if (r->link.state() == LinkState::Stopped) {
        r->link.startStop();
        QVERIFY(QTest::qWaitFor([&] { return r->link.loggedIn(); }, 8000));
    }
    bmc().protection = false;
    // Every preset: a chemistry, where its values come from, rows the window has, and limits in
    // a sensible order (max limit > stop charge > start balance > stop discharge > min limit).
    const char* const buttons[] = {"磷酸铁锂按钮", "钛酸锂按钮", "三元按钮", "聚合物按钮", "超级电容按钮", "钠离子按钮"};
    // Runs parallel to buttons: entry i must be the file that button i opens, and the loop below
    // counts to the length of both. A new preset needs an entry in each list and a higher bound.
    const char* const files[] = {"lifepo4", "lto", "ncm", "lipo", "supercap", "sodium"};
    for (int i = 0; i < 6; ++i) {
        QFile f(QStringLiteral(":/presets/%1.json").arg(QString::fromLatin1(files[i])));
        QVERIFY2(f.open(QIODevice::ReadOnly), files[i]);
        const QJsonObject set = QJsonDocument::fromJson(f.readAll()).object();
        QVERIFY(!set["chemistry"].toString().isEmpty());
        // A length check only: it makes sure that the source is a sentence or so and not a single
        // word.
        QVERIFY(set["source"].toString().size() > 40);
        QHash<QString, int> v;
        for (const QJsonValue& row : set["rows"].toArray())
            v.insert(row["object"].toString(), row["value"].toString().toInt());
        // Completes the key to the name of its edit box and returns the row's number as it stands,
        // for the temperature rows as well as the voltages. A key that the preset does not contain
        // gives 0.
        const auto mv = [&](const char* key) { return v.value(QString::fromUtf8(key) + QStringLiteral("设定编辑框")); };
        QVERIFY2(mv("最高极限电压") > mv("充电终止电压") && mv("充电终止电压") > mv("开始均衡电压")
                     && mv("开始均衡电压") > mv("放电终止电压") && mv("放电终止电压") > mv("最低极限电压"),
                 files[i]);
        // The recovery limits lie inside the stop limits. Charging that stops at the upper limit
        // resumes only after the voltage has dropped below it, so the pack does not switch on and
        // off around a single value.
        QVERIFY(mv("恢复充电电压") < mv("充电终止电压") && mv("恢复放电电压") > mv("放电终止电压"));
        QVERIFY(mv("极限高温保护") > mv("充电高温保护") && mv("充电低温保护") > mv("极限低温保护"));
        // the button opens it in the set dialog; no row is unknown to the window
        r->click(QString::fromUtf8(buttons[i]));
        auto* dialog = r->window->findChild<ParameterSetDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->table()->rowCount(), int(set["rows"].toArray().size()));
        // The State column stays empty for a row the window knows and that has not been written
        // yet.
        for (int row = 0; row < dialog->table()->rowCount(); ++row)
            QVERIFY(dialog->table()->item(row, ParameterSetDialog::State)->text().isEmpty());
        // Deleted in each round, because findChild returns the first dialog it meets and a
        // leftover one would be checked in place of the next preset's.
        delete dialog;
    }
    // Write the LiFePO4 proposal's differing rows; each reads back verified.
    r->click(QStringLiteral("磷酸铁锂按钮"));
    auto* dialog = r->window->findChild<ParameterSetDialog*>();
    QVERIFY(dialog);
    // selected() holds the ticked rows, which on opening are those whose value differs from the
    // device's.
    const std::vector<ParameterSetWriter::Item> chosen = dialog->selected();
    QVERIFY(!chosen.empty());   // the device does not hold the preset's values yet
    dialog->findChild<QPushButton*>(QStringLiteral("写入选中项按钮"))->click();
    QVERIFY(QTest::qWaitFor([&] { return !dialog->writing(); }, 60000));
    // Rows without a tick are not written, so only the ticked ones can read "verified".
    for (int row = 0; row < dialog->table()->rowCount(); ++row)
        if (dialog->table()->item(row, ParameterSetDialog::Select)->checkState() == Qt::Checked)
            QCOMPARE(dialog->table()->item(row, ParameterSetDialog::State)->text(), QStringLiteral("verified"));
    QCOMPARE(bmc().cellRun[0], quint16(3550));   // stop charge voltage of the preset
    delete dialog;
    // opened again, nothing differs any more, nothing is ticked
    r->click(QStringLiteral("磷酸铁锂按钮"));
    dialog = r->window->findChild<ParameterSetDialog*>();
    QVERIFY(dialog->selected().empty());
    delete dialog;
    // a file that is no set: refused with the notice
    QTemporaryDir dir;
    QFile bad(dir.filePath(QStringLiteral("bad.json")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // Valid JSON on purpose: the refusal has to come from the missing rows, not from a parse
    // error.
    bad.write("{\"no\": 1}");
    bad.close();
    QVERIFY(!r->window->openParameterSet(bad.fileName()));
}

void TestE2eParameters::aSaveTheLinkDropsIsRefused()
{
    // Whatever the display shows once the link is gone (still "Wait", or "*" from a reset) is no
    // answer of the device: the row is refused at once, not taken for saved or left to time out.
    if (r->link.state() == LinkState::Stopped) {
        r->link.startStop();
        QVERIFY(QTest::qWaitFor([&] { return r->link.loggedIn(); }, 8000));
    }
    bmc().protection = false;
    using O = ParameterSetWriter::Outcome;
    // Two items, because the link drops with the first save on its way and the second not yet
    // begun, and each case has its own reason text.
    ParameterSetWriter writer(*r->window, {item("充电终止电压设定编辑框", "3565"), item("放电终止电压设定编辑框", "2900")});
    QSignalSpy finished(&writer, &ParameterSetWriter::finished);
    writer.start();   // the first save is on its way
    // No event loop runs between start() and the stop below, so no answer can be handled in
    // between: the first row is certain to be still waiting when the link goes.
    QCOMPARE(r->text(QStringLiteral("充电终止电压值标签")), QStringLiteral("Wait"));
    r->link.startStop();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(finished.wait(10000));
    // Finishing sooner than one answer timeout shows that the writer noticed the lost link itself
    // and did not just wait until the time was up.
    QVERIFY(clock.elapsed() < ParameterSetReader::kAnswerTimeoutMs);
    QCOMPARE(writer.items()[0].outcome, O::Refused);
    QCOMPARE(writer.items()[0].reason, QStringLiteral("the link went down before the save was answered"));
    QCOMPARE(writer.items()[1].outcome, O::Refused);
    QCOMPARE(writer.items()[1].reason, QStringLiteral("the link is down"));
    QCOMPARE(writer.written(), 0);   // (the device may have taken it: nobody heard it say so)
}

void TestE2eParameters::setRowsThatAreNoText_data()
{
    // The row is raw JSON, pasted into a set as it is, so it can also be something that is no
    // object at all, like the bare 5 further down.
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<int>("items");   // 0: left out
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("reason");   // empty: to be written
    QTest::newRow("text") << QByteArray(R"({"object": "a", "value": "4"})") << 1 << "a" << "";
    QTest::newRow("number") << QByteArray(R"({"object": "a", "value": 4})") << 1 << "a" << "value must be a string";
    QTest::newRow("null") << QByteArray(R"({"object": "a", "value": null})") << 1 << "a" << "value must be a string";
    QTest::newRow("no value") << QByteArray(R"({"object": "a"})") << 1 << "a" << "value must be a string";
    QTest::newRow("list") << QByteArray(R"({"object": "a", "value": ["1"]})") << 1 << "a" << "value must be a string";
    QTest::newRow("empty text") << QByteArray(R"({"object": "a", "value": ""})") << 1 << "a" << "value is empty";
    // Without a usable object name the item is named by its position, counted from 1, so that the
    // user can still find it in the file.
    QTest::newRow("object a number") << QByteArray(R"({"object": 7, "value": "1"})") << 1 << "row 1" << "object must be the name of a row";
    QTest::newRow("row a number") << QByteArray("5") << 1 << "row 1" << "object must be the name of a row";
    // The mark of a row that gave no answer when the set was read. It is dropped without a reason,
    // so that the text is not sent to a device as a value.
    QTest::newRow("no answer when read") << QByteArray(R"({"object": "a", "value": "no answer"})") << 0 << "" << "";
}

// A bad row does not make the whole set fail: parse() keeps it as an item already refused, with
// the reason to show, and the good rows beside it can still be written.
void TestE2eParameters::setRowsThatAreNoText()
{
    QFETCH(QByteArray, row);
    QFETCH(int, items);
    QFETCH(QString, object);
    QFETCH(QString, reason);
    const QJsonObject set = QJsonDocument::fromJson("{\"rows\": [" + row + "]}").object();
    const std::optional<std::vector<ParameterSetWriter::Item>> parsed = ParameterSetWriter::parse(set);
    QVERIFY(parsed);
    QCOMPARE(int(parsed->size()), items);
    // Stops here for a row that was left out, as front() on an empty vector is undefined.
    if (items == 0)
        return;
    const ParameterSetWriter::Item& i = parsed->front();
    QCOMPARE(i.object, object);
    QCOMPARE(i.reason, reason);
    // Outcome and reason go together: no reason means the item is waiting to be written, and with
    // one it is refused before anything is sent.
    QCOMPARE(i.outcome, reason.isEmpty() ? ParameterSetWriter::Outcome::Pending : ParameterSetWriter::Outcome::Refused);
}

void TestE2eParameters::theDialogAsksBeforeWritingAnotherBmsSet()
{
    if (r->link.state() == LinkState::Stopped) {
        r->link.startStop();
        QVERIFY(QTest::qWaitFor([&] { return r->link.loggedIn(); }, 8000));
    }
    bmc().protection = false;
    // The sets below ask for 10 less than this, so the first one is sure to differ from the device
    // and its row comes up ticked.
    const quint16 before = bmc().cellRun[0];
    const QString firmware = QString::number(sim::BmsModel::kFirmwareVersion);
    QTemporaryDir dir;
    // Writes a set with a single row and the given identity and returns its path. The name is made
    // of device and firmware, so a second call with the same pair overwrites the first file with
    // the same content.
    const auto setFile = [&](const QString& device, const QString& fw) {
        const QString path = dir.filePath(device + fw + QStringLiteral(".json"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(QJsonDocument(QJsonObject{{"device", device}, {"firmware", fw},
                                              {"rows", QJsonArray{QJsonObject{{"object", "充电终止电压设定编辑框"},
                                                                              {"value", QString::number(before - 10)}}}}})
                        .toJson());
        return path;
    };
    QStringList questions;
    // The handler refers to the local list while the test object outlives this function, so the
    // connection is kept in a variable and cut before the function returns.
    auto asked = connect(&r->context, &AppContext::messageShown, this, [&](const QString&, const QString& text) { questions << text; });
    // Opens the set, presses Write and returns the identity line of the dialog. Message boxes are
    // suppressed and answered with yes; their text still arrives through messageShown and lands in
    // questions, which is emptied first so that it holds this run's questions only.
    const auto writeAnswering = [&](const QString& path, bool yes) {
        questions.clear();
        r->context.setModalBoxesSuppressed(true, yes);
        ParameterSetDialog* dialog = r->window->openParameterSet(path);
        if (!dialog)
            return QStringLiteral("<no dialog>");
        // the connected firmware is asked for, and shown beside the set's
        (void)QTest::qWaitFor([&] { return r->text(QStringLiteral("BMC固件版本值标签")) == firmware; }, 4000);
        dialog->findChild<QPushButton*>(QStringLiteral("写入选中项按钮"))->click();
        (void)QTest::qWaitFor([&] { return !dialog->writing(); }, 10000);
        // Copied out before the dialog is deleted, because the label goes with it.
        const QString identity = dialog->findChild<QLabel*>(QStringLiteral("参数集设备标签"))->text();
        delete dialog;
        return identity;
    };
    const QString other = writeAnswering(setFile(QStringLiteral("999999999"), QStringLiteral("19990101")), false);
    QCOMPARE(other, QStringLiteral("Set: device 999999999, firmware 19990101   Connected: device 100000000, firmware %1").arg(firmware));
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions.first().contains(QStringLiteral("the set is of device 999999999, firmware 19990101")), qPrintable(questions.first()));
    QCOMPARE(bmc().cellRun[0], before);   // "no": nothing written
    // The same set with the answer "yes": the only difference from the run before is the answer,
    // so the changed value below is due to it.
    writeAnswering(setFile(QStringLiteral("999999999"), QStringLiteral("19990101")), true);
    QCOMPARE(bmc().cellRun[0], quint16(before - 10));
    // its own set asks nothing
    writeAnswering(setFile(QStringLiteral("100000000"), firmware), false);
    QVERIFY(questions.isEmpty());
    disconnect(asked);
    // The boxes stay suppressed for the other tests, but with the default answer and not the last
    // one given here.
    r->context.setModalBoxesSuppressed(true);
    // a file far larger than any set is refused before it is read
    QFile large(dir.filePath(QStringLiteral("large.json")));
    QVERIFY(large.open(QIODevice::WriteOnly));
    // One byte over the limit, the smallest size that must be refused. resize() sets the length
    // without any content having to be written.
    QVERIFY(large.resize(ParameterSet::kMaxFileBytes + 1));
    large.close();
    QVERIFY(!r->window->openParameterSet(large.fileName()));
}

// One rig for the whole class. Two BICs are needed because the tests address BIC 2 and check that
// BIC 1 is left alone; the fixed seed makes the simulated values repeatable.
void TestE2eParameters::initTestCase()
{
    r = std::make_unique<BmsSimRig>();
    sim::SimOptions o;
    o.bics = 2;
    o.seed = 5;
    QVERIFY(r->start(o));
}

void TestE2eParameters::cleanupTestCase() { r.reset(); }

// Builds the widget names from the key: 充电终止电压 gives the edit box 充电终止电压设定编辑框, the button
// 保存充电终止电压按钮 and the label 充电终止电压值标签. A step that fails returns a text in angle brackets in place
// of a value, so the caller's compare fails and prints which step it was.
QString TestE2eParameters::saveAndRead(const QString& key, const QString& value)
{
    const QString display = key + QStringLiteral("值标签");
    auto* edit = r->find<QLineEdit>(key + QStringLiteral("设定编辑框"));
    if (!edit)
        return QStringLiteral("<no edit box>");
    edit->setText(value);
    r->click(QStringLiteral("保存") + key + QStringLiteral("按钮"));
    // Save and Read report in the same label, so "Done" has to be seen before Read is pressed;
    // otherwise the answer to the save could be taken for the value.
    if (!QTest::qWaitFor([&] { return r->text(display) == QLatin1String("Done"); }, 4000))
        return QStringLiteral("<no Done: %1>").arg(r->text(display));
    // The pages name their read buttons with either 读 or 读取. click() returns false for a name that
    // does not exist, which is what makes the second try possible.
    if (!r->click(QStringLiteral("读") + key + QStringLiteral("按钮")) && !r->click(QStringLiteral("读取") + key + QStringLiteral("按钮")))
        return QStringLiteral("<no read button>");
    return r->waitValue(display);
}

void TestE2eParameters::saveThenReadBack_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("V1 limit") << "最高极限电压" << "3650";
    QTest::newRow("V2 limit") << "最低极限电压" << "2500";
    QTest::newRow("V3 run") << "充电终止电压" << "3580";
    QTest::newRow("V9 run") << "均衡开启压差" << "12";
    QTest::newRow("V10 run") << "开始均衡电压" << "3300";
    // A negative temperature, to see that the sign survives both the write and the read.
    QTest::newRow("P2 negative") << "极限低温保护" << "-25";
    QTest::newRow("P12 difference") << "允许均衡温差" << "127";
}

void TestE2eParameters::saveThenReadBack()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QCOMPARE(saveAndRead(key, value), value);
}

void TestE2eParameters::packTypeAndSignals_data()
{
    // Each row spells out its widget names, because these inputs do not follow the pattern that
    // saveAndRead builds on: the edit boxes begin with 修改, for instance, and others are combo
    // boxes.
    QTest::addColumn<QString>("input");     // edit box or combo box
    QTest::addColumn<QString>("value");     // text, or the combo's item index
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("shown");
    // What is shown need not be the text typed: the page formats the stored number, so 280 comes
    // back as "280.000".
    QTest::newRow("rated capacity") << "修改额定容量编辑框" << "280" << "保存额定容量按钮" << "读取额定容量按钮"
                                    << "额定容量值标签" << "280.000";
    QTest::newRow("max charge voltage") << "修改最高充电总电压编辑框" << "384.5" << "保存最高充电总电压按钮"
                                        << "读取最高充电总电压按钮" << "最高充电总电压值标签" << "384.5";
    QTest::newRow("min discharge current") << "修改最小放电电流编辑框" << "0.5" << "保存最小放电电流按钮"
                                           << "读最小放电电流按钮" << "最小放电电流值标签" << "0.500";
    // The display counts from one and the combo from zero: index 7 is type "08".
    QTest::newRow("battery type 08") << "电池类型选择组合框" << "7" << "保存电池类型按钮" << "读电池类型按钮"
                                     << "电池类型值标签" << "08";
    QTest::newRow("wakeup Turn ON/OFF") << "放电唤醒信号选择组合框" << "0" << "保存放电唤醒信号按钮"
                                        << "读放电唤醒信号按钮" << "放电唤醒信号值标签" << "Turn ON/OFF";
    QTest::newRow("leakage module YES") << "是否安装漏电检测模块选择组合框" << "1" << "保存是否安装漏电检测模块按钮"
                                        << "读是否安装漏电检测模块按钮" << "是否安装漏电检测模块值标签" << "YES";
    QTest::newRow("buzzer NO") << "是否打开蜂鸣器选择组合框" << "0" << "保存是否打开蜂鸣器按钮" << "读是否打开蜂鸣器按钮"
                               << "是否打开蜂鸣器值标签" << "NO";
    QTest::newRow("auto high voltage NO") << "是否自动上高压选择组合框" << "0" << "保存是否自动上高压按钮"
                                          << "读是否自动上高压按钮" << "是否自动上高压值标签" << "NO";
}

void TestE2eParameters::packTypeAndSignals()
{
    QFETCH(QString, input);
    QFETCH(QString, value);
    QFETCH(QString, save);
    QFETCH(QString, read);
    QFETCH(QString, display);
    QFETCH(QString, shown);
    // find() gives null when the name belongs to another widget type, so the combo box is tried
    // first and the edit box next. For a combo the value column is an index, for an edit box the
    // text itself.
    if (auto* combo = r->find<QComboBox>(input))
        combo->setCurrentIndex(value.toInt());
    else if (auto* edit = r->find<QLineEdit>(input))
        edit->setText(value);
    else
        QFAIL(qPrintable(input));
    QVERIFY(r->click(save));
    QVERIFY2(QTest::qWaitFor([&] { return r->text(display) == u"Done"; }, 4000), qPrintable(r->text(display)));
    QVERIFY(r->click(read));
    QCOMPARE(r->waitValue(display), shown);
}

void TestE2eParameters::bicPageAgainstTheBics()
{
    // Installed count (register form) and thermistor type.
    r->find<QLineEdit>(QStringLiteral("安装BIC数量设定编辑框"))->setText(QStringLiteral("2"));
    QVERIFY(r->click(QStringLiteral("保存安装BIC数量按钮")));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("安装BIC数量值标签")) == u"Done"; }, 4000));
    QVERIFY(r->click(QStringLiteral("读安装BIC数量按钮")));
    QCOMPARE(r->waitValue(QStringLiteral("安装BIC数量值标签")), QStringLiteral("2"));
    QCOMPARE(r->pack().configuredBicCount(), 2);
    QCOMPARE(saveAndRead(QStringLiteral("热敏电阻类型"), QStringLiteral("3")), QStringLiteral("3"));

    // BIC 2 by its address: cell count and the voltage mask, which its cell frames then carry.
    r->click(QStringLiteral("指定BIC地址选择框"));
    r->find<QLineEdit>(QStringLiteral("指定BIC地址设定编辑框"))->setText(QStringLiteral("2"));
    r->find<QLineEdit>(QStringLiteral("安装单体数量设定编辑框"))->setText(QStringLiteral("14"));
    QVERIFY(r->click(QStringLiteral("保存BIC单体数量按钮")));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("安装单体数量值标签")) == u"Done"; }, 4000));
    QVERIFY(r->click(QStringLiteral("读BIC单体数量按钮")));
    QCOMPARE(r->waitValue(QStringLiteral("安装单体数量值标签")), QStringLiteral("14"));
    // bicCells is indexed by the BIC's number, so [2] is BIC 2. That BIC 1 does not have 14 as
    // well shows that the address was respected.
    QCOMPARE(bmc().bicCells[2], quint8(14));
    QVERIFY(bmc().bicCells[1] != 14);

    r->find<QCheckBox>(QStringLiteral("电压通道4设定选择框"))->setChecked(false);
    QVERIFY(r->click(QStringLiteral("保存BIC电压通道屏蔽设置按钮")));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("电压通道提示标签")) == u"Done"; }, 4000));
    // A set bit masks a channel, and channel n is bit n - 1: channel 4 gives 1 << 3 = 0x0008. The
    // tick boxes work the other way round, ticked meaning in use.
    QCOMPARE(r->pack().voltageMask(2), quint16(0x0008));
    QCOMPARE(r->pack().voltageMask(1), quint16(0));
    // The save left "Done" in this label, and a read ends in "Done" too. Without the reset the
    // wait below would be satisfied before the read had been answered.
    r->find<QLabel>(QStringLiteral("电压通道提示标签"))->setText(QStringLiteral("*"));
    QVERIFY(r->click(QStringLiteral("读取BIC电压通道屏蔽设置按钮")));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("电压通道提示标签")) == u"Done"; }, 4000));
    QVERIFY(!r->find<QCheckBox>(QStringLiteral("电压通道4状态框"))->isChecked());
    QVERIFY(r->find<QCheckBox>(QStringLiteral("电压通道3状态框"))->isChecked());
    r->find<QCheckBox>(QStringLiteral("电压通道4设定选择框"))->setChecked(true);
    QVERIFY(r->click(QStringLiteral("保存BIC电压通道屏蔽设置按钮")));
    // Waits for the mask in the pack, not for the label, which still says "Done" from the read.
    // The mask has to be gone before the function ends, or the cell would stay masked for later
    // tests.
    QVERIFY(QTest::qWaitFor([&] { return r->pack().voltageMask(2) == 0; }, 4000));
    r->click(QStringLiteral("指定BIC地址选择框"));

    QVERIFY(r->click(QStringLiteral("读取BIC固件版本按钮")));
    QCOMPARE(r->waitValue(QStringLiteral("BIC固件版本值标签")), QString::number(sim::bmcid::kBicFirmware));
    // The address choice is off again by now, so this goes out in the general form.
    QCOMPARE(saveAndRead(QStringLiteral("BIC地址"), QStringLiteral("1")), QStringLiteral("1"));
    // back to the installation's own count
    r->find<QLineEdit>(QStringLiteral("安装BIC数量设定编辑框"))->setText(QString::number(r->pack().bicCount()));
    QVERIFY(r->click(QStringLiteral("保存安装BIC数量按钮")));
    // Here too the label may hold an older "Done", so the wait is on the simulator's own count.
    QVERIFY(QTest::qWaitFor([&] { return r->pack().configuredBicCount() == r->pack().bicCount(); }, 4000));
}

void TestE2eParameters::insulationMonitor()
{
    QVERIFY(r->click(QStringLiteral("P6信息按钮")));
    // The window registers with the router as the decoder for its kind of frame, and that is where
    // the test picks it up. The cast gives null if another class sits there.
    auto* w = dynamic_cast<InsulationMonitorWindow*>(r->router.decoder(WindowKind::Insulation));
    QVERIFY(w);
    const auto label = [&](const char* name) { return w->findChild<QLabel*>(QString::fromUtf8(name)); };
    const auto press = [&](const char* name) { w->findChild<QPushButton*>(QString::fromUtf8(name))->click(); };
    const auto waitText = [&](const char* name, const QString& want) {
        return QTest::qWaitFor([&] { return label(name)->text() == want; }, 4000);
    };
    press("StartRead按钮");
    QVERIFY(waitText("传感器类型值标签", QStringLiteral("剩余电流型00")));
    // Compared without a wait of its own: the measured value has to be there by the time the
    // sensor type is.
    QCOMPARE(label("测量值值标签")->text(), QStringLiteral("1.5mA"));
    w->findChild<QLineEdit*>(QStringLiteral("霍尔互感器规格设定编辑框"))->setText(QStringLiteral("200"));
    press("保存霍尔互感器规格按钮");
    QVERIFY(waitText("霍尔互感器规格值标签", QStringLiteral("Done")));
    press("读霍尔互感器规格按钮");
    QVERIFY(waitText("霍尔互感器规格值标签", QStringLiteral("200.0")));
    press("读固件版本按钮");
    QVERIFY(waitText("固件版本值标签", QString::number(sim::insulationid::kFirmware)));
    // an insulation fault: both lamps blink red with the module's reports
    r->pack().setForcedBits(0x10, 0);
    // The lamp blinks, so a single look could hit its dark phase; polling waits for a moment when
    // it is red.
    QVERIFY(QTest::qWaitFor([&] {
        return background(label("严重漏电或故障指示灯")) == QColor(255, 0, 0);
    }, 4000));
    QVERIFY(waitText("测量值值标签", QStringLiteral("62.5mA")));
    // The forced bits belong to the shared pack and would keep the fault going in the tests that
    // follow.
    r->pack().setForcedBits(0, 0);
    w->close();
}

void TestE2eParameters::gbtChargingModule()
{
    QCOMPARE(saveAndRead(QStringLiteral("充电插座电流限制值"), QStringLiteral("120.5")), QStringLiteral("120.5"));
    QCOMPARE(saveAndRead(QStringLiteral("报告给充电机最高的SOC"), QStringLiteral("95")), QStringLiteral("95"));
    // The page shows this power with three decimals, so "3300" comes back as "3300.000".
    QCOMPARE(saveAndRead(QStringLiteral("临时调节充电功率"), QStringLiteral("3300")), QStringLiteral("3300.000"));
    r->find<QComboBox>(QStringLiteral("测量电流值来源选择组合框"))->setCurrentIndex(2);
    QVERIFY(r->click(QStringLiteral("保存测量电流值来源按钮")));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("测量电流值来源值标签")) == u"Done"; }, 4000));
    QVERIFY(r->click(QStringLiteral("读测量电流值来源按钮")));
    QCOMPARE(r->waitValue(QStringLiteral("测量电流值来源值标签")), QStringLiteral("BMC测量值"));
    // the module's own calibration: 100 A/mV on 50 mV is 5000 A full scale
    r->find<QLineEdit>(QStringLiteral("直流充电口电流传感器参数输入编辑框"))->setText(QStringLiteral("100"));
    QVERIFY(r->click(QStringLiteral("直流充电口电流检测标定按钮")));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("直流充电口核对电流量程值标签")) == u"Done"; }, 4000));
    QVERIFY(r->click(QStringLiteral("直流充电口读总电流量程按钮")));
    QCOMPARE(r->waitValue(QStringLiteral("直流充电口核对电流量程值标签")), QStringLiteral("5000.000"));
    // what the charger reported, and the gun information after its sequence
    QVERIFY(r->click(QStringLiteral("读充电机最高输出电压按钮")));
    QCOMPARE(r->waitValue(QStringLiteral("充电机最高输出电压值标签")), QStringLiteral("750.0"));
    QVERIFY(r->click(QStringLiteral("读枪头信息按钮")));
    // Only this label is waited for; the plug and the target voltage below are compared at once,
    // so they must be filled in no later than this one.
    QCOMPARE(r->waitValue(QStringLiteral("充电机启停状态值标签")), QStringLiteral("运行"));
    QCOMPARE(r->text(QStringLiteral("充电插头识别值标签")), QStringLiteral("R=680"));
    QCOMPARE(r->text(QStringLiteral("充电机目标电压值标签")), QStringLiteral("380.0V"));
    // the socket reports itself
    QCOMPARE(r->waitValue(QStringLiteral("插座连接值标签")), QStringLiteral("已连接"));
    QCOMPARE(r->text(QStringLiteral("充电插头值标签")), QStringLiteral("检测到充电插头"));
}

void TestE2eParameters::bicCalibrationAgainstABic()
{
    auto* reading = r->find<QCheckBox>(QStringLiteral("读取单体信息选择框"));
    QVERIFY(QTest::qWaitFor([&] { return reading->isEnabled(); }, 5000));
    // click() toggles the box, so it is pressed only if an earlier test has not left it ticked.
    if (!reading->isChecked())
        reading->click();
    r->window->tabs()->setCurrentIndex(0);
    r->click(QStringLiteral("下一个BIC按钮"));
    // The calibration window works on the BIC whose cells are being read, so BIC 2 has to be live
    // before it is opened; the checks on bicRef[2] and bicRef[1] below depend on it.
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("实时BIC编号值标签")) == u"2"; }, 5000));
    BicCalibrationWindow* w = r->window->openBicCalibrationWindow();
    const auto label = [&](const char* name) { return w->findChild<QLabel*>(QString::fromUtf8(name)); };
    const auto press = [&](const char* name) { w->findChild<QPushButton*>(QString::fromUtf8(name))->click(); };
    const auto waitRef = [&](const QString& want) {
        return QTest::qWaitFor([&] { return label("REF值标签")->text() == want; }, 4000);
    };
    press("读REF按钮");
    QVERIFY(waitRef(QStringLiteral("2500")));
    // Copy takes the value just read into the edit box and + adds one, so 2500 is saved as 2501.
    // BIC 1 keeps 2500.
    press("复制按钮");
    press("+按钮");
    press("保存REF按钮");
    QVERIFY(waitRef(QStringLiteral("Done")));
    QCOMPARE(bmc().bicRef[2], quint16(2501));
    QCOMPARE(bmc().bicRef[1], quint16(2500));
    press("读REF按钮");
    QVERIFY(waitRef(QStringLiteral("2501")));
    w->findChild<QLineEdit*>(QStringLiteral("单体号设定编辑框"))->setText(QStringLiteral("5"));
    w->findChild<QLineEdit*>(QStringLiteral("电压值设定编辑框"))->setText(QStringLiteral("3301"));
    press("校准按钮");
    // The cell calibration reports in the REF label too. It showed "2501" just before, so this
    // "Done" can only come from the calibration.
    QVERIFY(waitRef(QStringLiteral("Done")));
    QCOMPARE(bmc().lastCellCalibration.bic, 2);
    QCOMPARE(bmc().lastCellCalibration.cell, 5);
    QCOMPARE(bmc().lastCellCalibration.milliVolts, 3301);
    // Takes the tick off again, so that no cell requests run on into the other tests.
    reading->click();
    w->close();
}

void TestE2eParameters::factoryCalibrationAgainstTheBmc()
{
    FactoryCalibrationWindow* f = r->window->openFactoryCalibrationWindow();
    const auto edit = [&](const char* name) { return f->findChild<QLineEdit*>(QString::fromUtf8(name)); };
    const auto label = [&](const char* name) { return f->findChild<QLabel*>(QString::fromUtf8(name)); };
    edit("操作间隔延时设定编辑框")->setText(QStringLiteral("200"));
    // The serial number is entered in three parts and shown joined: 123, 456 and 789 become
    // 123456789.
    edit("BMC编号1设定编辑框")->setText(QStringLiteral("123"));
    edit("BMC编号2设定编辑框")->setText(QStringLiteral("456"));
    edit("BMC编号3设定编辑框")->setText(QStringLiteral("789"));
    edit("累计工作时间设定编辑框")->setText(QStringLiteral("7200"));
    edit("累计充电电量整数设定编辑框")->setText(QStringLiteral("1500"));
    edit("累计充电电量小数设定编辑框")->setText(QStringLiteral("250.5"));
    f->oneKeyCalibration();
    // This is the result that is waited for; the labels below are compared at once and so must be
    // done before the number appears.
    QVERIFY(QTest::qWaitFor([&] { return label("BMC编号值标签")->text() == u"123456789"; }, 6000));
    QCOMPARE(label("累计工作时间值标签")->text(), QStringLiteral("Done"));
    QCOMPARE(label("累计充电电量值标签")->text(), QStringLiteral("Done"));
    QCOMPARE(label("密保卡坐标加密密码值标签")->text(), QStringLiteral("Done"));
    QVERIFY(bmc().factoryMode);
    QCOMPARE(bmc().workingSeconds, 7200u);
    QCOMPARE(bmc().chargeKWh, 1500u);
    // The charge is stored in two parts, 1500 kWh and a rest of 250.5 Wh, together 1500.2505 kWh.
    // The exact float compare holds because 250.5 can be represented in binary without rounding.
    QCOMPARE(bmc().chargeRestWh, 250.5f);
    // the CCM preset, then its pre-calibration through the page's own buttons
    f->presetCcm();
    // The page sends its presets as a timed sequence, and the second run may begin only when the
    // first is over, or the steps of both would mix.
    QVERIFY(QTest::qWaitFor([&] { return !f->sequence().running(); }, 5000));
    f->preCalibrateCcm();
    QVERIFY(QTest::qWaitFor([&] { return !f->sequence().running(); }, 8000));
    sim::CcmState* ccm = sim::ccmState(*r->server.installation().module(QStringLiteral("CCM")));
    // The end of the sequence says that the steps have been sent, not that the module has taken
    // them, so the last effect is waited for separately.
    QVERIFY(QTest::qWaitFor([&] { return ccm->currentLimit == 6.5f; }, 3000));
    QCOMPARE(int(ccm->settings[2]), 60);
    QCOMPARE(int(ccm->settings[3]), 50);
    f->close();
}

void TestE2eParameters::socCalibrationSetsThePack()
{
    r->find<QLineEdit>(QStringLiteral("标定SOC设定编辑框"))->setText(QStringLiteral("42.5"));
    QVERIFY(r->click(QStringLiteral("标定SOC按钮")));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("标定SOC值标签")) == u"Done"; }, 4000));
    // Checked in the pack itself, since "Done" only says that the BMC answered. The margin allows
    // for the charge moving on between the answer and the check.
    QVERIFY(qAbs(r->pack().soc() - 42.5) < 0.5);
}

void TestE2eParameters::protectionRefusesUntilSettingMode()
{
    auto* protection = r->find<QComboBox>(QStringLiteral("是否启用参数保护_选择框"));
    protection->setCurrentIndex(1);
    r->click(QStringLiteral("保存_是否启用参数保护_按钮"));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("是否启用参数保护值标签")) == u"Done"; }, 4000));
    r->click(QStringLiteral("读_是否启用参数保护_按钮"));
    QCOMPARE(r->waitValue(QStringLiteral("是否启用参数保护值标签")), QStringLiteral("YES"));
    QVERIFY(bmc().protection);

    // Not in setting mode: the write gets no answer and nothing changes.
    const int refused = bmc().refusedWrites;
    r->find<QLineEdit>(QStringLiteral("恢复放电电压设定编辑框"))->setText(QStringLiteral("2950"));
    r->click(QStringLiteral("保存恢复放电电压按钮"));
    // The refusal can be seen only in the simulator: the device sends no answer, so the label
    // stays at "Wait". The count is compared with its earlier value, so refusals from before do
    // not matter.
    QVERIFY(QTest::qWaitFor([&] { return bmc().refusedWrites == refused + 1; }, 4000));
    QCOMPARE(r->text(QStringLiteral("恢复放电电压值标签")), QStringLiteral("Wait"));
    QVERIFY(bmc().cellRun[4] != 2950);

    // Setting mode: the status read after the pause says so, and the write goes through.
    r->click(QStringLiteral("发送进入设定模式的按钮"));
    QVERIFY(QTest::qWaitFor([&] {
        return r->text(QStringLiteral("设定模式状态标签")) == u"BMS Master in Setting Mode";
    }, 4000));
    // The same value as the one refused above, so setting mode is the only thing that has changed.
    QCOMPARE(saveAndRead(QStringLiteral("恢复放电电压"), QStringLiteral("2950")), QStringLiteral("2950"));

    // The old form enters setting mode too.
    r->click(QStringLiteral("退出设定模式按钮"));
    QVERIFY(QTest::qWaitFor([&] {
        return r->text(QStringLiteral("设定模式状态标签")) == u"BMS Master not in Setting Mode";
    }, 4000));
    r->click(QStringLiteral("旧版本选择框"));
    r->click(QStringLiteral("发送进入设定模式的按钮"));
    QVERIFY(QTest::qWaitFor([&] {
        // The old form has a status text of its own, different from the one that the newer form
        // showed above.
        return r->text(QStringLiteral("设定模式状态标签")) == u"The setting mode has been entered";
    }, 4000));
    r->click(QStringLiteral("旧版本选择框"));
    // protection off again for the other tests
    protection->setCurrentIndex(0);
    r->click(QStringLiteral("保存_是否启用参数保护_按钮"));
    QVERIFY(QTest::qWaitFor([&] { return !bmc().protection; }, 4000));
}

void TestE2eParameters::calibrationMovesTheRanges()
{
    const QString voltageRange = QStringLiteral("核对总电压量程值标签");
    const QString currentRange = QStringLiteral("核对电流量程值标签");
    // Divider 0 + 800 + 10 over 10: full scale 405 V.
    r->click(QStringLiteral("总电压检测标定按钮"));
    // The range is shown in the label that also reports the calibration, so each step waits for
    // "Done" before it asks for the value.
    QVERIFY(QTest::qWaitFor([&] { return r->text(voltageRange) == u"Done"; }, 4000));
    r->click(QStringLiteral("读总电压量程按钮"));
    QCOMPARE(r->waitValue(voltageRange), QStringLiteral("405.000"));
    // One step of 1 % up.
    r->find<QComboBox>(QStringLiteral("总电压检测步进微调选择组合框"))->setCurrentIndex(2);
    r->click(QStringLiteral("总电压检测步进微调加大按钮"));
    QVERIFY(QTest::qWaitFor([&] { return r->text(voltageRange) == u"Done"; }, 4000));
    r->click(QStringLiteral("读总电压量程按钮"));
    QCOMPARE(r->waitValue(voltageRange), QStringLiteral("409.050"));

    // A 0.2666666 A/mV sensor on a 40 mV model: about 10.667 A full scale.
    r->find<QLineEdit>(QStringLiteral("电流传感器参数输入编辑框"))->setText(QStringLiteral("0.2666666"));
    // Index 1 picks the 40 mV model. 0.2666666 A/mV times 40 mV is 10.666664 A, shown as 10.667.
    r->find<QComboBox>(QStringLiteral("BMC型号选择组合框"))->setCurrentIndex(1);
    r->click(QStringLiteral("电流检测标定按钮"));
    QVERIFY(QTest::qWaitFor([&] { return r->text(currentRange) == u"Done"; }, 4000));
    r->click(QStringLiteral("读总电流量程按钮"));
    QCOMPARE(r->waitValue(currentRange), QStringLiteral("10.667"));

    // The zero: automatic, then by hand.
    r->click(QStringLiteral("自动设置电流传感器零位按钮"));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("电流传感器零位值标签")) == u"Done"; }, 4000));
    r->click(QStringLiteral("读电流传感器零位按钮"));
    QCOMPARE(r->waitValue(QStringLiteral("电流传感器零位值标签")), QString::number(bmc().measuredZero));
    // The fraction is cut off, not rounded: 32760.9 is stored as 32760, where rounding would give
    // 32761.
    r->find<QLineEdit>(QStringLiteral("电流传感器零位设定编辑框"))->setText(QStringLiteral("32760.9"));
    r->click(QStringLiteral("手动设置电流传感器零位按钮"));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("电流传感器零位值标签")) == u"Done"; }, 4000));
    r->click(QStringLiteral("读电流传感器零位按钮"));
    QCOMPARE(r->waitValue(QStringLiteral("电流传感器零位值标签")), QStringLiteral("32760"));
}

void TestE2eParameters::coolingWindowBothModes()
{
    CoolingHeatingWindow* w = r->window->openCoolingWindow();
    sim::HcmState* hcm = sim::hcmState(*r->server.installation().module(QStringLiteral("HCM")));
    QVERIFY(hcm);
    const auto child = [&](const QString& name) { return w->findChild<QWidget*>(name); };
    // Waits until the label shows neither "*" nor "Wait" and returns its text. After 4 s it
    // returns whatever is there, so a missing answer shows up as "Wait" in the caller's failed
    // compare.
    const auto value = [&](const QString& key) {
        const QString name = key + QStringLiteral("值标签");
        (void)QTest::qWaitFor([&] {
            const QString t = static_cast<QLabel*>(child(name))->text();
            return t != u"*" && t != u"Wait";
        }, 4000);
        return static_cast<QLabel*>(child(name))->text();
    };
    // Relies on a button press putting the label to "Wait" at once; otherwise value() would return
    // the text left by the step before, "Done" for example, as the result of the read.
    const auto saveRead = [&](const QString& key, const QString& text) {
        static_cast<QLineEdit*>(child(key + QStringLiteral("设定编辑框")))->setText(text);
        static_cast<QPushButton*>(child(QStringLiteral("保存") + key + QStringLiteral("按钮")))->click();
        if (value(key) != u"Done")
            return QStringLiteral("<no Done>");
        static_cast<QPushButton*>(child(QStringLiteral("读") + key + QStringLiteral("按钮")))->click();
        return value(key);
    };
    // stored
    QCOMPARE(saveRead(QStringLiteral("制冷开启温度"), QStringLiteral("30")), QStringLiteral("30"));
    // The simulator holds the temperatures as signed bytes, [0] for cooling on and [1] for cooling
    // off.
    QCOMPARE(hcm->stored[0], qint8(30));
    static_cast<QComboBox*>(child(QStringLiteral("加热使能选择组合框")))->setCurrentIndex(0);
    static_cast<QPushButton*>(child(QStringLiteral("保存加热使能按钮")))->click();
    QCOMPARE(value(QStringLiteral("加热使能")), QStringLiteral("Done"));
    static_cast<QPushButton*>(child(QStringLiteral("读加热使能按钮")))->click();
    QCOMPARE(value(QStringLiteral("加热使能")), QStringLiteral("NO"));
    // temporary: an adjustment over the stored value, which stays
    static_cast<QRadioButton*>(child(QStringLiteral("临时调节参数选择框")))->click();
    QCOMPARE(saveRead(QStringLiteral("制冷关闭温度"), QStringLiteral("-5")), QStringLiteral("-5"));
    // In temporary mode the value goes into a second array and the stored one keeps what it had,
    // so a read has to say which of the two it wants.
    QCOMPARE(hcm->temporary[1], qint8(-5));
    QVERIFY(hcm->stored[1] != -5);
    // Back to stored mode, where the same Read button shows the stored temperature and not -5. The
    // window is then left in this mode.
    static_cast<QRadioButton*>(child(QStringLiteral("设定参数记忆选择框")))->click();
    static_cast<QPushButton*>(child(QStringLiteral("读制冷关闭温度按钮")))->click();
    QCOMPARE(value(QStringLiteral("制冷关闭温度")), QString::number(hcm->stored[1]));
    w->close();
}

// The tests open real windows, so unlike the link test this one needs a full QApplication.
QTEST_MAIN(TestE2eParameters)
#include "tst_e2e_parameters.moc"
