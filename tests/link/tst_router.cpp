/*
 * Attaches decoders that merely note their own window kind to a ReplyRouter, sends it CAN messages
 * and compares the recorded list with the expected one. Because the list keeps arrival order and
 * repeats, one comparison covers which windows were reached, in what order and how often. Delivery
 * has two levels: route() serves the windows of its table, and routeBmsChildren() serves the
 * calibration and cooling windows. The last two tests change the attached decoders, one in the
 * middle of a delivery and one with an outdated pointer.
 */
#include "router.h"

#include <QTest>

using namespace bms;

namespace {
// Records, in order, which window kinds received a message.
struct Recorder {
    QList<WindowKind> hits;
};
// Holds the recorder by reference, so the recorder has to be declared first and outlive it. The
// kind it reports comes from the constructor and not from the router, so a test must attach it
// under that same kind.
struct StandIn : ReplyDecoder {
    StandIn(Recorder& r, WindowKind k) : rec(r), kind(k) {}
    void decode(const CanMessage&) override { rec.hits << kind; }
    Recorder& rec;
    WindowKind kind;
};
} // namespace

class TestRouter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstLevel_data();
    void firstLevel();
    void onlyOpenWindowsReceive();
    void childRoutes_data();
    void childRoutes();
    void detachDuringWalkIsSafe();
    void staleDetachKeepsSuccessor();
};

void TestRouter::firstLevel_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QList<int>>("expected");   // kinds beyond the four that get everything
    using K = WindowKind;
    // Turns the kinds into ints for the QList<int> column; firstLevel() casts them back with
    // WindowKind(k).
    auto k = [](std::initializer_list<K> l) {
        QList<int> r;
        for (K x : l) r << int(x);
        return r;
    };
    QTest::newRow("bms register reply") << "09A1000F" << "32000000" << k({});
    QTest::newRow("parallel") << "09A1FFF3" << "0" << k({K::Parallel});
    QTest::newRow("nrf24") << "09A2000F" << "0" << k({K::Nrf24});
    QTest::newRow("environment") << "09A20015" << "0" << k({K::Environment});
    // Differs from the row above only in the case of one letter, so identifiers match by exact
    // text and a lower-case one reaches just the four general windows.
    QTest::newRow("environment lower case") << "09a20015" << "0" << k({});
    QTest::newRow("switch") << "09A20011" << "0" << k({K::Switch});
    QTest::newRow("gps") << "09A20017" << "0" << k({K::Gps});
    // The GPS identifier with a ninth character: a prefix match would wrongly deliver it to the
    // GPS window.
    QTest::newRow("gps longer id is not exact") << "09A200170" << "0" << k({});
    QTest::newRow("ac meter 2") << "09A21021" << "0" << k({K::AcMeter});
    QTest::newRow("ac meter 3") << "09A2103F" << "0" << k({K::AcMeter});
    QTest::newRow("pcs 5") << "09A21050" << "0" << k({K::Pcs});
    QTest::newRow("pcs 4") << "09A21041" << "0" << k({K::Pcs});
    QTest::newRow("mppt") << "09A21071" << "0" << k({K::Mppt});
    QTest::newRow("charger") << "09A210B1" << "0" << k({K::Charger});
    QTest::newRow("data logger") << "09A21101" << "0" << k({K::DataLogger});
    QTest::newRow("dc meter C") << "09A210C1" << "0" << k({K::DcMeter});
    QTest::newRow("dc meter D") << "09A210D1" << "0" << k({K::DcMeter});
    QTest::newRow("insulation reply") << "09A1FB03" << "0" << k({K::Insulation});
    QTest::newRow("insulation request family") << "09A0FB01" << "0" << k({K::Insulation});
    QTest::newRow("wifi") << "20000001" << "0" << k({K::Wifi});
    QTest::newRow("wifi request id") << "20000000" << "0" << k({});
    QTest::newRow("empty id") << "" << "" << k({});
}

void TestRouter::firstLevel()
{
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QList<int>, expected);

    Recorder rec;
    ReplyRouter router;
    // The router is handed raw pointers, so the decoders live behind unique_ptr: their addresses
    // stay put when the vector grows.
    std::vector<std::unique_ptr<StandIn>> all;
    for (int i = 0; i < int(WindowKind::Count); ++i) {
        all.push_back(std::make_unique<StandIn>(rec, WindowKind(i)));
        router.attach(WindowKind(i), all.back().get());
    }
    router.route({id, word1, "00000000"});

    // Every kind is attached, so a window that should not be served shows up as an extra entry.
    // These four come first for any identifier, even the empty one.
    QList<WindowKind> want = {WindowKind::Console, WindowKind::Ems, WindowKind::Room, WindowKind::Bms};
    for (int k : expected)
        want << WindowKind(k);
    QCOMPARE(rec.hits, want);   // order of the table, children never reached directly
}

