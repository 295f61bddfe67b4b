/*
 * Assembles the BMS window: its tabs, the timers that drive it, and the helper windows and
 * parameter-set dialogs opened from it. The constructor builds the pages first, because the
 * language, visibility and reset steps after it use the page pointers. From then on the poll tick
 * sends requests, and replies reach the decoder, which runs the handlers the pages and this window
 * have added. Window and decoder share one state object: its legacy flag picks the form of the
 * count request, and its count-known flag decides whether the poll asks for the count or for cell
 * detail. On destruction the timers stop before the child windows are closed.
 */
#include "bmsdebugwindow.h"
#include "namedwidgets.h"

#include "trendpage.h"

#include "allowsetpage.h"
#include "appendinfopage.h"
#include "bicpage.h"
#include "biccalibrationwindow.h"
#include "coolingheatingwindow.h"
#include "factorycalibrationwindow.h"
#include "gbtchargingpage.h"
#include "insulationwindow.h"
#include "packoverviewpage.h"
#include "packsetpage.h"
#include "parameterrowspage.h"
#include "parameterset.h"
#include "parametersetdialog.h"
#include "trendpage.h"
#include "parametertables.h"
#include "powermeterpage.h"
#include "bmscaptions.h"
#include "registercommand.h"
#include "bmswidgets.h"
#include "celldetailgroup.h"
#include "codec.h"
#include "datarecordpage.h"
#include "hvdccontrolgroup.h"
#include "runmonitorpage.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QFileDialog>
#include <QJsonDocument>
#include <QProgressDialog>
#include <QSaveFile>
#include <QFile>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace bms {

namespace {
// Makes an empty container widget. Callers here leave out the parent, since addTab() takes
// ownership of the page. The name literal is UTF-8 and becomes the object name, by which widgets
// can be looked up with findChild().
QWidget* page(const char* name, QWidget* parent = nullptr)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromUtf8(name));
    return w;
}
QTabWidget* tabWidget(const char* name, QWidget* parent)
{
    auto* t = new QTabWidget(parent);
    t->setObjectName(QString::fromUtf8(name));
    return t;
}
} // namespace

// Static and without side effects, so the request can be had without a window. The legacy form is
// a fixed frame with both words filled with F; the other form is a register command sent on the
// register access identifier.
CanMessage BmsDebugWindow::bicCountRequest(bool legacyProtocol)
{
    if (legacyProtocol)
        return {QStringLiteral("09A00100"), QStringLiteral("FFFFFFFF"), QStringLiteral("FFFFFFFF")};
    return {QStringLiteral("09A0000F"), buildRegisterCommand(false, 1, 6, 1), QStringLiteral("00000000")};
}

// The BIC number forms the last two hex digits of the identifier, so BIC 1 is asked on "09A01001".
// The data words are the same for each BIC.
CanMessage BmsDebugWindow::cellDetailRequest(int bic)
{
    return {QStringLiteral("09A010") + toHex2(bic), QStringLiteral("FFFFFFFF"), QStringLiteral("FFFFFFFF")};
}

