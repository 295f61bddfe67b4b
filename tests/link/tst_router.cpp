#include "allwindows.h"
#include "router.h"
#include "windowcatalog.h"

#include <QTest>

using namespace bms;

namespace {
// Records, in order, which receivers got a message.
struct StandIn : ReplyDecoder {
    StandIn(QStringList& r, QString n) : rec(r), name(std::move(n)) {}
    void decode(const CanMessage&) override { rec << name; }
    QStringList& rec;
    QString name;
};

// Every window of the catalog attached as a stand-in, with the route its window attaches with.
struct CatalogRig {
    WindowCatalog catalog;
    ReplyRouter router;
    QStringList hits;
    std::vector<std::unique_ptr<StandIn>> all;
    CatalogRig()
    {
        registerAllWindows(catalog);
        for (const WindowEntry& e : catalog.entries()) {
            // The catalog's short name becomes the name recorded, so the expected strings in the
            // tables below are short names.
            all.push_back(std::make_unique<StandIn>(hits, e.shortName));
            if (e.route)
                router.attach(e.kind, all.back().get(), *e.route);
            else
                router.attach(e.kind, all.back().get());
        }
    }
    // Dereferenced without a check: the catalog must hold an entry "bms".
    RouteKey bms() const { return catalog.find(QStringLiteral("bms"))->kind; }
};

// A route that takes any message, so only the place matters: the walk goes from the lowest place
// to the highest.
constexpr ReplyRoute kEveryAt(int place) { return {{RouteRule::Match::Every, {}}, place}; }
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
    void attachDuringWalkKeepsTheOrder();
    void staleDetachKeepsSuccessor();
};

void TestRouter::firstLevel_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QStringList>("expected");   // windows beyond the four that get everything
    using L = QStringList;
    QTest::newRow("bms register reply") << "09A1000F" << "32000000" << L{};
    QTest::newRow("parallel") << "09A1FFF3" << "0" << L{"parallel"};
    QTest::newRow("nrf24") << "09A2000F" << "0" << L{"nrf24"};
    QTest::newRow("environment") << "09A20015" << "0" << L{"environment"};
    // Same digits as the row above: ids are compared with case, so only the four general windows
    // get it.
    QTest::newRow("environment lower case") << "09a20015" << "0" << L{};
    QTest::newRow("switch") << "09A20011" << "0" << L{"switch"};
    QTest::newRow("gps") << "09A20017" << "0" << L{"gps"};
    QTest::newRow("gps longer id is not exact") << "09A200170" << "0" << L{};
    // In the meter and pcs rows the seventh digit picks the window: 2 and 3 go to acmeter, 4 and 5
    // to pcs, C and D to dcmeter. The last digit varies, as in 09A21021 and 09A2103F.
    QTest::newRow("ac meter 2") << "09A21021" << "0" << L{"acmeter"};
    QTest::newRow("ac meter 3") << "09A2103F" << "0" << L{"acmeter"};
    QTest::newRow("pcs 5") << "09A21050" << "0" << L{"pcs"};
    QTest::newRow("pcs 4") << "09A21041" << "0" << L{"pcs"};
    QTest::newRow("mppt") << "09A21071" << "0" << L{"mppt"};
    QTest::newRow("charger") << "09A210B1" << "0" << L{"charger"};
    QTest::newRow("data logger") << "09A21101" << "0" << L{"datalogger"};
    QTest::newRow("dc meter C") << "09A210C1" << "0" << L{"dcmeter"};
    QTest::newRow("dc meter D") << "09A210D1" << "0" << L{"dcmeter"};
    QTest::newRow("insulation reply") << "09A1FB03" << "0" << L{"insulation"};
    QTest::newRow("insulation request family") << "09A0FB01" << "0" << L{"insulation"};
    QTest::newRow("wifi") << "20000001" << "0" << L{"wifi"};
    QTest::newRow("wifi request id") << "20000000" << "0" << L{};
    QTest::newRow("empty id") << "" << "" << L{};
}

void TestRouter::firstLevel()
{
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QStringList, expected);

    // A new rig for each row, so the list starts empty.
    CatalogRig rig;
    rig.router.route({id, word1, "00000000"});
    // order of the walk (not of the catalog); children, History and Procedure never reached
    QCOMPARE(rig.hits, QStringList({"console", "ems", "room", "bms"}) + expected);
}

void TestRouter::onlyOpenWindowsReceive()
{
    QStringList rec;
    ReplyRouter router;
    StandIn console(rec, "console");
    router.attach(RouteKey(0), &console, kEveryAt(10));
    // The first table gives these ids to different windows, but only the console is attached: four
    // messages leave four entries, and those with no other receiver are simply dropped.
    for (const char* id : {"09A1000F", "09A20015", "09A1FB03", "20000001"})
        router.route({id, "00000000", "00000000"});
    QCOMPARE(rec.size(), 4);
    QVERIFY(router.isOpen(RouteKey(0)));
    QVERIFY(!router.isOpen(RouteKey(3)));
}

