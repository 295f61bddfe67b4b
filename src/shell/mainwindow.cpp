#include "mainwindow.h"

#include "appcontext.h"
#include "captions.h"
#include "errornotice.h"
#include "link.h"
#include "modulewindow.h"
#include "portdialog.h"
#include "secretstore.h"
#include "serialports.h"
#include "valuelabel.h"
#include "windowcatalog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <optional>

namespace bms {

namespace {

const char* const kHintChinese =
    "访问密码长度小于11位，仅支持阿拉伯数字、26个区分大小写的英文字母、不支持符号、空格等。"
    "如果忘记了访问密码，请参照说明书，进行恢复默认密码的操作。注意这里不是WIFI热点的密码。\r\n"
    "本系统的密码不是高安全性的密码，仅起到防止误操作的作用";
const char* const kHintEnglish =
    "The password length cannot exceed 11 digits, Supports only numbers (0-9) and case-sensitive "
    "letters (A-Z, a-z). Special characters and spaces are not allowed. If forgotten, restore the "
    "default password as described in the manual. Note: This is not the Wi-Fi hotspot password.\r\n"
    "The password for this system is not a high security password and only serves to prevent "
    "accidental operations";

// The main window's caption table. The window caption, the start/stop button and the launcher
// buttons are written by applyMainCaptions from their own data.
const Caption kMainCaptions[] = {
    {"portIdButton", "串口号", "Port ID"},
    {"deviceLabel", "设备编号", "Dev.ID"},
    {"serialRadio", "串口/485/CAN", "COM/485/CAN"},
    {"networkRadio", "网络/IP", "Network/IP"},
    {"connectionGroup", "连接设置", "Setup connection"},
    {"clearTxButton", "清零", "Zero"},
    {"clearRxButton", "清零", "Zero"},
    {"hostLabel", "网络地址", "Network address"},
    {"portLabel", "端口", "Port"},
    {"passwordLabel", "密码", "Password"},
    {"passwordChangeGroup", "修改访问密码", "Change Access Password"},
    {"newPasswordLabel", "输入新密码", "New password"},
    {"repeatPasswordLabel", "重复输入", "Repeat input"},
    {"savePasswordButton", "保存", "Save"},
    {"passwordHintLabel", kHintChinese, kHintEnglish},
    {"moduleDebugPage", "模块调试", "ModuleDebug"},
    {"commPasswordPage", "通信密码", "CommPassword"},
    {"aboutPage", "关于本软件", "AboutSoftware"},
};

// The direct CAN adapter's rows (beside the two transports of the connection file).
const Caption kCanCaptions[] = {
    {"canRadio", "CAN 适配器", "CAN adapter"},
    {"canInterfaceLabel", "接口", "Interface"},
    {"canBitrateLabel", "波特率", "Bitrate"},
    {"canRefreshButton", "刷新", "Refresh"},
};

// Launcher order of the module debugging page.
constexpr std::array kLauncherOrder = {
    WindowKind::Bms,     WindowKind::Room,    WindowKind::Console,  WindowKind::Gps,
    WindowKind::Switch,  WindowKind::Environment, WindowKind::Nrf24, WindowKind::Charger,
    WindowKind::AcMeter, WindowKind::Pcs,     WindowKind::Mppt,     WindowKind::Ems,
    WindowKind::Parallel, WindowKind::DcMeter, WindowKind::DataLogger, WindowKind::Wifi,
};

// Windows that follow a live language switch, in the order they are switched.
constexpr std::array kLiveSwitchOrder = {
    WindowKind::Environment, WindowKind::Switch, WindowKind::Gps,  WindowKind::Console,
    WindowKind::Cooling,     WindowKind::Nrf24,  WindowKind::Ems,  WindowKind::Bms,
};

// Shutdown order; nullopt marks the error notice's place.
constexpr std::array<std::optional<WindowKind>, 17> kCloseOrder = {
    WindowKind::Room,    WindowKind::Console, WindowKind::Environment, std::nullopt,
    WindowKind::Switch,  WindowKind::Gps,     WindowKind::Nrf24,       WindowKind::AcMeter,
    WindowKind::DcMeter, WindowKind::Wifi,    WindowKind::Bms,         WindowKind::Pcs,
    WindowKind::Mppt,    WindowKind::Ems,     WindowKind::Charger,     WindowKind::DataLogger,
    WindowKind::Parallel,
};

int launcherRank(WindowKind kind)
{
    const auto it = std::find(kLauncherOrder.begin(), kLauncherOrder.end(), kind);
    return int(it - kLauncherOrder.begin());
}

QLabel* makeLabel(const char* objectName, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(objectName));
    return l;
}

QLineEdit* makeEdit(const char* objectName, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(objectName));
    return e;
}

} // namespace

