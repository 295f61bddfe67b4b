// The launcher with the full catalog of windows: every button carries its captions in both
// languages, and clicking it opens its own window class with its caption, once.
#include "allwindows.h"
#include "modulewindow.h"
#include "shellfixture.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace bms;
using bms::test::ShellFixture;

namespace {

// A main window over every window family of the build.
struct LauncherFixture : ShellFixture {
    LauncherFixture()
    {
        catalog = WindowCatalog{};
        registerAllWindows(catalog);
    }
};

// The launcher as the main window's description has it: button captions, the window it opens
// and that window's caption.
struct Launch {
    const char* shortName;
    const char* chinese;
    const char* english;
    const char* windowClass;
    const char* caption;
};
constexpr Launch kLaunches[] = {
    {"bms", "BMS调试", "BMS Debug", "bms::BmsDebugWindow", "BMS调试"},
    {"room", "Room", "Room", "bms::RoomWindow", "Room"},
    {"console", "Data Debug", "Data Debug", "bms::ConsoleWindow", "Debug message"},
    {"gps", "定位信息", "GPS position info", "bms::GpsWindow", "定位信息"},
    {"switch", "开关量控制", "Switch control", "bms::SwitchWindow", "开关量控制"},
    {"environment", "环境温湿度", "Temp and Hum", "bms::EnvironmentWindow", "BMS系统环境湿度监测数据"},
    {"nrf24", "Set NRF24L01", "Set NRF24L01", "bms::Nrf24Window", "设置24L01无线通信"},
    {"charger", "充电模块设置", "Charging Module Settings", "bms::PowerModuleWindow", "充电模块设置窗口"},
    {"acmeter", "交流电能表", "AC Energy Meter Settings", "bms::AcMeterWindow", "交流电能表信息"},
    {"pcs", "PCS控制模块设置", "PCS Control Module Settings", "bms::PowerModuleWindow", "PCS控制模块设置窗口"},
    {"mppt", "MPPT控制模块设置", "MPPT Module Settings", "bms::PowerModuleWindow", "MPPT控制模块设置"},
    {"ems", "EMS调试", "EMS Debug", "bms::EmsWindow", "EMS设置窗口"},
    {"parallel", "并机通信模块设置", "BMS Parallel Module Settings", "bms::ParallelLinkWindow", "并机通信模块设定"},
    {"dcmeter", "直流电能表", "DC Energy Meter Settings", "bms::DcMeterWindow", "直流电能表信息"},
    {"datalogger", "数据记录器设置", "Data Record Set", "bms::DataLoggerWindow", "数据记录器设置"},
    {"wifi", "WiFi联网设置", "WiFi Module Settings", "bms::WifiWindow", "WIFI设置窗口"},
    {"history", "历史记录", "History", "bms::HistoryWindow", "历史记录"},
    {"procedure", "调试流程", "Procedure", "bms::ProcedureWindow", "调试流程"},
};

} // namespace

class TstLauncher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyButtonOpensItsWindow_data();
    void everyButtonOpensItsWindow();
    void theLauncherHoldsTheseButtonsOnly();
};

void TstLauncher::everyButtonOpensItsWindow_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kLaunches)); ++i)
        QTest::newRow(kLaunches[i].shortName) << i;
}

void TstLauncher::everyButtonOpensItsWindow()
{
    QFETCH(int, index);
    const Launch& l = kLaunches[index];
    LauncherFixture f;
    f.create();
    const WindowEntry* entry = f.catalog.find(QString::fromLatin1(l.shortName));
    QVERIFY(entry);
    auto* button = f.window->findChild<QPushButton*>(QStringLiteral("launcher_") + QString::fromLatin1(l.shortName));
    QVERIFY(button);
    f.child<QRadioButton>("englishRadio")->click();
    QCOMPARE(button->text(), QString::fromUtf8(l.english));
    f.child<QRadioButton>("chineseRadio")->click();
    QCOMPARE(button->text(), QString::fromUtf8(l.chinese));

    button->click();
    auto* opened = dynamic_cast<ModuleWindow*>(f.router.decoder(entry->kind));
    QVERIFY(opened);
    QCOMPARE(QString::fromLatin1(opened->metaObject()->className()), QString::fromLatin1(l.windowClass));
    QCOMPARE(opened->windowTitle(), QString::fromUtf8(l.caption));
    QVERIFY(opened->isVisible());
    // at most once: a second click brings the same window forward
    button->click();
    QCOMPARE(dynamic_cast<ModuleWindow*>(f.router.decoder(entry->kind)), opened);
    QCOMPARE(f.messages, QStringList());
}

// Every catalog entry with launcher captions has its button, and the table above has them all.
void TstLauncher::theLauncherHoldsTheseButtonsOnly()
{
    LauncherFixture f;
    f.create();
    QStringList launched;
    for (const WindowEntry& e : f.catalog.entries())
        if (!e.launcherChinese.isEmpty())
            launched << e.shortName;
    QStringList expected;
    for (const Launch& l : kLaunches)
        expected << QString::fromLatin1(l.shortName);
    launched.sort();
    expected.sort();
    QCOMPARE(launched, expected);
    QStringList buttons;
    for (QPushButton* b : f.window->findChildren<QPushButton*>())
        if (b->objectName().startsWith(QLatin1String("launcher_")))
            buttons << b->objectName().mid(9);
    buttons.sort();
    QCOMPARE(buttons, expected);
}

QTEST_MAIN(TstLauncher)
#include "tst_launcher.moc"