// The decoder is given m_state here, so m_state has to stay declared before m_decoder in the
// class: members are constructed in declaration order, whatever the order of this list.
BmsDebugWindow::BmsDebugWindow(AppContext& context, QWidget* parent)
    : ModuleWindow(context, WindowKind::Bms, kRoute, parent), m_decoder(m_state, context.router())
{
    // Has to come first: the language step reaches into the pages, and the lines below use
    // m_factoryButton, m_bicCalibrationButton and m_legacyBox, which are set while the pages are
    // built.
    buildPages();

    // 1. captions of the main window's language
    applyLanguage(context.language());
    // 2. timer periods
    m_pollTimer.setInterval(kPollFirstMs);
    m_statusTimer.setInterval(kStatusRefreshMs);
    m_blinkTimer.setInterval(kBlinkMs);
    m_secondsTimer.setInterval(kSecondsMs);
    // 3. register access goes out on "09A0000F" and comes back on "09A1000F" (the decoder's rows)
    // 4. factory-only buttons
    m_factoryButton->setVisible(context.factoryMode());
    m_bicCalibrationButton->setVisible(context.factoryMode());
    // 5. protocol form from the "旧版本" box
    m_state.legacyProtocol = m_legacyBox->isChecked();
    // 6. cell buffers, count
    m_state.cells = CellFrameSet{};
    // A starting value. The reset below clears bicCountKnown, so the first poll with the link up
    // asks the BMS for the count.
    m_state.installedBicCount = 1;
    // 8. reset
    resetMonitorDisplay();

    connect(&m_pollTimer, &QTimer::timeout, this, &BmsDebugWindow::bmsPollTick);
    connect(&m_statusTimer, &QTimer::timeout, this, &BmsDebugWindow::bmsStatusRefreshTick);
    connect(&m_blinkTimer, &QTimer::timeout, this, &BmsDebugWindow::bmsBlinkTick);
    connect(&m_secondsTimer, &QTimer::timeout, this, &BmsDebugWindow::secondsTick);
    m_pollTimer.start();
    m_statusTimer.start();
    m_blinkTimer.start();
    m_secondsTimer.start();
}

// The pages are child widgets and are deleted by the base class destructor after this body, so
// stopTimers() can still reach the trend and pack overview pages here.
BmsDebugWindow::~BmsDebugWindow()
{
    stopTimers();
    closeChildWindows();
}

// Besides the window's own timers this halts the trend page's timers and a running pack sweep.
// Intervals are kept, so pollPeriodMs() still gives the last period.
void BmsDebugWindow::stopTimers()
{
    m_pollTimer.stop();
    m_statusTimer.stop();
    m_blinkTimer.stop();
    m_secondsTimer.stop();
    if (m_trends)
        m_trends->stopTimers();
    if (m_packOverview)
        m_packOverview->sweep().stop();
}

void BmsDebugWindow::closeEvent(QCloseEvent* event)
{
    // A preset or pre-calibration of the factory window works this window's controls: it stops
    // with this window, but not without asking.
    auto* factory = dynamic_cast<FactoryCalibrationWindow*>(context().router().decoder(WindowKind::FactoryCalibration));
    // The cast gives null when no factory window is registered, and closing then goes straight on.
    // Otherwise that window decides: a refusal ignores the event, which keeps this window open
    // with its timers running.
    if (factory && !factory->mayCloseBmsWindow(this)) {
        event->ignore();
        return;
    }
    ModuleWindow::closeEvent(event);
}

void BmsDebugWindow::closeChildWindows()
{
    // The windows opened from this one go with it (each only if open), except a factory window
    // that had to stop a sequence: it stays to say how far it got.
    for (WindowKind kind : {WindowKind::Insulation, WindowKind::Cooling, WindowKind::BicCalibration,
                            WindowKind::FactoryCalibration}) {
        // The router hands out its decoder interface, so a dynamic_cast crosses over to QObject
        // first; qobject_cast needs a QObject pointer. A kind with no decoder stays null through
        // all the casts and is skipped.
        QObject* decoder = dynamic_cast<QObject*>(context().router().decoder(kind));
        // The factory window is told that this window is going, and its answer decides whether it
        // is closed: true means it stays open.
        if (auto* factory = qobject_cast<FactoryCalibrationWindow*>(decoder); factory && factory->bmsWindowGone())
            continue;
        if (auto* w = qobject_cast<QWidget*>(decoder))
            w->close();
    }
}