MainWindow::MainWindow(AppContext& context, const WindowCatalog& catalog, SecretStore& secrets,
                       QWidget* parent)
    : QWidget(parent), m_context(context), m_catalog(catalog), m_secrets(secrets)
{
    setObjectName(QStringLiteral("mainWindow"));
    m_recorder = new Recorder(this);
    m_replayer = new Replayer(m_context.link(), this);
    connect(m_recorder, &Recorder::failed, this, [this](const QString& message) {
        stopRecording();   // the link goes on
        showFailure(message);
    });
    connect(m_replayer, &Replayer::progressed, this, &MainWindow::updateToolButtons);
    connect(&m_context.link(), &Link::replayingChanged, this, [this] { applyMainCaptions(language()); });
    buildUi();
    move(100, 100);

    const SystemSettings& sys = m_context.settings();
    const QString crLf = QStringLiteral("\r\n");
    m_aboutText->setPlainText(QStringLiteral("KALVEN 系列产品") + QStringLiteral("  ") + sys.makerName
                              + crLf + sys.supportWeb + crLf + QStringLiteral("Tel/Wechat:") + sys.phone
                              + crLf + QStringLiteral("Email:") + sys.email);

    m_errorNotice = new ErrorNotice(m_context, this, m_errorLamp);
    m_statusTimer = new QTimer(this);
    m_statusTimer->setObjectName(QStringLiteral("statusRefreshTimer"));
    connect(m_statusTimer, &QTimer::timeout, this, &MainWindow::statusRefreshTick);
    m_statusTimer->start(100);

    readFactoryMode();
    m_healthClock.start();
    m_reconnectBox->setChecked(sys.reconnect);

    // The edit boxes' texts before the file is applied; the file replaces all of them.
    m_hostEdit->setText(sys.defaultHost);
    m_portEdit->setText(QStringLiteral("8000"));
    m_passwordEdit->setText(sys.defaultPassword);
    m_deviceEdit->setText(QStringLiteral("100000000"));
    const LoadedSettings loaded =
        loadSettings(settingsFilePath(m_context.settingsDir()), m_secrets);
    applySettings(loaded.settings);
    selectCanAdapter({sys.canPlugin, sys.canInterface, sys.canBitrate});
    if (!sys.canTransport)
        (loaded.settings.serialTransport ? m_serialRadio : m_networkRadio)->setChecked(true);
    if (loaded.passwordUnreadable)
        setPasswordProblem(PasswordProblem::Unreadable);
    pushControlsToLink();
    setConnectionControlsEnabled(true);

    Link& link = m_context.link();
    connect(&link, &Link::stateChanged, this, &MainWindow::onLinkStateChanged);
    connect(&link, &Link::serialOpenChanged, this,
            [this](bool open) { m_serialLamp->setColor(open ? colors::green : colors::black); });
    connect(&link, &Link::networkOpenChanged, this,
            [this](bool open) { m_networkLamp->setColor(open ? colors::green : colors::black); });
    connect(&link, &Link::canOpenChanged, this,
            [this](bool open) { m_canLamp->setColor(open ? colors::green : colors::black); });
    connect(&link, &Link::txCountChanged, this,
            [this](quint64 n) { m_txCountLabel->setText(QString::number(n)); });
    connect(&link, &Link::deviceNumberChanged, this, [this](const QString& text) {
        if (m_deviceEdit->text() != text)
            m_deviceEdit->setText(text);
    });
    connect(&link, &Link::deviceNumberRejected, this, [this] {
        m_context.showMessage(this, m_context.tr2(QStringLiteral("Error message"), QStringLiteral("错误信息")),
                              m_context.tr2(QStringLiteral("Please enter the correct BMC number!"),
                                            QStringLiteral("请输入正确的BMC编号！")),
                              AppContext::MessageKind::Warning);
    });
    connect(&link, &Link::started, this, &MainWindow::saveCurrentSettings);
    connect(&link, &Link::started, this, &MainWindow::saveCanChoice);
    connect(&link, &Link::passwordChangeStatus, m_passwordStatus, &QLabel::setText);
    // The device number and password are read by other windows and by the login at any time.
    connect(m_deviceEdit, &QLineEdit::textChanged, &link, &Link::setDeviceNumber);
    connect(m_passwordEdit, &QLineEdit::textChanged, &link, &Link::setPassword);
}

MainWindow::~MainWindow()
{
    // A replay or a recording ends before the window's parts go (their signals reach it).
    disconnect(&m_context.link(), nullptr, this, nullptr);
    m_context.link().setTap(nullptr);
    m_replayer->stop();
    m_recorder->stop();
}

// ---- layout ---------------------------------------------------------------------------------

void MainWindow::buildUi()
{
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
    m_tabs->addTab(buildLauncherPage(), QStringLiteral("模块调试"));
    m_tabs->addTab(buildPasswordPage(), QStringLiteral("通信密码"));
    m_tabs->addTab(buildAboutPage(), QStringLiteral("关于本软件"));
    body->addWidget(m_tabs, 1);

    auto* side = new QVBoxLayout;
    side->addWidget(buildLanguageGroup());
    side->addWidget(buildConnectionGroup());
    side->addStretch(1);
    body->addLayout(side);
}

QWidget* MainWindow::buildLauncherPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("moduleDebugPage"));
    auto* grid = new QGridLayout(page);

    std::vector<const WindowEntry*> entries;
    for (const WindowEntry& e : m_catalog.entries())
        if (!e.launcherChinese.isEmpty() || !e.launcherEnglish.isEmpty())
            entries.push_back(&e);
    std::stable_sort(entries.begin(), entries.end(), [](const WindowEntry* a, const WindowEntry* b) {
        return launcherRank(a->kind) < launcherRank(b->kind);
    });
    constexpr int kColumns = 3;
    int i = 0;
    for (const WindowEntry* e : entries) {
        auto* b = new QPushButton(e->launcherChinese, page);
        b->setObjectName(QStringLiteral("launcher_") + e->shortName);
        b->setMinimumHeight(36);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const WindowKind kind = e->kind;
        connect(b, &QPushButton::clicked, this, [this, kind] { openWindow(kind); });
        grid->addWidget(b, i / kColumns, i % kColumns);
        m_launchers.push_back({b, kind, e->launcherChinese, e->launcherEnglish});
        ++i;
    }
    auto* logo = makeLabel("logoPicture", QString(), page);
    logo->hide();
    const int rows = (i + kColumns - 1) / kColumns;
    grid->addWidget(logo, rows, 0, 1, kColumns);
    grid->setRowStretch(rows + 1, 1);
    grid->addWidget(buildToolsRow(page), rows + 2, 0, 1, kColumns);
    return page;
}

