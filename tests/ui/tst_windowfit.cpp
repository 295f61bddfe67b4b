// Every window opens inside the screen it is opened from: on a 1366×768 laptop the windows too
// big for it take the room there is and scroll what does not fit, on a 1920×1080 desktop each
// keeps its designed size, and nothing a window holds is squeezed below its minimum either way.
// The test runs on three offscreen screens side by side (laptop, desktop and a 4K wall on which
// the designed sizes are taken), set up in main() before the application starts.
#include "allwindows.h"
#include "modulewindow.h"
#include "shellfixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <map>

using namespace bms;
using bms::test::ShellFixture;

namespace {

// The title bar the offscreen platform does not draw; a window manager's is about this high.
constexpr int kTitleBar = 30;

constexpr const char* kScreens = R"({
  "windowFrameMargins": true,
  "screens": [
    {"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "desktop", "x": 1366, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "wall", "x": 3286, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]
})";

QScreen* screenNamed(const QString& name)
{
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    return nullptr;
}

// The sizes the windows were designed with, and what the laptop leaves of the two that are
// bigger than it (its 1366×768 without a title bar and borders).
struct Designed {
    const char* shortName;
    QSize designed;
    QSize onLaptop;
};
const Designed kDesigned[] = {
    {"bms", {1480, 860}, {1358, 732}},
    {"ems", {1200, 760}, {1200, 732}},
    {"insulation", {563, 430}, {563, 430}},
    {"cooling", {741, 315}, {741, 315}},
    {"factory", {461, 501}, {461, 501}},
    {"biccal", {382, 270}, {382, 270}},
};

// The main window with every window family of the build, factory mode on so that the factory
// windows open too.
struct FullCatalog : ShellFixture {
    FullCatalog()
    {
        catalog = WindowCatalog{};
        registerAllWindows(catalog);
        writeFile(QStringLiteral("FactoryMode.txt"), "on\n");
        create();
    }
    // Shows the main window on `screen` and opens every window of the catalog from it.
    std::map<QString, ModuleWindow*> openAll(QScreen* screen)
    {
        window->move(screen->availableGeometry().topLeft() + QPoint(100, 100));
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            return {};
        std::map<QString, ModuleWindow*> open;
        for (const WindowEntry& e : catalog.entries()) {
            ModuleWindow* w = window->openWindow(e.shortName);
            if (w && QTest::qWaitForWindowExposed(w))
                open[e.shortName] = w;
        }
        return open;
    }
};

// The first visible widget under `root` that is smaller than its minimum (the one it sets, or
// else its minimum size hint unless its size policy ignores it), as "name WxH < WxH". Content
// in a scroll area counts as well, scrolled into view or not; the area must size its content
// (which then never gets smaller than its minimum). Tab bars are left out: theirs counts scroll
// buttons they show only when their tabs do not fit.
QString squeezedWidget(QWidget* root)
{
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(root) || w->inherits("QTabBar"))
            continue;
        if (auto* area = qobject_cast<QScrollArea*>(w); area && !area->widgetResizable())
            return area->objectName() + QStringLiteral(" does not size its content");
        const QSize hint = w->minimumSizeHint();
        const QSizePolicy policy = w->sizePolicy();
        QSize least(policy.horizontalPolicy() == QSizePolicy::Ignored ? 0 : hint.width(),
                    policy.verticalPolicy() == QSizePolicy::Ignored ? 0 : hint.height());
        if (w->minimumWidth() > 0)
            least.setWidth(w->minimumWidth());
        if (w->minimumHeight() > 0)
            least.setHeight(w->minimumHeight());
        if (w->width() < least.width() || w->height() < least.height())
            return QStringLiteral("%1 %2x%3 < %4x%5")
                .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName())
                .arg(w->width()).arg(w->height()).arg(least.width()).arg(least.height());
    }
    return {};
}