// The order of the addTab() calls sets the tab indices. The monitoring page has to stay first,
// because kMonitorPage is 0 and the poll compares the current index with it.
void BmsDebugWindow::buildPages()
{
    resize(1480, 860);
    auto* layout = new QVBoxLayout(this);
    m_tabs = tabWidget("BMS项目选择夹", this);
    layout->addWidget(m_tabs);

    // 0: run monitoring
    m_monitor = new RunMonitorPage(*this);
    m_monitor->setObjectName(QStringLiteral("运行监视页"));
    // The cell detail group belongs to the monitoring page; this pointer is a shortcut for the
    // poll, the refresh tick and the pack overview click.
    m_cells = m_monitor->cellDetail();
    m_tabs->addTab(m_monitor, QStringLiteral("运行监视"));

    // 1: additional information
    m_appendInfo = new AppendInfoPage(*this);
    m_appendInfo->setObjectName(QStringLiteral("附加信息页"));
    m_tabs->addTab(m_appendInfo, QStringLiteral("附加信息"));

    // 2: control
    QWidget* control = page("控制页");
    auto* cl = new QVBoxLayout(control);
    m_hvdc = new HvdcControlGroup(*this, control);
    cl->addWidget(m_hvdc);
    cl->addStretch(1);
    m_tabs->addTab(control, QStringLiteral("控制"));

    // 3: data query with its one page
    QWidget* query = page("数据查询页");
    auto* ql = new QVBoxLayout(query);
    QTabWidget* queryTabs = tabWidget("数据查询分页选择夹", query);
    m_records = new DataRecordPage(*this);
    queryTabs->addTab(m_records, QStringLiteral("数据记录"));
    ql->addWidget(queryTabs);
    m_tabs->addTab(query, QStringLiteral("数据查询"));

    // 4: parameter calibration
    m_tabs->addTab(buildParameterPage(), QStringLiteral("参数标定"));

    // 5: trends of the live values
    static constexpr TrendPage::SeriesSpec kTrends[] = {
        {"Pack voltage", TrendKind::Voltage, "总电压"},
        {"Current", TrendKind::Current, "电流"},
        {"SOC", TrendKind::Percent, "SOC"},
        {"Max cell", TrendKind::CellVoltage, "最高单体电压"},
        {.name = "Min cell", .kind = TrendKind::CellVoltage, .chinese = "最低单体电压", .bandWithPrevious = true},
        {"Max temperature", TrendKind::Temperature, "最高单体温度"},
        {.name = "Min temperature", .kind = TrendKind::Temperature, .chinese = "最低单体温度", .bandWithPrevious = true}};
    // The handlers below address a series by its position in kTrends, counted from 0, so
    // reordering that table means changing the numbers passed to add(). The entries marked
    // bandWithPrevious also depend on the maximum standing directly before the minimum.
    m_trends = new TrendPage(QStringLiteral("趋势页"), kTrends, this);
    m_tabs->addTab(m_trends, QStringLiteral("趋势"));
    // A replayed frame goes on the trends at its recorded time, a live one at the wall clock.
    const auto add = [this](int series, double value) {
        link().replaying() ? m_trends->add(series, value, link().messageTimeMs()) : m_trends->add(series, value);
    };
    // Both words are floats in hex. Current is in the first word and pack voltage in the second,
    // the reverse of their order in the series table.
    m_decoder.addHandler(3, [add](const CanMessage& m) {
        add(1, hexToFloat(m.word1));
        add(0, hexToFloat(m.word2));
    });
    m_decoder.addHandler(4, [add](const CanMessage& m) {
        // The mask keeps the low ten bits of the field, in tenths of a percent: 0x0357 is 855 and
        // plots as 85.5. Higher bits in the same field do not disturb the value.
        add(2, double(wordField(m.word1, 1, 4) & 1023) / 10.0);
        add(3, double(wordField(m.word1, 5, 4)));   // mV
        add(4, double(wordField(m.word2, 1, 4)));
        // mid() counts from 0 while wordField() counts from 1, so these two calls take digits 5
        // and 6, then 7 and 8, of the second word. The bytes are signed, for temperatures below
        // zero.
        add(5, signedByteText(m.word2.mid(4, 2)).toDouble());
        add(6, signedByteText(m.word2.mid(6, 2)).toDouble());
    });

    // 6: every cell of every BIC; a click on a BIC shows it in the cell detail group
    m_packOverview = new PackOverviewPage(*this);
    m_tabs->addTab(m_packOverview, QStringLiteral("整组单体"));
    // Switching to the monitoring tab is more than display: the poll requests cell detail only
    // while that tab is shown and reading is ticked.
    connect(m_packOverview, &PackOverviewPage::bicClicked, this, [this](int bic) {
        m_cells->selectBic(bic);
        m_tabs->setCurrentIndex(kMonitorPage);
    });
}