// Report, Record, Replay and, while a replay runs, its pause button and position.
QWidget* MainWindow::buildToolsRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("toolsRow"));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    const auto button = [&](const char* name) {
        auto* b = new QPushButton(row);
        b->setObjectName(QString::fromLatin1(name));
        l->addWidget(b);
        return b;
    };
    m_reportButton = button("reportButton");
    m_recordButton = button("recordButton");
    m_replayButton = button("replayButton");
    m_replayPause = button("replayPauseButton");
    m_replayPosition = makeLabel("replayPositionLabel", QString(), row);
    l->addWidget(m_replayPosition);
    l->addStretch(1);
    connect(m_reportButton, &QPushButton::clicked, this, &MainWindow::onReportClicked);
    connect(m_recordButton, &QPushButton::clicked, this, &MainWindow::onRecordClicked);
    connect(m_replayButton, &QPushButton::clicked, this, &MainWindow::onReplayClicked);
    connect(m_replayPause, &QPushButton::clicked, this, [this] {
        m_replayer->paused() ? m_replayer->resume() : m_replayer->pause();
        updateToolButtons();
    });
    return row;
}

void MainWindow::updateToolButtons()
{
    const bool zh = language() == UiLanguage::Chinese;
    m_reportButton->setText(zh ? QStringLiteral("报告") : QStringLiteral("Report"));
    m_recordButton->setText(m_recorder->recording() ? (zh ? QStringLiteral("停止记录") : QStringLiteral("Stop recording"))
                                                    : (zh ? QStringLiteral("记录") : QStringLiteral("Record")));
    const bool replaying = m_replayer->active();
    m_replayButton->setText(replaying ? (zh ? QStringLiteral("停止回放") : QStringLiteral("Stop replay"))
                                      : (zh ? QStringLiteral("回放…") : QStringLiteral("Replay…")));
    m_replayButton->setEnabled(replaying || m_context.link().state() == LinkState::Stopped);
    m_replayPause->setVisible(replaying && !m_replayer->ended());
    m_replayPause->setText(m_replayer->paused() ? (zh ? QStringLiteral("继续") : QStringLiteral("Play"))
                                                : (zh ? QStringLiteral("暂停") : QStringLiteral("Pause")));
    m_replayPosition->setVisible(replaying || m_replayer->position() > 0);
    m_replayPosition->setText(QStringLiteral("%1 / %2 s, %3 / %4")
                                  .arg(m_replayer->elapsedSeconds(), 0, 'f', 1)
                                  .arg(m_replayer->durationSeconds(), 0, 'f', 1)
                                  .arg(m_replayer->position())
                                  .arg(m_replayer->lines())
                              + (m_replayer->skipped() > 0 ? (zh ? QStringLiteral("，跳过 %1 行") : QStringLiteral(", %1 skipped"))
                                                                 .arg(m_replayer->skipped())
                                                           : QString()));
    if (m_startStop)
        m_startStop->setEnabled(!replaying && m_context.link().state() != LinkState::Connecting);
}

void MainWindow::showFailure(const QString& message)
{
    m_context.raiseError();
    m_context.link().logReceived(message);
    m_context.showMessage(this, language() == UiLanguage::Chinese ? QStringLiteral("错误") : QStringLiteral("Error"), message,
                          AppContext::MessageKind::Warning);
}

QString MainWindow::writeReport(const QString& path)
{
    if (!m_reportWriter)
        return QStringLiteral("no report writer");
    return m_reportWriter(path);
}

void MainWindow::onReportClicked()
{
    const QString path = QFileDialog::getSaveFileName(this, m_reportButton->text(), QStringLiteral("bmsdesk-report.html"),
                                                      QStringLiteral("HTML (*.html);;PDF (*.pdf);;JSON (*.json)"));
    if (path.isEmpty())
        return;
    if (const QString error = writeReport(path); !error.isEmpty())
        showFailure(error);
}

