/*
 * Builds the main window and ties its panels to one running session. The constructor makes the
 * session, the tabs and the side column, then reads the stored settings and applies their
 * language, which sets the captions. From then on a 100 ms timer drives the status panels and the
 * error notice, and a language change goes through one function to the panels and the module
 * windows that follow it. Module windows are looked up in the router by kind and created from the
 * catalog when there is none. Closing starts with the Procedure window, which may refuse; the
 * others follow in a fixed order.
 */
#include "mainwindow.h"

#include "appcontext.h"
#include "captions.h"
#include "errornotice.h"
#include "launcherpage.h"
#include "link.h"
#include "linkhealthpanel.h"
#include "modulewindow.h"
#include "panelwidgets.h"
#include "passwordpage.h"
#include "valuelabel.h"
#include "windowcatalog.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <optional>

namespace bms {

namespace {

// The tab captions; each panel has its own table.
const Caption kPageCaptions[] = {
    {"moduleDebugPage", "模块调试", "ModuleDebug"},
    {"commPasswordPage", "通信密码", "CommPassword"},
    {"aboutPage", "关于本软件", "AboutSoftware"},
};

// Windows that follow a live language switch, in the order they are switched.
constexpr std::array kLiveSwitchOrder = {
    WindowKind::Environment, WindowKind::Switch, WindowKind::Gps,  WindowKind::Console,
    WindowKind::Cooling,     WindowKind::Nrf24,  WindowKind::Ems,  WindowKind::Bms,
    WindowKind::Procedure,   // the tool's own windows after the eight above
};

// Shutdown order; nullopt marks the error notice's place.
constexpr std::array<std::optional<WindowKind>, 17> kCloseOrder = {
    WindowKind::Room,    WindowKind::Console, WindowKind::Environment, std::nullopt,
    WindowKind::Switch,  WindowKind::Gps,     WindowKind::Nrf24,       WindowKind::AcMeter,
    WindowKind::DcMeter, WindowKind::Wifi,    WindowKind::Bms,         WindowKind::Pcs,
    WindowKind::Mppt,    WindowKind::Ems,     WindowKind::Charger,     WindowKind::DataLogger,
    WindowKind::Parallel,
};

} // namespace

MainWindow::MainWindow(AppContext& context, const WindowCatalog& catalog, SecretStore& secrets,
                       QWidget* parent)
    : QWidget(parent), m_context(context), m_catalog(catalog)
{
    setObjectName(QStringLiteral("mainWindow"));
    // Comes before the panels, because the tools panel and the health panel take a reference to
    // it.
    m_session = new RunningSession(m_context.link(), this);
    m_context.setProcedures(&m_session->procedures());   // the Procedure window's runs go to this session
    m_context.setShell(this);

    auto* root = new QVBoxLayout(this);
    m_demoBanner = makeLabel("demoBanner", QString(), this);
    m_demoBanner->setAlignment(Qt::AlignCenter);
    m_demoBanner->setAutoFillBackground(true);
    setBackground(m_demoBanner, colors::yellow);
    m_demoBanner->setMargin(4);
    m_demoBanner->hide();
    root->addWidget(m_demoBanner);

    auto* body = new QHBoxLayout;
    root->addLayout(body, 1);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("mainTabs"));
    // Made without a parent: the launcher page puts it into its grid, and the layout makes the
    // page its parent.
    m_tools = new SessionToolsPanel(m_context, *m_session);
    m_launcher = new LauncherPage(m_catalog, m_tools);
    connect(m_launcher, &LauncherPage::openRequested, this, [this](WindowKind kind) { openWindow(kind); });
    m_password = new PasswordPage(m_context.link());
    m_tabs->addTab(m_launcher, QStringLiteral("模块调试"));
    m_tabs->addTab(m_password, QStringLiteral("通信密码"));
    m_tabs->addTab(buildAboutPage(), QStringLiteral("关于本软件"));
    body->addWidget(m_tabs, 1);

    auto* side = new QVBoxLayout;
    side->addWidget(buildLanguageGroup());
    m_connection = new ConnectionPanel(m_context, secrets, this);
    m_health = new LinkHealthPanel(m_context, *m_session, m_connection);
    m_connection->addFooter(m_health);
    side->addWidget(m_connection);
    side->addStretch(1);
    body->addLayout(side);
    move(100, 100);

    const SystemSettings& sys = m_context.settings();
    const QString crLf = QStringLiteral("\r\n");
    m_aboutText->setPlainText(QStringLiteral("KALVEN 系列产品") + QStringLiteral("  ") + sys.makerName
                              + crLf + sys.supportWeb + crLf + QStringLiteral("Tel/Wechat:") + sys.phone
                              + crLf + QStringLiteral("Email:") + sys.email);