// The same over every page of every tab control, each page shown in turn (pages inside pages
// too); the pages shown before are shown again afterwards.
QString squeezedOnAnyPage(QWidget* window, QTabWidget* tabs = nullptr)
{
    QList<QTabWidget*> level;
    for (QTabWidget* t : (tabs ? static_cast<QWidget*>(tabs) : window)->findChildren<QTabWidget*>()) {
        QWidget* p = t->parentWidget();
        while (p && p != tabs && p != window && !qobject_cast<QTabWidget*>(p))
            p = p->parentWidget();
        if (p == (tabs ? static_cast<QWidget*>(tabs) : window))
            level << t;
    }
    if (level.isEmpty() && !tabs)
        return squeezedWidget(window);
    for (QTabWidget* t : level) {
        const int shown = t->currentIndex();
        for (int i = 0; i < t->count(); ++i) {
            t->setCurrentIndex(i);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QString squeezed = squeezedWidget(window);
            if (squeezed.isEmpty())
                squeezed = squeezedOnAnyPage(window, t);
            if (!squeezed.isEmpty())
                return t->objectName() + u'/' + t->widget(i)->objectName() + QStringLiteral(": ") + squeezed;
        }
        t->setCurrentIndex(shown);
    }
    return {};
}

// A window of 1700×1000 whose layout cannot get smaller than `wide` across and `tall` down
// (its margins and spacing are none, so the two are the window's minimum).
class OversizedWindow : public ModuleWindow {
public:
    OversizedWindow(AppContext& context, int wide, int tall) : ModuleWindow(context, WindowKind::Console)
    {
        resize(1700, 1000);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* across = new QLabel(QStringLiteral("wide"), this);
        across->setObjectName(QStringLiteral("wideLabel"));
        across->setMinimumSize(wide, 20);
        layout->addWidget(across);
        auto* down = new QPushButton(QStringLiteral("tall"), this);
        down->setObjectName(QStringLiteral("tallButton"));
        down->setMinimumSize(80, tall - 20);
        layout->addWidget(down);
        // placed by hand at the top, outside any layout
        auto* badge = new QLabel(QStringLiteral("badge"), this);
        badge->setObjectName(QStringLiteral("badgeLabel"));
        badge->setGeometry(1200, 4, 60, 16);
    }
};

} // namespace

class TstWindowFit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void geometryFits_data();
    void geometryFits();
    void everyWindowOpensInsideItsScreen_data();
    void everyWindowOpensInsideItsScreen();
    void aWindowTooBigForItsContentScrollsIt_data();
    void aWindowTooBigForItsContentScrollsIt();

private:
    std::map<QString, QSize> m_designed;   // each window's size on the wall
};

void TstWindowFit::initTestCase()
{
    QScreen* laptop = screenNamed(QStringLiteral("laptop"));
    QScreen* desktop = screenNamed(QStringLiteral("desktop"));
    QScreen* wall = screenNamed(QStringLiteral("wall"));
    QVERIFY2(laptop && desktop && wall, "the offscreen platform did not take the screen set-up");
    QCOMPARE(laptop->availableGeometry(), QRect(0, 0, 1366, 768));
    QCOMPARE(desktop->availableGeometry(), QRect(1366, 0, 1920, 1080));

    FullCatalog f;
    for (const auto& [name, w] : f.openAll(wall))
        m_designed[name] = w->size();
    QCOMPARE(int(m_designed.size()), int(f.catalog.entries().size()));
    for (const Designed& d : kDesigned)
        QCOMPARE(m_designed[QString::fromLatin1(d.shortName)], d.designed);
}