bool MainWindow::startRecording(const QString& path, QString* error)
{
    QString reason;
    if (!m_recorder->start(path, &reason)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    m_context.link().setTap(m_recorder);
    updateToolButtons();
    return true;
}

void MainWindow::stopRecording()
{
    m_context.link().setTap(nullptr);
    m_recorder->stop();
    updateToolButtons();
}

void MainWindow::onRecordClicked()
{
    if (m_recorder->recording()) {
        stopRecording();
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, m_recordButton->text(), QStringLiteral("bmsdesk.rec"),
                                                      QStringLiteral("Recordings (*.rec *.log *.txt)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!startRecording(path, &error))
        showFailure(error);
}

bool MainWindow::startReplay(const QString& path, double speed, QString* error)
{
    if (m_context.link().state() != LinkState::Stopped) {
        if (error)
            *error = QStringLiteral("Stop the link before replaying a recording");
        return false;
    }
    if (!m_replayer->load(path, error))
        return false;
    if (!m_replayer->play(speed)) {
        if (error)
            *error = QStringLiteral("The replay could not start");
        return false;
    }
    updateToolButtons();
    return true;
}

void MainWindow::onReplayClicked()
{
    if (m_replayer->active()) {
        m_replayer->stop();
        updateToolButtons();
        return;
    }
    const QString path = QFileDialog::getOpenFileName(this, m_replayButton->text(), QString(),
                                                      QStringLiteral("Recordings (*.rec *.log *.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!startReplay(path, 1.0, &error))
        showFailure(error);
}

QWidget* MainWindow::buildPasswordPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("commPasswordPage"));
    auto* outer = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral("修改访问密码"), page);
    group->setObjectName(QStringLiteral("passwordChangeGroup"));
    auto* grid = new QGridLayout(group);
    m_newPassword = makeEdit("newPasswordEdit", group);
    m_newPassword->setEchoMode(QLineEdit::Password);
    m_repeatPassword = makeEdit("repeatPasswordEdit", group);
    m_repeatPassword->setEchoMode(QLineEdit::Password);
    m_passwordStatus = makeLabel("passwordStatusLabel", QStringLiteral("*"), group);
    m_passwordStatus->setMinimumWidth(60);
    auto* save = new QPushButton(QStringLiteral("保存"), group);
    save->setObjectName(QStringLiteral("savePasswordButton"));
    // A label breaks lines at CR LF as it does at LF: the hint keeps its exact text.
    auto* hint = makeLabel("passwordHintLabel", QString::fromUtf8(kHintChinese), group);
    hint->setWordWrap(true);
    grid->addWidget(makeLabel("newPasswordLabel", QStringLiteral("输入新密码"), group), 0, 0);
    grid->addWidget(m_newPassword, 0, 1);
    grid->addWidget(makeLabel("repeatPasswordLabel", QStringLiteral("重复输入"), group), 1, 0);
    grid->addWidget(m_repeatPassword, 1, 1);
    grid->addWidget(m_passwordStatus, 1, 2);
    grid->addWidget(save, 2, 1);
    grid->addWidget(hint, 3, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    outer->addWidget(group);
    outer->addStretch(1);
    connect(save, &QPushButton::clicked, this, [this] {
        m_context.link().savePassword(m_newPassword->text(), m_repeatPassword->text());
    });
    return page;
}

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
    connect(m_english, &QRadioButton::clicked, this, &MainWindow::onEnglishClicked);
    connect(m_chinese, &QRadioButton::clicked, this, &MainWindow::onChineseClicked);
    return group;
}

QWidget* MainWindow::buildConnectionGroup()
{
    auto* group = new QGroupBox(QStringLiteral("连接设置"), this);
    group->setObjectName(QStringLiteral("connectionGroup"));
    auto* grid = new QGridLayout(group);
    int row = 0;

    m_serialRadio = new QRadioButton(QStringLiteral("串口/485/CAN"), group);
    m_serialRadio->setObjectName(QStringLiteral("serialRadio"));
    m_networkRadio = new QRadioButton(QStringLiteral("网络/IP"), group);
    m_networkRadio->setObjectName(QStringLiteral("networkRadio"));
    auto* transport = new QButtonGroup(group);
    transport->addButton(m_serialRadio);
    transport->addButton(m_networkRadio);
    connect(m_serialRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_fileSerialTransport = true;
    });
    connect(m_networkRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_fileSerialTransport = false;
    });
    m_canRadio = new QRadioButton(QStringLiteral("CAN 适配器"), group);
    m_canRadio->setObjectName(QStringLiteral("canRadio"));
    transport->addButton(m_canRadio);
    m_serialRadio->setChecked(true);

    m_serialLamp = new Lamp(QStringLiteral("serialLamp"), QString(), group);
    m_networkLamp = new Lamp(QStringLiteral("networkLamp"), QString(), group);
    for (Lamp* l : {m_serialLamp, m_networkLamp}) {
        l->setFixedSize(18, 18);
        l->setColor(colors::black);
    }

    // Serial row.
    grid->addWidget(m_serialRadio, row, 0);
    grid->addWidget(m_serialLamp, row, 3, Qt::AlignCenter);
    ++row;
    m_portIdButton = new QPushButton(QStringLiteral("串口号"), group);
    m_portIdButton->setObjectName(QStringLiteral("portIdButton"));
    m_serialPortCombo = new QComboBox(group);
    m_serialPortCombo->setObjectName(QStringLiteral("serialPortCombo"));
    m_serialPortCombo->setEditable(true);
    m_serialPortCombo->setInsertPolicy(QComboBox::NoInsert);
    m_serialPortCombo->setMinimumContentsLength(12);
    m_serialPortCombo->setToolTip(QStringLiteral("ttyUSB0, ttyACM0, ... or a device path such as /dev/pts/3"));
    grid->addWidget(m_portIdButton, row, 0);
    grid->addWidget(m_serialPortCombo, row, 1, 1, 3);
    ++row;
    m_baud9600 = new QRadioButton(QStringLiteral("9600"), group);
    m_baud9600->setObjectName(QStringLiteral("baud9600Radio"));
    m_baud115200 = new QRadioButton(QStringLiteral("115200"), group);
    m_baud115200->setObjectName(QStringLiteral("baud115200Radio"));
    auto* baud = new QButtonGroup(group);
    baud->addButton(m_baud9600);
    baud->addButton(m_baud115200);
    m_baud115200->setChecked(true);
    grid->addWidget(m_baud9600, row, 1);
    grid->addWidget(m_baud115200, row, 2, 1, 2);
    ++row;

    // Network rows.
    grid->addWidget(m_networkRadio, row, 0);
    m_networkModeCombo = new QComboBox(group);
    m_networkModeCombo->setObjectName(QStringLiteral("networkModeCombo"));
    m_networkModeCombo->addItems({QStringLiteral("Remote network"), QStringLiteral("Direct network")});
    grid->addWidget(m_networkModeCombo, row, 1, 1, 2);
    grid->addWidget(m_networkLamp, row, 3, Qt::AlignCenter);
    ++row;
    m_hostEdit = makeEdit("hostEdit", group);
    grid->addWidget(makeLabel("hostLabel", QStringLiteral("网络地址"), group), row, 0);
    grid->addWidget(m_hostEdit, row, 1, 1, 3);
    ++row;
    m_portEdit = makeEdit("portEdit", group);
    grid->addWidget(makeLabel("portLabel", QStringLiteral("端口"), group), row, 0);
    grid->addWidget(m_portEdit, row, 1, 1, 3);
    ++row;
    m_passwordEdit = makeEdit("passwordEdit", group);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    grid->addWidget(makeLabel("passwordLabel", QStringLiteral("密码"), group), row, 0);
    grid->addWidget(m_passwordEdit, row, 1, 1, 3);
    ++row;
    m_deviceEdit = makeEdit("deviceNumberEdit", group);
    grid->addWidget(makeLabel("deviceLabel", QStringLiteral("设备编号"), group), row, 0);
    grid->addWidget(m_deviceEdit, row, 1, 1, 3);
    ++row;

    buildCanRows(group, grid, row);

    m_startStop = new QPushButton(QStringLiteral("开始"), group);
    m_startStop->setObjectName(QStringLiteral("startStopButton"));
    m_startStop->setMinimumHeight(34);
    grid->addWidget(m_startStop, row, 0, 1, 4);
    ++row;

    // Activity lamps and counters.
    m_rxLamp = new Lamp(QStringLiteral("rxLamp"), QStringLiteral("RX"), group);
    m_txLamp = new Lamp(QStringLiteral("txLamp"), QStringLiteral("TX"), group);
    m_rxCountLabel = makeLabel("rxCountLabel", QStringLiteral("0"), group);
    m_txCountLabel = makeLabel("txCountLabel", QStringLiteral("0"), group);
    auto* clearRx = new QPushButton(QStringLiteral("清零"), group);
    clearRx->setObjectName(QStringLiteral("clearRxButton"));
    auto* clearTx = new QPushButton(QStringLiteral("清零"), group);
    clearTx->setObjectName(QStringLiteral("clearTxButton"));
    for (Lamp* l : {m_rxLamp, m_txLamp}) {
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(36);
    }
    m_rxLamp->setColor(colors::green);
    m_txLamp->setColor(colors::red);
    for (QLabel* l : {m_rxCountLabel, m_txCountLabel}) {
        l->setMinimumWidth(90);
        l->setFrameShape(QFrame::StyledPanel);
    }
    grid->addWidget(m_rxLamp, row, 0);
    grid->addWidget(m_rxCountLabel, row, 1, 1, 2);
    grid->addWidget(clearRx, row, 3);
    ++row;
    grid->addWidget(m_txLamp, row, 0);
    grid->addWidget(m_txCountLabel, row, 1, 1, 2);
    grid->addWidget(clearTx, row, 3);
    ++row;
    m_errorLamp = makeLabel("errorLamp", QString(), group);
    m_errorLamp->setAlignment(Qt::AlignCenter);
    m_errorLamp->setMinimumHeight(24);
    grid->addWidget(m_errorLamp, row, 0, 1, 4);
    ++row;
    m_reconnectBox = new QCheckBox(group);
    m_reconnectBox->setObjectName(QStringLiteral("reconnectBox"));
    grid->addWidget(m_reconnectBox, row, 0, 1, 4);
    ++row;
    m_healthLabel = makeLabel("linkHealthLabel", QString(), group);
    m_healthLabel->setWordWrap(true);
    m_healthLabel->setMinimumHeight(m_healthLabel->fontMetrics().height() * 3);
    grid->addWidget(m_healthLabel, row, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    connect(m_reconnectBox, &QCheckBox::toggled, this, [this](bool on) {
        m_context.link().setReconnect(on);
        SystemSettings s = m_context.settings();
        if (s.reconnect != on) {
            s.reconnect = on;
            m_context.setSettings(s);
            s.save(m_context.settingsDir());   // kept in bmsdesk.ini
        }
    });

    refreshSerialPorts();
    connect(m_startStop, &QPushButton::clicked, this, &MainWindow::onStartStop);
    connect(m_portIdButton, &QPushButton::clicked, this, &MainWindow::showPortDialog);
    connect(clearRx, &QPushButton::clicked, this, [this] {
        m_context.link().clearRx();
        m_shownRxCount = 0;
        m_rxCountLabel->setText(QStringLiteral("0"));
    });
    connect(clearTx, &QPushButton::clicked, this, [this] {
        m_context.link().clearTx();
        m_txCountLabel->setText(QStringLiteral("0"));
    });
    return group;
}

void MainWindow::refreshSerialPorts()
{
    QString current = m_serialPortCombo->currentText();
    int index = m_serialPortCombo->currentIndex();
    bool typed = !current.isEmpty() && (index < 0 || current != m_serialPortCombo->itemText(index));
    // A chosen port stays chosen by its name: a port that sorts earlier must not move the
    // selection onto another device.
    const QString chosenName = !typed && index >= 1 ? m_serialPortCombo->itemText(index) : QString();
    if (index < 0 && m_serialIndexWanted)
        index = *m_serialIndexWanted;
    m_serialPortCombo->clear();
    m_serialPortCombo->addItem(QString());
    for (const SerialPortEntry& p : listSerialPorts())
        m_serialPortCombo->addItem(p.name);
    if (!chosenName.isEmpty()) {
        index = m_serialPortCombo->findText(chosenName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0) {
            // Gone: it stays in the box as typed text, so Start fails on it instead of opening
            // whatever port took its place.
            typed = true;
            current = chosenName;
        }
    }
    const bool fits = index >= 0 && index < m_serialPortCombo->count();
    m_serialPortCombo->setCurrentIndex(fits ? index : -1);
    m_serialIndexWanted = fits || !chosenName.isEmpty() ? std::nullopt : std::optional<int>(index);
    if (typed)
        m_serialPortCombo->setEditText(current);
}

// ---- settings -------------------------------------------------------------------------------

void MainWindow::readFactoryMode()
{
    QFile f(QDir(m_context.settingsDir()).filePath(QStringLiteral("FactoryMode.txt")));
    m_context.setFactoryMode(f.open(QIODevice::ReadOnly) && !f.read(4096).isEmpty());
}

void MainWindow::buildCanRows(QWidget* group, QGridLayout* grid, int& row)
{
    m_canLamp = new Lamp(QStringLiteral("canLamp"), QString(), group);
    m_canLamp->setFixedSize(18, 18);
    m_canLamp->setColor(colors::black);
    m_canPluginCombo = new QComboBox(group);
    m_canPluginCombo->setObjectName(QStringLiteral("canPluginCombo"));
    m_canPluginCombo->addItems(canPlugins());
    grid->addWidget(m_canRadio, row, 0);
    grid->addWidget(m_canPluginCombo, row, 1, 1, 2);
    grid->addWidget(m_canLamp, row, 3, Qt::AlignCenter);
    ++row;
    m_canInterfaceCombo = new QComboBox(group);
    m_canInterfaceCombo->setObjectName(QStringLiteral("canInterfaceCombo"));
    m_canInterfaceCombo->setEditable(true);
    m_canInterfaceCombo->setInsertPolicy(QComboBox::NoInsert);
    m_canInterfaceCombo->setToolTip(QStringLiteral("can0, vcan0, ... as `ip link` names them; the virtual bus also takes "
                                                   "tcp://127.0.0.1:PORT/can0"));
    m_canRefreshButton = new QPushButton(QStringLiteral("刷新"), group);
    m_canRefreshButton->setObjectName(QStringLiteral("canRefreshButton"));
    grid->addWidget(makeLabel("canInterfaceLabel", QStringLiteral("接口"), group), row, 0);
    grid->addWidget(m_canInterfaceCombo, row, 1, 1, 2);
    grid->addWidget(m_canRefreshButton, row, 3);
    ++row;
    m_canBitrateCombo = new QComboBox(group);
    m_canBitrateCombo->setObjectName(QStringLiteral("canBitrateCombo"));
    for (int rate : kCanBitrates)
        m_canBitrateCombo->addItem(rate >= 1000000 ? QStringLiteral("%1M").arg(rate / 1000000)
                                                   : QStringLiteral("%1k").arg(rate / 1000),
                                   rate);
    m_canBitrateCombo->setCurrentIndex(m_canBitrateCombo->findData(500000));
    grid->addWidget(makeLabel("canBitrateLabel", QStringLiteral("波特率"), group), row, 0);
    grid->addWidget(m_canBitrateCombo, row, 1, 1, 2);
    ++row;
    connect(m_canRefreshButton, &QPushButton::clicked, this, &MainWindow::refreshCanInterfaces);
    connect(m_canPluginCombo, &QComboBox::currentTextChanged, this, [this] {
        refreshCanInterfaces();
        updateCanBitrateBox();
    });
}

void MainWindow::updateCanBitrateBox()
{
    const bool sets = canPluginSetsBitrate(m_canPluginCombo->currentText());
    m_canBitrateCombo->setEnabled(sets && m_context.link().state() == LinkState::Stopped);
    m_canBitrateCombo->setToolTip(sets ? QString()
                                       : QStringLiteral("This plugin takes the bitrate from the interface: "
                                                        "sudo ip link set can0 up type can bitrate 500000"));
}

void MainWindow::refreshCanInterfaces()
{
    const QString typed = m_canInterfaceCombo->currentText();
    m_canInterfaceCombo->clear();
    m_canInterfaceCombo->addItems(canInterfaces(m_canPluginCombo->currentText()));
    m_canInterfaceCombo->setEditText(typed);
}

void MainWindow::selectCanAdapter(const CanSettings& settings)
{
    if (m_canPluginCombo->findText(settings.plugin) < 0)
        m_canPluginCombo->addItem(settings.plugin);   // not installed: the start says so
    if (m_canPluginCombo->currentText() == settings.plugin)
        refreshCanInterfaces();
    else
        m_canPluginCombo->setCurrentText(settings.plugin);   // a new plugin lists its interfaces
    m_canInterfaceCombo->setEditText(settings.interface);
    const int rate = m_canBitrateCombo->findData(settings.bitrate);
    if (rate >= 0)
        m_canBitrateCombo->setCurrentIndex(rate);
    m_canRadio->setChecked(true);
}

CanSettings MainWindow::canControls() const
{
    return CanSettings{m_canPluginCombo->currentText(), m_canInterfaceCombo->currentText().trimmed(),
                       m_canBitrateCombo->currentData().toInt()};
}

void MainWindow::saveCanChoice()
{
    SystemSettings s = m_context.settings();
    const CanSettings can = canControls();
    const bool chosen = m_canRadio->isChecked();
    if (s.canTransport == chosen && s.canPlugin == can.plugin && s.canInterface == can.interface
        && s.canBitrate == can.bitrate)
        return;
    s.canTransport = chosen;
    s.canPlugin = can.plugin;
    s.canInterface = can.interface;
    s.canBitrate = can.bitrate;
    m_context.setSettings(s);
    s.save(m_context.settingsDir());
}

ConnectionSettings MainWindow::currentSettings() const
{
    ConnectionSettings s;
    s.host = m_hostEdit->text();
    s.port = m_portEdit->text();
    s.password = m_passwordEdit->text();
    s.deviceNumber = m_deviceEdit->text();
    s.language = language();
    const auto index = [](const QComboBox* box, const std::optional<int>& wanted) {
        return box->currentIndex() >= 0 ? box->currentIndex() : wanted.value_or(-1);
    };
    s.serialPortIndex = index(m_serialPortCombo, m_serialIndexWanted);
    s.networkModeIndex = index(m_networkModeCombo, m_modeIndexWanted);
    // With the CAN adapter chosen, the file keeps the last of its own two transports.
    s.serialTransport = m_canRadio->isChecked() ? m_fileSerialTransport : m_serialRadio->isChecked();
    return s;
}

void MainWindow::applySettings(const ConnectionSettings& s)
{
    m_hostEdit->setText(s.host);
    m_portEdit->setText(s.port);
    m_passwordEdit->setText(s.password);
    m_deviceEdit->setText(s.deviceNumber);
    if (s.language == UiLanguage::English) {
        m_english->setChecked(true);
        onEnglishClicked();
    } else {
        m_chinese->setChecked(true);
        onChineseClicked();
    }
    const auto select = [](QComboBox* box, int index, std::optional<int>& wanted) {
        const bool fits = index >= 0 && index < box->count();
        box->setCurrentIndex(fits ? index : -1);
        wanted = fits ? std::nullopt : std::optional<int>(index);
    };
    select(m_serialPortCombo, s.serialPortIndex, m_serialIndexWanted);
    select(m_networkModeCombo, s.networkModeIndex, m_modeIndexWanted);
    (s.serialTransport ? m_serialRadio : m_networkRadio)->setChecked(true);
    m_fileSerialTransport = s.serialTransport;
}

void MainWindow::saveCurrentSettings()
{
    saveSettings(settingsFilePath(m_context.settingsDir()), currentSettings(), m_secrets);
    if (m_secrets.keySource() == SecretStore::KeySource::None) {
        setPasswordProblem(PasswordProblem::NoKey);
        tellPasswordProblemOnce();
    }
    else if (m_passwordProblem == PasswordProblem::Unreadable && !m_passwordEdit->text().isEmpty())
        setPasswordProblem(PasswordProblem::None);   // the typed password is stored anew
}

QString MainWindow::passwordProblemText(UiLanguage language) const
{
    switch (m_passwordProblem) {
    case PasswordProblem::None:
        return {};
    case PasswordProblem::Unreadable:
        return pick(language,
                    QStringLiteral("The stored password could not be opened with any key of this user: type it again"),
                    QStringLiteral("保存的密码无法用本用户的任何密钥解开，请重新输入密码"));
    case PasswordProblem::NoKey:
        return pick(language,
                    QStringLiteral("The password is not remembered: no key to protect it could be had (%1)"),
                    QStringLiteral("密码未被保存：无法取得保护密码的密钥（%1）"))
            .arg(m_secrets.keychainProblem());
    }
    return {};
}

void MainWindow::setPasswordProblem(PasswordProblem problem)
{
    if (problem == m_passwordProblem)
        return;
    m_passwordProblem = problem;
    m_passwordProblemTold = false;
    showPasswordProblem(language());
    if (problem != PasswordProblem::None)
        m_context.raiseError();
}

void MainWindow::showPasswordProblem(UiLanguage language)
{
    const QString text = passwordProblemText(language);
    m_passwordEdit->setPlaceholderText(m_passwordProblem == PasswordProblem::Unreadable ? text : QString());
    m_passwordEdit->setToolTip(text);
}

void MainWindow::tellPasswordProblemOnce()
{
    if (m_passwordProblem == PasswordProblem::None || m_passwordProblemTold)
        return;
    m_passwordProblemTold = true;
    m_context.logReceived(passwordProblemText(language()) + QStringLiteral("\r\n"));
}

QString MainWindow::selectedSerialPort() const
{
    const int index = m_serialPortCombo->currentIndex();
    const QString text = m_serialPortCombo->currentText();
    const bool typed = !text.isEmpty() && (index < 0 || text != m_serialPortCombo->itemText(index));
    if (typed)
        return text.trimmed();
    if (index >= 1)
        return m_serialPortCombo->itemText(index);
    // The saved item is not on this system now: nothing is opened and the failure is reported.
    if (index < 0 && m_serialIndexWanted.value_or(0) >= 1)
        return QString();
    return m_serialPortCombo->count() > 1 ? m_serialPortCombo->itemText(1) : QString();
}

// ---- connection -----------------------------------------------------------------------------

void MainWindow::pushControlsToLink()
{
    Link& link = m_context.link();
    link.setTransportKind(m_canRadio->isChecked()      ? TransportKind::Can
                          : m_serialRadio->isChecked() ? TransportKind::Serial
                                                       : TransportKind::Network);
    link.setCanSettings(canControls());
    link.setSerialPortName(selectedSerialPort());
    link.setBaud115200(m_baud115200->isChecked());
    link.setNetworkMode(m_networkModeCombo->currentIndex());
    link.setHost(m_hostEdit->text().trimmed());
    link.setPortText(m_portEdit->text());
    link.setPassword(m_passwordEdit->text());
    link.setDeviceNumber(m_deviceEdit->text());
}

void MainWindow::onStartStop()
{
    if (m_context.link().state() == LinkState::Stopped) {
        pushControlsToLink();
        // Starting with the box still empty: the console says why, instead of leaving only the
        // installation's "Password error!".
        if (m_passwordProblem == PasswordProblem::Unreadable && m_passwordEdit->text().isEmpty())
            tellPasswordProblemOnce();
    }
    m_context.link().startStop();
    onLinkStateChanged();
}

void MainWindow::setConnectionControlsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_serialRadio, m_networkRadio, m_serialPortCombo,
                                                      m_networkModeCombo, m_hostEdit, m_portEdit,
                                                      m_passwordEdit, m_deviceEdit, m_canRadio,
                                                      m_canPluginCombo, m_canInterfaceCombo, m_canRefreshButton})
        w->setEnabled(enabled);
    updateCanBitrateBox();
}