// Builds the calibration tab with its own inner tabs and returns it without a parent; addTab() in
// buildPages() adopts it. It also sets the legacy box and factory button pointers that the
// constructor uses afterwards.
QWidget* BmsDebugWindow::buildParameterPage()
{
    QWidget* params = page("参数标定页");
    auto* pl = new QVBoxLayout(params);
    m_settingsHint = new QLabel(QStringLiteral("保存设定后，请务必多次重新读取各个参数，仔细核对是否正确！"), params);
    m_settingsHint->setObjectName(QStringLiteral("设置提示信息标签"));
    m_settingsHint->setWordWrap(true);
    pl->addWidget(m_settingsHint);
    auto* setRow = new QHBoxLayout;
    // The button gets its text in languageApplied(). The file dialogs and the progress dialog
    // reuse that text as title or label, so they follow the language too.
    m_saveSetButton = new QPushButton(params);
    m_saveSetButton->setObjectName(QStringLiteral("保存参数集按钮"));
    setActionClass(m_saveSetButton, ActionClass::Read);   // reads the set into a file
    m_loadSetButton = new QPushButton(params);
    m_loadSetButton->setObjectName(QStringLiteral("载入参数集按钮"));
    setActionClass(m_loadSetButton, ActionClass::Read);   // opens the set; its dialog writes
    setRow->addWidget(m_saveSetButton);
    setRow->addWidget(m_loadSetButton);
    setRow->addStretch(1);
    pl->addLayout(setRow);
    connect(m_loadSetButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, m_loadSetButton->text(), QString(), QStringLiteral("JSON (*.json)"));
        // An empty path means the file dialog was cancelled.
        if (!path.isEmpty())
            openParameterSet(path);
    });
    connect(m_saveSetButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, m_saveSetButton->text(), QStringLiteral("bms-parameters.json"),
                                                          QStringLiteral("JSON (*.json)"));
        if (path.isEmpty())
            return;
        // The reading runs from timers; the dialog shows its progress and can cancel it. Both
        // belong to the window, so closing it ends the reading too.
        auto* progress = new QProgressDialog(m_saveSetButton->text(),
                                             tr2(language(), QStringLiteral("Cancel"), QStringLiteral("取消")), 0, 1,
                                             this);
        progress->setObjectName(QStringLiteral("参数集进度对话框"));
        progress->setWindowModality(Qt::WindowModal);
        // Shows the dialog at once instead of after Qt's default delay.
        progress->setMinimumDuration(0);
        // Without this the dialog would hide itself when the value reaches the maximum; here the
        // finished handler removes it.
        progress->setAutoClose(false);
        auto* reader = new ParameterSetReader(*this, this);
        connect(reader, &ParameterSetReader::progressed, progress, [progress](int done, int total) {
            // The maximum has to be set before the value. The dialog starts with the range 0 to 1,
            // so at 5 of 40 rows a value of 5 would be out of range and ignored. As the dialog is
            // modal, setValue() also processes pending events, so other handlers may run inside
            // this call.
            progress->setMaximum(total);
            progress->setValue(done);
        });
        connect(progress, &QProgressDialog::canceled, reader, &ParameterSetReader::cancel);
        // The conditions are tested in order: a cancelled reading writes no file, and an empty
        // string from writeParameterSet() means the file was saved. The notice about unread rows
        // therefore appears only after a successful save; a failed one has already shown its own
        // message.
        connect(reader, &ParameterSetReader::finished, this, [this, reader, progress, path](bool cancelled) {
            if (!cancelled && writeParameterSet(reader->result(), path).isEmpty() && reader->unread() > 0)
                context().raiseError(tr2(QStringLiteral("The set was saved without %1 rows the BMS answered with no value: %2"),
                               QStringLiteral("参数集已保存，其中 %1 项BMS应答无数值，未存入：%2"))
                               .arg(reader->unread())
                               .arg(reader->unreadCaptions()));
            progress->deleteLater();
            // This handler runs inside a signal of the reader, so the reader must outlive the
            // call; deleteLater() removes it once control is back in the event loop.
            reader->deleteLater();
        });
        // Started after the connections are in place, so that no progress or finish signal is
        // missed.
        reader->start();
    });
    QTabWidget* inner = tabWidget("参数标定选择夹", params);
    pl->addWidget(inner, 1);

    m_allowSet = new AllowSetPage(*this);
    m_legacyBox = m_allowSet->legacyBox();
    m_factoryButton = m_allowSet->factoryButton();
    connect(m_factoryButton, &QPushButton::clicked, this, [this] { openFactoryCalibrationWindow(); });
    // clicked() is not emitted by setChecked(), which is why the constructor copies the box's
    // first state itself. Code that sets the box with setChecked() must also update
    // legacyProtocol. A change takes effect with the next count request.
    connect(m_legacyBox, &QCheckBox::clicked, this, [this](bool on) { m_state.legacyProtocol = on; });
    inner->addTab(m_allowSet, QStringLiteral("允许设定"));
    // The quick-settings buttons propose a chemistry's limits as a parameter set to review.
    const std::pair<const char*, const char*> presets[] = {{"磷酸铁锂按钮", "lifepo4"}, {"钛酸锂按钮", "lto"}, {"三元按钮", "ncm"},
                                                           {"聚合物按钮", "lipo"}, {"超级电容按钮", "supercap"}, {"钠离子按钮", "sodium"}};
    // Buttons are found by object name, and a name that is not on the page is skipped. The file
    // name is copied into the lambda because it has to outlast the loop; "lto", for example, opens
    // ":/presets/lto.json".
    for (auto [button, file] : presets)
        if (auto* b = m_allowSet->findChild<QPushButton*>(QString::fromUtf8(button)))
            connect(b, &QPushButton::clicked, this,
                    [this, name = QString::fromLatin1(file)] { openParameterSet(QStringLiteral(":/presets/%1.json").arg(name)); });

    m_cellVoltagePage = new ParameterRowsPage(
        *this, "单体电压页",
        {{"单体电芯极限保护分组框", "单体电芯极限保护设定", cellLimitRows(), bmsrow::CellVoltageParameters},
         {"单体电芯运行参数设定分组框", "单体电芯运行参数设定", cellRunRows(), bmsrow::CellVoltageParameters}});
    inner->addTab(m_cellVoltagePage, QStringLiteral("单体电压"));

    m_temperaturePage = new ParameterRowsPage(
        *this, "温度页",
        {{"充放电温度保护设定分组框", "充放电温度保护设定", temperatureRows(), bmsrow::TemperatureParameters}});
    auto* cooling = new QPushButton(QStringLiteral("制冷和加热控制模块设定"), m_temperaturePage);
    cooling->setObjectName(QStringLiteral("打开制冷和加热控制模块设定窗口按钮"));
    setActionClass(cooling, ActionClass::Read);
    QVBoxLayout* tl = m_temperaturePage->pageLayout();
    // Inserts the button before the last item of the page's layout, so that item stays at the
    // bottom.
    tl->insertWidget(tl->count() - 1, cooling, 0, Qt::AlignLeft);
    connect(cooling, &QPushButton::clicked, this, [this] { openCoolingWindow(); });
    inner->addTab(m_temperaturePage, QStringLiteral("温度"));

    m_bicPage = new BicPage(*this);
    m_bicCalibrationButton = m_bicPage->calibrationButton();
    connect(m_bicCalibrationButton, &QPushButton::clicked, this, [this] { openBicCalibrationWindow(); });
    inner->addTab(m_bicPage, QStringLiteral("BIC"));

    m_powerMeter = new PowerMeterPage(*this);
    inner->addTab(m_powerMeter, QStringLiteral("功率表"));
    m_packSet = new PackSetPage(*this);
    inner->addTab(m_packSet, QStringLiteral("整组设置"));
    m_characteristic = new ParameterRowsPage(*this, "特性页", {{"Type分组框", "Type", batteryTypeRows(), bmsrow::PackParameters}});
    inner->addTab(m_characteristic, QStringLiteral("特性"));
    m_signal = new ParameterRowsPage(
        *this, "信号页",
        {{"充放电唤醒设置分组框", "充放电唤醒设置", wakeupRows(), bmsrow::SignalSettings},
         {"如果不使用单信号控制充放电程序分组框", "如果不使用单信号控制充放电程序时", noOneSignalRows(), bmsrow::SignalSettings},
         {"蜂鸣器分组框", "蜂鸣器", buzzerRows(), bmsrow::SignalSettings},
         {"HVDC设置分组框", "HVDC相关", hvdcRows(), bmsrow::SignalSettings}});
    // The automatic high voltage row is a register: its answers come on the register row.
    ParameterTable* hvdc = &m_signal->table(3);
    // Index 3, here and for the grid below, is the fourth group in the list above. Inserting a
    // group before the HVDC one would shift both indices.
    m_decoder.addHandler(bmsrow::AutoHighVoltage, [hvdc](const CanMessage& m) { hvdc->handle(m); });
    // "P6 Info": the insulation monitor of row P6.
    QGridLayout* hg = m_signal->grid(3);
    auto* p6 = new QPushButton(QStringLiteral("P6 Info"), hg->parentWidget());
    p6->setObjectName(QStringLiteral("P6信息按钮"));
    setActionClass(p6, ActionClass::Read);
    // The table's size serves as the row index, which moves the button down as rows are added. It
    // spans columns 5 and 6.
    hg->addWidget(p6, hvdc->size(), 5, 1, 2);
    connect(p6, &QPushButton::clicked, this, [this] { openInsulationWindow(); });
    inner->addTab(m_signal, QStringLiteral("信号"));
    m_gbt = new GbtChargingPage(*this);
    inner->addTab(m_gbt, QStringLiteral("GB/T充电"));
    inner->addTab(page("参数标定空白页1"), QString());
    inner->addTab(page("参数标定空白页2"), QString());
    return params;
}

