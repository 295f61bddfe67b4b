// --screenshot on a real main window against the simulator: the pack page is pictured after one
// sweep of the pack, since the page reads cells only while shown or asked to.
#include "bmsdebugwindow.h"
#include "bmsregistration.h"
#include "packoverviewpage.h"
#include "screenshots.h"
#include "shellfixture.h"
#include "simserver.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace bms;

// Drives the screenshot functions on a real main window and judges them by the files left in a
// temporary folder and the list of failures handed back. Two cases go through
// sweepThenSaveScreenshots, with a simulated pack and with no link, and read the outcome in its
// callback; the last calls saveScreenshots directly and reads its return value. Each case opens
// the BMS window first, because its pictures are among those checked.
class TstScreenshots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void thePackIsSweptBeforeItsPicture()
    {
        bms::test::ShellFixture f;
        registerBmsWindows(f.catalog);
        f.create();
        sim::SimServer server;
        sim::SimOptions o;
        // Port 0 lets the system pick a free port, so the window must be pointed at server.port()
        // after the start.
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        o.seed = 5;
        QVERIFY(server.start(o));
        f.pointAt(server.port(), o.password);
        f.window->onStartStop();

        auto* bms = dynamic_cast<BmsDebugWindow*>(f.window->openWindow(QStringLiteral("bms")));
        QVERIFY(bms);
        PackSweep& sweep = bms->packOverview()->sweep();
        QTRY_VERIFY_WITH_TIMEOUT(sweep.startProblem() == PackSweep::Outcome::Swept, 15000);   // the BIC count is in
        QCOMPARE(sweep.sweepsDone(), 0);   // nobody asked for cells yet

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("s.png"));
        // -1 tells a callback that never ran from one that ran before any sweep, which would leave
        // 0.
        int sweptWhenSaved = -1;
        bool done = false;
        sweepThenSaveScreenshots(*f.window, f.catalog, file, [&](const QStringList& failed) {
            sweptWhenSaved = sweep.sweepsDone();
            done = failed.isEmpty();
        });
        // The wait allows the sweep its own bound, plus 5 s for the rest.
        QTRY_VERIFY_WITH_TIMEOUT(done, sweep.sweepBoundMs() + 5000);
        QCOMPARE(sweptWhenSaved, 1);
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("s-bms.png"))));
    }

    void withoutALinkThePicturesAreTakenAtOnce()
    {
        bms::test::ShellFixture f;
        registerBmsWindows(f.catalog);
        f.create();
        QVERIFY(f.window->openWindow(QStringLiteral("bms")));
        QTemporaryDir dir;
        bool done = false;
        sweepThenSaveScreenshots(*f.window, f.catalog, dir.filePath(QStringLiteral("s.png")),
                                 [&](const QStringList& failed) { done = failed.isEmpty(); });
        // A plain check without an event loop: the callback must have run before the call
        // returned.
        QVERIFY(done);
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("s.png"))));
    }

    void picturesThatCannotBeSavedAreSaid()
    {
        // a folder where the BMS window's picture goes: said with the path, the others saved
        bms::test::ShellFixture f;
        registerBmsWindows(f.catalog);
        f.create();
        QVERIFY(f.window->openWindow(QStringLiteral("bms")));
        QTemporaryDir dir;
        // A folder already holding the picture's name makes that one save fail.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("s-bms.png")));
        const QStringList failed = saveScreenshots(*f.window, f.catalog, dir.filePath(QStringLiteral("s.png")));
        QCOMPARE(failed, QStringList{dir.filePath(QStringLiteral("s-bms.png: a folder"))});
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("s.png"))).isFile());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("s-bms-tab1.png"))).isFile());
    }
};

QTEST_MAIN(TstScreenshots)
#include "tst_screenshots.moc"