void MainWindow::onLinkStateChanged()
{
    const LinkState state = m_context.link().state();
    setConnectionControlsEnabled(state == LinkState::Stopped);
    // While the TCP connect is under way (at most the connect deadline) the button waits.
    m_startStop->setEnabled(state != LinkState::Connecting);
    updateStartStopCaption();
    updateToolButtons();   // no replay while the link runs
}

void MainWindow::updateStartStopCaption()
{
    const bool running = m_context.link().state() == LinkState::Running;
    m_startStop->setText(running ? m_context.tr2(QStringLiteral("Stop"), QStringLiteral("停止"))
                                 : m_context.tr2(QStringLiteral("Start"), QStringLiteral("开始")));
}

void MainWindow::statusRefreshTick()
{
    Link& link = m_context.link();
    link.tickLamps();
    m_txLamp->setColor(link.txLampWhite() ? colors::white : colors::red);
    m_rxLamp->setColor(link.rxLampWhite() ? colors::white : colors::green);
    m_errorNotice->tick();
    link.tickTxCount();
    // The receive count is shown once per refresh: a flood of lines costs one label update.
    if (link.rxCount() != m_shownRxCount) {
        m_shownRxCount = link.rxCount();
        m_rxCountLabel->setText(QString::number(m_shownRxCount));
    }
    m_health.sample(m_healthClock.elapsed(), LinkHealth::countersOf(link));
    setLabelText(m_healthLabel, healthText());
}