// Forwards to the sweep object owned by the pack overview page, the same one that stopTimers()
// stops.
void BmsDebugWindow::requestSweep(QObject* receiver, std::function<void(PackSweep::Outcome)> done)
{
    m_packOverview->sweep().requestSweep(receiver, std::move(done));
}

// Reads the value model under this window's name and the label's name instead of the label's text.
// A missing entry and one without a value both give an empty string. The const_cast is needed
// because context() is not callable on a const window.
QString BmsDebugWindow::firmwareGiven() const
{
    const ValueModel& model = const_cast<BmsDebugWindow*>(this)->context().link().values();
    const ValueEntry* e = model.find(modelWindowName(this), QStringLiteral("BMC固件版本值标签"));
    return e && e->hasValue() ? e->text : QString();
}

bool BmsDebugWindow::monitorPageShown() const { return m_tabs->currentIndex() == kMonitorPage; }

// Clears what the monitoring and additional information pages show and turns cell reading off.
// Clearing bicCountKnown is what makes the poll ask for the count again once the link is up. Needs
// the pages to exist.
void BmsDebugWindow::resetMonitorDisplay()
{
    m_monitor->resetValues();
    m_cells->resetCountLabel();
    m_appendInfo->resetRemainingEnergy();
    m_cells->resetCellDetail();
    m_cells->disableReading();
    m_state.bicCountKnown = false;
    m_state.faultFlags[0] = false;
    m_state.warningFlags[0] = false;
}