void TestRouter::onlyOpenWindowsReceive()
{
    Recorder rec;
    ReplyRouter router;
    StandIn console(rec, WindowKind::Console);
    router.attach(WindowKind::Console, &console);
    for (const char* id : {"09A1000F", "09A20015", "09A1FB03", "20000001"})
        router.route({id, "00000000", "00000000"});
    // Four messages and one open window make four hits; kinds with nothing attached are skipped
    // without harm.
    QCOMPARE(rec.hits.size(), 4);
    QVERIFY(router.isOpen(WindowKind::Console));
    QVERIFY(!router.isOpen(WindowKind::Bms));
}

void TestRouter::childRoutes_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<int>("expected");   // -1 none
    // The group is the second hex digit of word 1: 37000010 and BF000010 give 7 and F and reach
    // the factory calibration, whatever the first digit is, while 36000010 gives 6 and does not.
    QTest::newRow("calibration group 7") << "09A1000F" << "37000010" << int(WindowKind::FactoryCalibration);
    QTest::newRow("calibration group F") << "09A1000F" << "BF000010" << int(WindowKind::FactoryCalibration);
    QTest::newRow("group 6 is not calibration") << "09A1000F" << "36000010" << -1;
    QTest::newRow("calibration family") << "09A13001" << "00000000" << int(WindowKind::FactoryCalibration);
    QTest::newRow("bic calibration D") << "09A12D01" << "00000000" << int(WindowKind::BicCalibration);
    QTest::newRow("bic calibration F") << "09A12F00" << "00000000" << int(WindowKind::BicCalibration);
    QTest::newRow("cooling 11") << "09A1FE11" << "00000000" << int(WindowKind::Cooling);
    QTest::newRow("cooling 13") << "09A1FE13" << "00000000" << int(WindowKind::Cooling);
    QTest::newRow("cooling 12") << "09A1FE12" << "00000000" << -1;
    // A word of one character has no second digit to read as a group, and must lead nowhere.
    QTest::newRow("short word") << "09A1000F" << "3" << -1;
}

void TestRouter::childRoutes()
{
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(int, expected);
    Recorder rec;
    ReplyRouter router;
    StandIn f(rec, WindowKind::FactoryCalibration), b(rec, WindowKind::BicCalibration),
        c(rec, WindowKind::Cooling);
    router.attach(f.kind, &f);
    router.attach(b.kind, &b);
    router.attach(c.kind, &c);
    router.route({id, word1, "00000000"});
    QVERIFY(rec.hits.isEmpty());   // only the BMS window forwards to these
    // The same message goes in twice by different doors: route() must leave the three children
    // untouched, and this call must reach the expected one and no other.
    router.routeBmsChildren({id, word1, "00000000"});
    if (expected < 0)
        QVERIFY(rec.hits.isEmpty());
    else
        QCOMPARE(rec.hits, QList<WindowKind>{WindowKind(expected)});
}

void TestRouter::detachDuringWalkIsSafe()
{
    // A console decoder that closes the BMS window while the message is being walked.
    ReplyRouter router;
    Recorder rec;
    auto bms = std::make_unique<StandIn>(rec, WindowKind::Bms);
    struct Closer : ReplyDecoder {
        ReplyRouter& r;
        // A reference to the test's own unique_ptr, so that decode() can destroy the BMS decoder
        // while route() is still running.
        std::unique_ptr<StandIn>& victim;
        Closer(ReplyRouter& rr, std::unique_ptr<StandIn>& v) : r(rr), victim(v) {}
        void decode(const CanMessage&) override
        {
            // Detaching comes before the reset, while the pointer is still valid. A router walking
            // over a copy of its pointers taken beforehand would now call a deleted object.
            r.detach(WindowKind::Bms, victim.get());
            victim.reset();
        }
    } closer(router, bms);
    router.attach(WindowKind::Console, &closer);
    router.attach(WindowKind::Bms, bms.get());
    // The console is served before the BMS window, so the BMS decoder is gone by the time its turn
    // comes.
    router.route({"09A10001", "00000000", "00000000"});
    QVERIFY(rec.hits.isEmpty());
    QVERIFY(!router.isOpen(WindowKind::Bms));
}

void TestRouter::staleDetachKeepsSuccessor()
{
    ReplyRouter router;
    Recorder rec;
    StandIn first(rec, WindowKind::Bms), second(rec, WindowKind::Bms);
    router.attach(WindowKind::Bms, &first);
    router.attach(WindowKind::Bms, &second);
    // The second attach has replaced the first decoder. A detach naming the replaced one must not
    // empty the slot, or a window closing late would cut off its successor.
    router.detach(WindowKind::Bms, &first);
    QCOMPARE(router.decoder(WindowKind::Bms), &second);
}

QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