QString MainWindow::healthText() const
{
    const bool zh = language() == UiLanguage::Chinese;
    const LinkHealth::Counters& c = m_health.counters();
    const double age = m_health.lastLineAgeSeconds();
    const QString ageText = age < 0 ? QStringLiteral("-") : QString::number(age, 'f', 1);
    QString text = zh ? QStringLiteral("收 %1 行/秒  发 %2 行/秒  格式错误 %3  超长 %4  连接 %5  断开 %6  最后一行 %7 秒前  事件延迟 p99 %8 ms")
                      : QStringLiteral("in %1/s  out %2/s  malformed %3  overlong %4  connects %5  losses %6  last line %7 s ago  "
                                       "loop lateness p99 %8 ms");
    text = text.arg(m_health.rxPerSecond(), 0, 'f', 0)
               .arg(m_health.txPerSecond(), 0, 'f', 0)
               .arg(c.malformed)
               .arg(c.overlong)
               .arg(c.connects)
               .arg(c.losses)
               .arg(ageText)
               .arg(m_health.latenessP99Ms(), 0, 'f', 0);
    if (m_context.link().transportKind() == TransportKind::Can && m_context.link().canErrorFrames() > 0)
        text += (zh ? QStringLiteral("  错误帧 %1") : QStringLiteral("  error frames %1")).arg(m_context.link().canErrorFrames());
    if (m_context.link().reconnectPending())
        text += zh ? QStringLiteral("  （等待重连）") : QStringLiteral("  (reconnect pending)");
    return text;
}