    // Needs the connection panel's error lamp, and must exist before the timer's first tick uses
    // it.
    m_errorNotice = new ErrorNotice(m_context, this, m_connection->errorLamp());
    m_statusTimer = new QTimer(this);
    m_statusTimer->setObjectName(QStringLiteral("statusRefreshTimer"));
    connect(m_statusTimer, &QTimer::timeout, this, &MainWindow::statusRefreshTick);
    m_statusTimer->start(100);

    readFactoryMode();
    // Runs after the parts are built, as switching the language reaches the launcher, connection,
    // health, tools and password panels through their pointers.
    switchLanguage(m_connection->loadFromFile().language);
    // The title carries a replay mark, so it is written again when the replay state changes.
    connect(&m_context.link(), &Link::replayingChanged, this, [this] { applyMainCaptions(language()); });
}

MainWindow::~MainWindow()
{
    // A replay or a recording ends before the window's parts go (their signals reach it).
    disconnect(&m_context.link(), nullptr, this, nullptr);
    // The session is a child object and would otherwise go in the base class destructor, after
    // this class's own part is gone.
    m_session->end();
    // Cleared only if the context still holds this session's procedures, so a pointer set by
    // someone else stays.
    if (m_context.procedures() == &m_session->procedures())
        m_context.setProcedures(nullptr);
}

// ---- pages ----------------------------------------------------------------------------------

QWidget* MainWindow::buildAboutPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("aboutPage"));
    auto* layout = new QVBoxLayout(page);
    m_aboutText = new QPlainTextEdit(page);
    m_aboutText->setObjectName(QStringLiteral("aboutText"));
    m_aboutText->setReadOnly(true);
    layout->addWidget(m_aboutText);
    return page;
}

QWidget* MainWindow::buildLanguageGroup()
{
    auto* group = new QGroupBox(QStringLiteral("语言 language"), this);
    group->setObjectName(QStringLiteral("languageGroup"));
    auto* layout = new QHBoxLayout(group);
    m_english = new QRadioButton(QStringLiteral("English"), group);
    m_english->setObjectName(QStringLiteral("englishRadio"));
    m_chinese = new QRadioButton(QStringLiteral("简体中文"), group);
    m_chinese->setObjectName(QStringLiteral("chineseRadio"));
    m_chinese->setChecked(true);
    layout->addWidget(m_english);
    layout->addWidget(m_chinese);
    layout->addStretch(1);
    // Unlike toggled, clicked is not emitted by setChecked, so the handlers can check their own
    // button without being called again.
    connect(m_english, &QRadioButton::clicked, this, &MainWindow::onEnglishClicked);
    connect(m_chinese, &QRadioButton::clicked, this, &MainWindow::onChineseClicked);
    return group;
}

// Factory mode is on when the file is a regular one, can be opened and holds at least one byte;
// what the bytes are doesn't matter. A missing or empty file turns it off.
void MainWindow::readFactoryMode()
{
    QFile f(QDir(m_context.settingsDir()).filePath(QStringLiteral("FactoryMode.txt")));
    // a pipe there is not opened (the open would block): SystemSettings::load says so
    m_context.setFactoryMode(QFileInfo(f.fileName()).isFile() && f.open(QIODevice::ReadOnly) && !f.read(4096).isEmpty());
}

// ---- status and settings --------------------------------------------------------------------

void MainWindow::statusRefreshTick()
{
    m_connection->refreshTick();
    m_errorNotice->tick();
    m_health->refreshTick();
}

ConnectionSettings MainWindow::currentSettings() const
{
    // The panel doesn't hold the language buttons, so the language is filled in here.
    ConnectionSettings s = m_connection->currentSettings();
    s.language = language();
    return s;
}

void MainWindow::applySettings(const ConnectionSettings& settings)
{
    m_connection->applySettings(settings);
    switchLanguage(settings.language);
}

// ---- language -------------------------------------------------------------------------------

UiLanguage MainWindow::language() const
{
    return m_chinese->isChecked() ? UiLanguage::Chinese : UiLanguage::English;
}

// Calls the handlers directly, since checking a button from code emits no clicked signal.
void MainWindow::switchLanguage(UiLanguage language)
{
    language == UiLanguage::English ? onEnglishClicked() : onChineseClicked();
}

// Checking this button unchecks the Chinese one in the same group, which is the one language()
// reads.
void MainWindow::onEnglishClicked()
{
    m_english->setChecked(true);   // the radio buttons are the language's truth
    m_context.logReceived(QStringLiteral("English translation is for reference only"));
    m_context.setLanguage(UiLanguage::English);
    applyMainCaptions(UiLanguage::English);
}