void TstWindowFit::geometryFits_data()
{
    QTest::addColumn<QSize>("designed");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<bool>("placed");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    const QRect laptop(0, 0, 1366, 768);   // 1358×732 inside the decoration, from (4, 32)
    QTest::newRow("fits: centred, designed size") << QSize(600, 400) << QSize(300, 200) << false << QPoint()
                                                  << laptop << QRect(383, 198, 600, 400);
    QTest::newRow("too wide and tall: the room") << QSize(1480, 860) << QSize(1178, 693) << false << QPoint()
                                                 << laptop << QRect(4, 32, 1358, 732);
    QTest::newRow("too tall only") << QSize(1200, 760) << QSize(1078, 620) << false << QPoint() << laptop
                                   << QRect(83, 32, 1200, 732);
    QTest::newRow("minimum fits the screen, not the room: title bar on screen")
        << QSize(1500, 900) << QSize(1362, 740) << false << QPoint() << laptop << QRect(4, 32, 1362, 740);
    QTest::newRow("minimum beyond the room: title bar on screen")
        << QSize(1500, 900) << QSize(1400, 800) << false << QPoint() << laptop << QRect(4, 32, 1400, 800);
    QTest::newRow("placed and fitting: kept") << QSize(600, 400) << QSize() << true << QPoint(50, 60) << laptop
                                              << QRect(50, 60, 600, 400);
    QTest::newRow("placed over the right and bottom edges: moved in")
        << QSize(600, 400) << QSize() << true << QPoint(1000, 500) << laptop << QRect(762, 364, 600, 400);
    QTest::newRow("placed above the screen: title bar brought down")
        << QSize(600, 400) << QSize() << true << QPoint(-80, 0) << laptop << QRect(4, 32, 600, 400);
    QTest::newRow("second screen with a top panel")
        << QSize(1480, 860) << QSize(1178, 693) << false << QPoint() << QRect(1366, 27, 1920, 1053)
        << QRect(1586, 138, 1480, 860);
    QTest::newRow("second screen with a top panel, too tall")
        << QSize(1200, 1060) << QSize() << false << QPoint() << QRect(1366, 27, 1920, 1053)
        << QRect(1726, 59, 1200, 1017);
}

void TstWindowFit::geometryFits()
{
    QFETCH(QSize, designed);
    QFETCH(QSize, minimum);
    QFETCH(bool, placed);
    QFETCH(QPoint, at);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(fitWindowGeometry(designed, minimum, placed ? std::optional(at) : std::nullopt, available), expected);
}

void TstWindowFit::everyWindowOpensInsideItsScreen_data()
{
    QTest::addColumn<QString>("screen");
    QTest::newRow("1366x768") << QStringLiteral("laptop");
    QTest::newRow("1920x1080") << QStringLiteral("desktop");
}

void TstWindowFit::everyWindowOpensInsideItsScreen()
{
    QFETCH(QString, screen);
    QScreen* target = screenNamed(screen);
    QVERIFY(target);
    const QRect available = target->availableGeometry();
    std::map<QString, QSize> expected = m_designed;
    if (screen == QLatin1String("laptop"))
        for (const Designed& d : kDesigned)
            expected[QString::fromLatin1(d.shortName)] = d.onLaptop;

    FullCatalog f;
    const std::map<QString, ModuleWindow*> open = f.openAll(target);
    QCOMPARE(int(open.size()), int(f.catalog.entries().size()));
    QVERIFY(available.contains(f.window->frameGeometry().adjusted(0, -kTitleBar, 0, 0)));
    for (const auto& [name, w] : open) {
        const auto failure = [&name](const QString& why) { return (name + u' ' + why).toUtf8(); };
        QCOMPARE(w->screen(), target);
        QRect frame = w->frameGeometry();
        frame.setTop(std::min(frame.top(), w->geometry().top() - kTitleBar));
        QVERIFY2(available.contains(frame), failure(QStringLiteral("off the screen")).constData());
        // a window that fits keeps its size
        const QSize size = w->size(), wanted = expected.at(name);
        QVERIFY2(size == wanted, failure(QStringLiteral("%1x%2, not %3x%4").arg(size.width()).arg(size.height())
                                             .arg(wanted.width()).arg(wanted.height())).constData());
        QVERIFY2(!w->findChild<QScrollArea*>(QStringLiteral("contentScrollArea"), Qt::FindDirectChildrenOnly),
                 failure(QStringLiteral("scrolls as a whole")).constData());
        const QString squeezed = squeezedOnAnyPage(w);
        QVERIFY2(squeezed.isEmpty(), failure(squeezed).constData());
    }
    // the EMS window's tallest page scrolls on the laptop and not on the desktop
    auto* settings = open.at(QStringLiteral("ems"))->findChild<QWidget*>(QStringLiteral("全局设置页"));
    auto* tabs = open.at(QStringLiteral("ems"))->findChild<QTabWidget*>(QStringLiteral("EMS项目选择夹"));
    QVERIFY(settings && tabs);
    QCOMPARE(tabs->indexOf(settings), 1);   // still the tab's own page
    tabs->setCurrentWidget(settings);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* area = settings->findChild<QScrollArea*>();
    QVERIFY(area);
    QVERIFY(area->isAncestorOf(settings->findChild<QPushButton*>(QStringLiteral("同步电脑时间按钮"))));
    QCOMPARE(area->verticalScrollBar()->maximum() > 0, screen == QLatin1String("laptop"));
    QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
}