void MainWindow::showPortDialog()
{
    if (m_portDialog) {
        m_portDialog->raise();
        m_portDialog->activateWindow();
        return;
    }
    auto* dialog = new PortDialog(m_context.chinese(), this);
    connect(dialog, &PortDialog::refreshed, this, &MainWindow::refreshSerialPorts);
    m_portDialog = dialog;
    dialog->show();
}

// ---- language -------------------------------------------------------------------------------

UiLanguage MainWindow::language() const
{
    return m_chinese->isChecked() ? UiLanguage::Chinese : UiLanguage::English;
}

void MainWindow::onEnglishClicked()
{
    m_english->setChecked(true);   // the radio buttons are the language's truth
    m_context.logReceived(QStringLiteral("English translation is for reference only"));
    m_context.setLanguage(UiLanguage::English);
    applyMainCaptions(UiLanguage::English);
    applyLanguageToOpenWindows(UiLanguage::English);
}

void MainWindow::onChineseClicked()
{
    m_chinese->setChecked(true);
    m_context.setLanguage(UiLanguage::Chinese);
    applyMainCaptions(UiLanguage::Chinese);
    applyLanguageToOpenWindows(UiLanguage::Chinese);
}

void MainWindow::applyMainCaptions(UiLanguage language)
{
    applyCaptions(this, kMainCaptions, language);
    applyCaptions(this, kCanCaptions, language);
    m_reconnectBox->setText(pick(language, QStringLiteral("Reconnect when lost"), QStringLiteral("断线自动重连")));
    const QString web = m_context.settings().supportWeb;
    setWindowTitle(pick(language,
                        QStringLiteral("Battery management system debugging software - For KALVEN series "
                                       "parts - technical support: "),
                        QStringLiteral("电池管理系统调试软件 - 适用于 KALVEN 系列部件 - 技术支持："))
                   + web + m_titleSuffix + (m_context.link().replaying() ? QStringLiteral(" [Replay]") : QString()));
    if (m_reportButton)
        updateToolButtons();
    updateStartStopCaption();
    showPasswordProblem(language);
    for (const LauncherButton& l : m_launchers)
        l.button->setText(language == UiLanguage::Chinese ? l.chinese : l.english);
    if (m_demoBanner->isVisibleTo(this))
        m_demoBanner->setText(pick(language, m_demoBannerEnglish, m_demoBannerChinese));
}

void MainWindow::applyLanguageToOpenWindows(UiLanguage language)
{
    for (WindowKind kind : kLiveSwitchOrder)
        if (ModuleWindow* w = moduleWindow(kind))
            w->applyLanguage(language);
}

void MainWindow::setDemo(const QString& englishBanner, const QString& chineseBanner)
{
    m_titleSuffix = QStringLiteral(" [DEMO]");
    m_demoBannerEnglish = englishBanner;
    m_demoBannerChinese = chineseBanner;
    m_demoBanner->show();
    applyMainCaptions(language());
}

// ---- module windows -------------------------------------------------------------------------

ModuleWindow* MainWindow::moduleWindow(WindowKind kind) const
{
    return dynamic_cast<ModuleWindow*>(m_context.router().decoder(kind));
}

ModuleWindow* MainWindow::openWindow(WindowKind kind)
{
    if (ModuleWindow* open = moduleWindow(kind)) {
        if (!open->isVisible()) {
            // Closed and waiting for deletion: it gives its place to a new window.
            m_context.router().detach(kind, open);
            return openWindow(kind);
        }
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
    if (m_portDialog)
        m_portDialog->close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    closeModuleWindows();
    event->accept();
}

} // namespace bms