void TestRouter::childRoutes_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<QString>("expected");   // "" none
    // With id 09A1000F the second digit of word1 decides: 7 in 37000010 and F in BF000010 reach
    // factory, 6 in 36000010 reaches no child.
    QTest::newRow("calibration group 7") << "09A1000F" << "37000010" << "factory";
    QTest::newRow("calibration group F") << "09A1000F" << "BF000010" << "factory";
    QTest::newRow("group 6 is not calibration") << "09A1000F" << "36000010" << "";
    QTest::newRow("calibration family") << "09A13001" << "00000000" << "factory";
    QTest::newRow("bic calibration D") << "09A12D01" << "00000000" << "biccal";
    QTest::newRow("bic calibration F") << "09A12F00" << "00000000" << "biccal";
    QTest::newRow("cooling 11") << "09A1FE11" << "00000000" << "cooling";
    QTest::newRow("cooling 13") << "09A1FE13" << "00000000" << "cooling";
    QTest::newRow("cooling 12") << "09A1FE12" << "00000000" << "";
    // A word of one digit has no second digit to test, so it must match nothing.
    QTest::newRow("short word") << "09A1000F" << "3" << "";
}

void TestRouter::childRoutes()
{
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(QString, expected);
    CatalogRig rig;
    rig.router.route({id, word1, "00000000"});
    // These four get every message; with them removed, anything left would be a child reached
    // without its parent.
    rig.hits.removeAll(QStringLiteral("console"));
    rig.hits.removeAll(QStringLiteral("ems"));
    rig.hits.removeAll(QStringLiteral("room"));
    rig.hits.removeAll(QStringLiteral("bms"));
    QVERIFY(rig.hits.isEmpty());   // only the BMS window forwards to these
    // The first argument is the window that forwards; only children routed under that window are
    // considered.
    rig.router.forward(rig.bms(), {id, word1, "00000000"});
    QCOMPARE(rig.hits, expected.isEmpty() ? QStringList{} : QStringList{expected});
    // another window forwarding the same reaches none of them
    rig.hits.clear();
    rig.router.forward(rig.catalog.find(QStringLiteral("ems"))->kind, {id, word1, "00000000"});
    QVERIFY(rig.hits.isEmpty());
}

void TestRouter::detachDuringWalkIsSafe()
{
    // A console decoder that closes the BMS window while the message is being walked.
    ReplyRouter router;
    QStringList rec;
    auto bms = std::make_unique<StandIn>(rec, "bms");
    struct Closer : ReplyDecoder {
        ReplyRouter& r;
        std::unique_ptr<StandIn>& victim;
        Closer(ReplyRouter& rr, std::unique_ptr<StandIn>& v) : r(rr), victim(v) {}
        void decode(const CanMessage&) override
        {
            // Detach comes first, while the pointer is still valid: after reset() get() would give
            // null, and the router would keep the address of a destroyed object.
            r.detach(RouteKey(4), victim.get());
            victim.reset();
        }
    } closer(router, bms);
    router.attach(RouteKey(1), &closer, kEveryAt(10));
    router.attach(RouteKey(4), bms.get(), kEveryAt(40));
    router.route({"09A10001", "00000000", "00000000"});
    QVERIFY(rec.isEmpty());
    QVERIFY(!router.isOpen(RouteKey(4)));
}

void TestRouter::attachDuringWalkKeepsTheOrder()
{
    // A decoder that opens two windows while the message is being walked: one before its own
    // place, one after. The walk goes on in the order of the places; nobody gets it twice.
    ReplyRouter router;
    QStringList rec;
    StandIn first(rec, "first"), last(rec, "last"), early(rec, "early"), late(rec, "late");
    struct Opener : ReplyDecoder {
        ReplyRouter& r;
        QStringList& rec;
        StandIn& early;
        StandIn& late;
        Opener(ReplyRouter& rr, QStringList& re, StandIn& e, StandIn& l) : r(rr), rec(re), early(e), late(l) {}
        void decode(const CanMessage&) override
        {
            rec << QStringLiteral("opener");
            // The walk stands at place 20 here: 5 is already behind it, so "early" misses this
            // message, while 25 is still ahead, so "late" gets it.
            r.attach(RouteKey(5), &early, kEveryAt(5));
            r.attach(RouteKey(25), &late, kEveryAt(25));
        }
    } opener(router, rec, early, late);
    router.attach(RouteKey(1), &first, kEveryAt(10));
    router.attach(RouteKey(2), &opener, kEveryAt(20));
    router.attach(RouteKey(3), &last, kEveryAt(30));
    router.route({"09A10001", "00000000", "00000000"});
    QCOMPARE(rec, (QStringList{"first", "opener", "late", "last"}));
    rec.clear();
    // Without the opener nothing is attached during the second walk, which shows the settled order
    // of places 5, 10, 25 and 30.
    router.detach(RouteKey(2), &opener);
    router.route({"09A10001", "00000000", "00000000"});
    QCOMPARE(rec, (QStringList{"early", "first", "late", "last"}));
}

void TestRouter::staleDetachKeepsSuccessor()
{
    ReplyRouter router;
    QStringList rec;
    StandIn first(rec, "first"), second(rec, "second");
    router.attach(RouteKey(4), &first, kEveryAt(40));
    router.attach(RouteKey(4), &second, kEveryAt(40));
    // Detach names the decoder as well as the key. The slot now holds "second", so this late call
    // from "first" changes nothing; going by the key alone would close the successor.
    router.detach(RouteKey(4), &first);
    QCOMPARE(router.decoder(RouteKey(4)), &second);
    router.route({"09A10001", "00000000", "00000000"});
    QCOMPARE(rec, QStringList{"second"});   // one slot per receiver: the successor replaced it
}

// The tests build no widgets themselves, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