// Does one of three things per tick: reset the display while the link is down, ask for the BIC
// count while it is unknown, or request the selected BIC's cells while they are being watched. It
// then picks its next period.
void BmsDebugWindow::bmsPollTick()
{
    if (!link().up()) {
        // The link is down (a replay keeps what it showed); a CAN adapter has no keep-alive poll
        // to tell it by.
        resetMonitorDisplay();
    } else if (m_state.bicCountKnown) {
        if (m_cells->readingChecked() && monitorPageShown())
            sendCan(cellDetailRequest(m_state.selectedBic).canId, QStringLiteral("FFFFFFFF"), QStringLiteral("FFFFFFFF"));
    } else {
        const CanMessage request = bicCountRequest(m_state.legacyProtocol);
        sendCan(request.canId, request.word1, request.word2);
    }
    // Evaluated after the branches above, because a reset changes both the reading box and the
    // count flag.
    const bool watching = m_cells->readingChecked() && monitorPageShown();
    // The first tick comes after 300 ms. The period is then 1000 ms while the count is unknown or
    // cells are watched, and 3000 ms otherwise, so ticking the reading box when idle can take up
    // to 3 s to show an effect.
    const int next = (watching || !m_state.bicCountKnown) ? kPollActiveMs : kPollIdleMs;
    // Setting the interval of a running timer restarts it, so an unchanged period is left alone.
    if (m_pollTimer.interval() != next)
        m_pollTimer.setInterval(next);
}