// A window whose content cannot get as small as the laptop less the title bar and borders
// (1358×732) scrolls it as a whole: the window fits, the content keeps its minimum, and the
// controls keep their names, their visibility and the one placed by hand its place. A minimum
// that the bare screen would hold still scrolls; one the room holds does not.
void TstWindowFit::aWindowTooBigForItsContentScrollsIt_data()
{
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<bool>("scrollsAcross");
    QTest::addColumn<bool>("scrollsDown");
    QTest::newRow("wider and taller than the screen") << QSize(1500, 920) << true << true;
    QTest::newRow("fits the screen, not the room") << QSize(1362, 740) << true << true;
    QTest::newRow("fits the screen's width, not the room's") << QSize(1362, 600) << true << false;
    QTest::newRow("fits the screen's height, not the room's") << QSize(1000, 750) << false << true;
    QTest::newRow("just fits the room") << QSize(1358, 732) << false << false;
}

void TstWindowFit::aWindowTooBigForItsContentScrollsIt()
{
    QFETCH(QSize, minimum);
    QFETCH(bool, scrollsAcross);
    QFETCH(bool, scrollsDown);
    QScreen* laptop = screenNamed(QStringLiteral("laptop"));
    QVERIFY(laptop);
    ReplyRouter router;
    Link link{&router};
    AppContext context{link, router};
    auto* w = new OversizedWindow(context, minimum.width(), minimum.height());
    const auto cleanup = qScopeGuard([w] { delete w; });
    w->setScreen(laptop);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect available = laptop->availableGeometry();
    QVERIFY(available.contains(w->frameGeometry().adjusted(0, -kTitleBar, 0, 0)));
    QVERIFY(available.marginsRemoved(kWindowDecoration).contains(w->geometry()));
    auto* area = w->findChild<QScrollArea*>(QStringLiteral("contentScrollArea"));
    QCOMPARE(area != nullptr, scrollsAcross || scrollsDown);
    if (area) {
        QVERIFY(area->widget()->width() >= minimum.width() && area->widget()->height() >= minimum.height());
        QCOMPARE(area->horizontalScrollBar()->maximum() > 0, scrollsAcross);
        QCOMPARE(area->verticalScrollBar()->maximum() > 0, scrollsDown);
    } else {
        QCOMPARE(w->size(), minimum);
    }
    for (const char* name : {"wideLabel", "tallButton", "badgeLabel"}) {
        auto* control = w->findChild<QWidget*>(QString::fromLatin1(name));
        QVERIFY2(control && (!area || area->widget()->isAncestorOf(control)) && control->isVisibleTo(w), name);
    }
    QCOMPARE(w->findChild<QWidget*>(QStringLiteral("badgeLabel"))->geometry(), QRect(1200, 4, 60, 16));
    const QString squeezed = squeezedWidget(w);
    QVERIFY2(squeezed.isEmpty(), squeezed.toUtf8().constData());
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(kScreens) < 0)
        return 2;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    TstWindowFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowfit.moc"