void MainWindow::onChineseClicked()
{
    m_chinese->setChecked(true);
    m_context.setLanguage(UiLanguage::Chinese);
    applyMainCaptions(UiLanguage::Chinese);
}

// Also serves to refresh the title and banner without a language change, as setDemo and the replay
// signal do by passing the current language.
void MainWindow::applyMainCaptions(UiLanguage language)
{
    applyCaptions(this, kPageCaptions, language);
    m_connection->applyLanguage(language);
    m_health->applyLanguage(language);
    m_tools->applyLanguage(language);
    m_launcher->applyLanguage(language);
    m_password->applyLanguage(language);
    const QString web = m_context.settings().supportWeb;
    setWindowTitle(tr2(language,
                        QStringLiteral("Battery management system debugging software - For KALVEN series "
                                       "parts - technical support: "),
                        QStringLiteral("电池管理系统调试软件 - 适用于 KALVEN 系列部件 - 技术支持："))
                   + web + m_titleSuffix + (m_context.link().replaying() ? QStringLiteral(" [Replay]") : QString()));
    // isVisibleTo is true for a banner that has been shown even while the main window itself is
    // still hidden, as when setDemo runs before the first show.
    if (m_demoBanner->isVisibleTo(this))
        m_demoBanner->setText(tr2(language, m_demoBannerEnglish, m_demoBannerChinese));
    for (WindowKind kind : kLiveSwitchOrder)
        if (ModuleWindow* w = moduleWindow(kind))
            w->applyLanguage(language);
}

void MainWindow::setDemo(const QString& englishBanner, const QString& chineseBanner)
{
    m_titleSuffix = QStringLiteral(" [DEMO]");
    m_demoBannerEnglish = englishBanner;
    m_demoBannerChinese = chineseBanner;
    // Shown first, because applyMainCaptions writes the banner's text only when the banner is
    // visible.
    m_demoBanner->show();
    applyMainCaptions(language());
}

// ---- module windows -------------------------------------------------------------------------

ModuleWindow* MainWindow::moduleWindow(WindowKind kind) const
{
    // Null when no decoder is registered for the kind or the decoder isn't a module window.
    return dynamic_cast<ModuleWindow*>(m_context.router().decoder(kind));
}

// Brings an open window of the kind to the front or creates a new one. Returns null when the
// catalog has no entry or factory for the kind, or when the factory returns null.
ModuleWindow* MainWindow::openWindow(WindowKind kind)
{
    if (ModuleWindow* open = moduleWindow(kind)) {
        if (!open->isVisible()) {
            // Closed and waiting for deletion: it gives its place to a new window.
            m_context.router().detach(kind, open);
            // Relies on detach having freed the kind; with the closed window still registered this
            // would recurse without end.
            return openWindow(kind);
        }
        // A minimised window counts as visible, so it arrives here and is restored.
        open->showNormal();
        open->raise();
        open->activateWindow();
        return open;
    }
    const WindowEntry* entry = m_catalog.find(kind);
    if (!entry || !entry->create)
        return nullptr;
    ModuleWindow* w = entry->create(m_context);
    if (!w)
        return nullptr;
    w->applyLanguage(language());
    w->show();
    return w;
}

ModuleWindow* MainWindow::openWindow(const QString& shortName)
{
    const WindowEntry* entry = m_catalog.find(shortName);
    return entry ? openWindow(entry->kind) : nullptr;
}

// Kinds without a window are skipped. The Procedure window isn't in the fixed order: closeEvent
// deals with it first, and the sweep over the remaining kinds catches it when this is called from
// elsewhere.
void MainWindow::closeModuleWindows()
{
    for (const std::optional<WindowKind>& kind : kCloseOrder) {
        if (!kind)
            m_errorNotice->closeWindow();
        else if (ModuleWindow* w = moduleWindow(*kind))
            w->close();
    }
    // Any other window (opened from another window and left open) ends with the main window.
    for (int k = 0; k < int(WindowKind::Count); ++k)
        if (ModuleWindow* w = moduleWindow(WindowKind(k)); w && w->isVisible())
            w->close();
    m_connection->closePortDialog();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A procedure's teardown acts through the other windows and the link: they stay until it has
    // ended, and the main window closes once the Procedure window has.
    if (ModuleWindow* w = moduleWindow(WindowKind::Procedure); w && w->isVisible() && !w->close()) {
        // Queued, so the close runs after the window's destruction has finished; unique, so that
        // repeated attempts to close don't add connections. That later close comes through this
        // function again and goes on to the other windows.
        connect(w, &QObject::destroyed, this, &QWidget::close, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        event->ignore();
        return;
    }
    closeModuleWindows();
    event->accept();
}

} // namespace bms