void BmsDebugWindow::bmsStatusRefreshTick()
{
    m_monitor->refreshLamps();
    m_cells->refreshNumberLabels();
    m_monitor->refreshLiveAge();
}

// The colour is chosen from the current phase, which is then flipped. With a tick every 500 ms, a
// full red and yellow cycle takes one second.
void BmsDebugWindow::bmsBlinkTick()
{
    setBackground(m_settingsHint, m_state.hintBlinkPhase ? colors::yellow : colors::red);
    m_state.hintBlinkPhase = !m_state.hintBlinkPhase;
    m_monitor->blinkLamps();
}

void BmsDebugWindow::secondsTick()
{
    // The counter stops at 1000000, about eleven and a half days, so a long session cannot
    // overflow it.
    if (m_state.hcmSecondsSinceMessage < 1000000)
        ++m_state.hcmSecondsSinceMessage;
}

std::span<const Caption> BmsDebugWindow::captionTable() const { return bmsCaptionTable(); }

namespace {
// The open child of `kind`, brought forward; nullptr when none is open.
template <typename W>
W* raiseChild(AppContext& context, WindowKind kind)
{
    // The cast gives null both for an unregistered kind and for a decoder of another class.
    auto* open = dynamic_cast<W*>(context.router().decoder(kind));
    // A hidden window counts as not open, so the caller creates a new one. A minimised window is
    // still visible in Qt's sense and is restored below.
    if (!open || !open->isVisible())
        return nullptr;
    open->showNormal();
    open->raise();
    open->activateWindow();
    return open;
}
} // namespace

FactoryCalibrationWindow* BmsDebugWindow::openFactoryCalibrationWindow()
{
    if (auto* open = raiseChild<FactoryCalibrationWindow>(context(), WindowKind::FactoryCalibration))
        return open;
    auto* w = new FactoryCalibrationWindow(context(), this);
    w->show();
    return w;
}

BicCalibrationWindow* BmsDebugWindow::openBicCalibrationWindow()
{
    if (auto* open = raiseChild<BicCalibrationWindow>(context(), WindowKind::BicCalibration))
        return open;
    auto* w = new BicCalibrationWindow(context(), this);
    w->show();
    return w;
}

InsulationMonitorWindow* BmsDebugWindow::openInsulationWindow()
{
    if (auto* open = raiseChild<InsulationMonitorWindow>(context(), WindowKind::Insulation))
        return open;
    // Unlike the other helper windows this one is not given the BMS window; closeChildWindows()
    // finds it through the router.
    auto* w = new InsulationMonitorWindow(context());
    w->show();
    return w;
}

CoolingHeatingWindow* BmsDebugWindow::openCoolingWindow()
{
    if (auto* open = raiseChild<CoolingHeatingWindow>(context(), WindowKind::Cooling))
        return open;
    auto* w = new CoolingHeatingWindow(context(), this);
    // The language is applied before show(), so the window first appears with its captions in
    // place.
    w->applyLanguage(context().language());
    w->show();
    return w;
}

// Returns null after showing the error when the set cannot be read. Otherwise the dialog is shown
// and returned at once, while it is still open.
ParameterSetDialog* BmsDebugWindow::openParameterSet(const QString& path)
{
    QString error;
    std::optional<ParameterSet> set = ParameterSet::read(path, &error);
    if (!set) {
        raiseError();
        context().showMessage(this, tr2(QStringLiteral("Error"), QStringLiteral("错误")), error, AppContext::MessageKind::Warning);
        return nullptr;
    }
    // A path starting with a colon is a Qt resource, meaning a built-in preset, and is shown by
    // its chemistry; a file is shown by its path. The set's own source text, if it has one, goes
    // on a second line.
    QString source = path.startsWith(u':') ? set->chemistry : path;
    if (!set->source.isEmpty())
        source += QStringLiteral("\n") + set->source;
    // The source text is put together before this point because the set is moved into the dialog
    // and must not be read afterwards.
    auto* dialog = new ParameterSetDialog(*this, source, std::move(*set));
    dialog->show();
    return dialog;
}

// Reports a failure to the user itself and also returns the text, so callers need only test
// whether it is empty.
QString BmsDebugWindow::writeParameterSet(const QJsonObject& set, const QString& path)
{
    if (const QString error = writeParameterSetFile(set, path); !error.isEmpty()) {
        raiseError();
        context().showMessage(this, tr2(QStringLiteral("Error"), QStringLiteral("错误")), error, AppContext::MessageKind::Warning);
        return error;
    }
    return {};
}

// Uses the page pointers without null checks, so the pages must have been built before a language
// is applied.
void BmsDebugWindow::languageApplied(UiLanguage language)
{
    m_saveSetButton->setText(tr2(language, QStringLiteral("Save parameters…"), QStringLiteral("保存参数集…")));
    m_loadSetButton->setText(tr2(language, QStringLiteral("Load parameters…"), QStringLiteral("载入参数集…")));
    // The tab is looked up by its widget, so the caption stays right if tabs are added or moved.
    m_tabs->setTabText(m_tabs->indexOf(m_trends), tr2(language, QStringLiteral("Trends"), QStringLiteral("趋势")));
    m_trends->setLanguage(language);
    m_allowSet->languageApplied(language);
    m_cellVoltagePage->languageApplied(language);
    m_temperaturePage->languageApplied(language);
    m_packSet->languageApplied(language);
    m_bicPage->languageApplied(language);
    m_characteristic->languageApplied(language);
    m_signal->languageApplied(language);
    m_hvdc->languageApplied(language);
    m_records->languageApplied(language);
    m_monitor->languageApplied(language);
    m_cells->languageApplied(language);
    m_packOverview->languageApplied(language);
}

} // namespace bms
