#include "factorycalibrationwindow.h"

#include "bmsdebugwindow.h"
#include "checkedinput.h"
#include "codec.h"
#include "namedwidgets.h"
#include "registercommand.h"
#include "valuelabel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cfloat>

namespace bms {

namespace {

const QString kRegister = QStringLiteral("09A0000F");
// Two levels of tabs: this is an index in the BMS window's outer tabs, while kGbtTab and the
// numbers in the tables below are indexes in the settings tabs inside that page.
constexpr int kParameterTab = 4;   // the BMS window's "参数标定"
constexpr int kGbtTab = 8;         // its "GB/T充电" settings tab

// "预置BMC参数组1": settings tab, control, value ("#n": combo item n).
constexpr std::pair<int, std::pair<const char*, const char*>> kBmcPreset[] = {
    {7, {"单信号充放电设置选择组合框", "#1"}}, {7, {"自动开放电选择组合框", "#1"}}, {7, {"放电唤醒信号选择组合框", "#1"}},
    {7, {"是否打开蜂鸣器选择组合框", "#1"}}, {7, {"是否安装PCC选择组合框", "#1"}}, {7, {"是否安装漏电检测模块选择组合框", "#0"}},
    {7, {"是否安装烧结检测模块选择组合框", "#0"}}, {7, {"是否自动上高压选择组合框", "#1"}},
    {6, {"电池类型选择组合框", "#2"}},
    {5, {"修改额定容量编辑框", "135"}}, {5, {"修改额定总电压编辑框", "320"}}, {5, {"修改最高充电总电压编辑框", "380"}},
    {5, {"修改最大充电电流编辑框", "8"}}, {5, {"修改最小充电电流编辑框", "1"}}, {5, {"修改最低放电总电压编辑框", "275"}},
    {5, {"修改最大放电电流编辑框", "8"}}, {5, {"修改最小放电电流编辑框", "1"}},
    {4, {"电流传感器参数输入编辑框", "0.2666666"}}, {4, {"BMC型号选择组合框", "#1"}},
    {3, {"安装BIC数量设定编辑框", "1"}}, {3, {"热敏电阻类型设定编辑框", "1"}},
    {2, {"极限高温保护设定编辑框", "55"}}, {2, {"极限低温保护设定编辑框", "-10"}}, {2, {"充电高温保护设定编辑框", "45"}},
    {2, {"降电流充电高温值设定编辑框", "35"}}, {2, {"降电流充电低温值设定编辑框", "18"}}, {2, {"充电低温保护设定编辑框", "0"}},
    {2, {"放电高温保护设定编辑框", "50"}}, {2, {"降电流放电高温值设定编辑框", "35"}}, {2, {"降电流放电低温值设定编辑框", "15"}},
    {2, {"放电低温保护设定编辑框", "0"}}, {2, {"温度恢复回差设定编辑框", "1"}}, {2, {"允许均衡温差设定编辑框", "10"}},
    {1, {"最高极限电压设定编辑框", "3700"}}, {1, {"最低极限电压设定编辑框", "2400"}}, {1, {"充电终止电压设定编辑框", "3600"}},
    {1, {"恢复充电电压设定编辑框", "3550"}}, {1, {"降电流充电电压设定编辑框", "3500"}}, {1, {"降电流放电电压设定编辑框", "3050"}},
    {1, {"恢复放电电压设定编辑框", "2900"}}, {1, {"放电终止电压设定编辑框", "2700"}}, {1, {"均衡开启压差设定编辑框", "5"}},
    {1, {"开始均衡电压设定编辑框", "3200"}},
    {0, {"是否启用参数保护_选择框", "#1"}},
};
// These eight fields sit on one tab, so this preset has no tab change and reports its OK at the
// end of the run.
constexpr std::pair<int, std::pair<const char*, const char*>> kCcmPreset[] = {
    {kGbtTab, {"测量电流值来源选择组合框", "#1"}}, {kGbtTab, {"报告给充电机最高的SOC设定编辑框", "100"}},
    {kGbtTab, {"充电插座温度保护值设定编辑框", "60"}}, {kGbtTab, {"充电插座温度预警值设定编辑框", "50"}},
    {kGbtTab, {"充电插座温度传感器数量选择组合框", "#2"}}, {kGbtTab, {"直流充电口模块型号选择组合框", "#1"}},
    {kGbtTab, {"直流充电口电流传感器参数输入编辑框", "0.6666666"}}, {kGbtTab, {"充电插座电流限制值设定编辑框", "6.5"}},
};
// "预标定BMC模块" and "预标定CCM模块": the BMS window's buttons, pressed in this order.
constexpr std::pair<int, const char*> kBmcPresses[] = {
    {7, "保存单信号充放电设置按钮"}, {7, "保存自动开启放电按钮"}, {7, "保存放电唤醒信号按钮"}, {7, "保存是否打开蜂鸣器按钮"},
    {7, "保存是否安装PCC按钮"}, {7, "保存是否安装漏电检测模块按钮"}, {7, "保存是否安装烧结检测模块按钮"}, {7, "保存是否自动上高压按钮"},
    {6, "保存电池类型按钮"},
    {5, "保存额定容量按钮"}, {5, "保存额定总电压按钮"}, {5, "保存最高充电总电压按钮"}, {5, "保存最大充电电流按钮"},
    {5, "保存最小充电电流按钮"}, {5, "保存最低放电总电压按钮"}, {5, "保存最大放电电流按钮"}, {5, "保存最小放电电流按钮"},
    {4, "电流检测标定按钮"}, {4, "自动设置电流传感器零位按钮"}, {4, "总电压检测标定按钮"},
    {3, "保存安装BIC数量按钮"}, {3, "保存热敏电阻类型按钮"},
    {2, "保存极限高温保护按钮"}, {2, "保存极限低温保护按钮"}, {2, "保存充电高温保护按钮"}, {2, "保存降电流充电高温值按钮"},
    {2, "保存降电流充电低温值按钮"}, {2, "保存充电低温保护按钮"}, {2, "保存放电高温保护按钮"}, {2, "保存降电流放电高温值按钮"},
    {2, "保存降电流放电低温值按钮"}, {2, "保存放电低温保护按钮"}, {2, "保存温度恢复回差按钮"}, {2, "保存允许均衡温差按钮"},
    {1, "保存最高极限电压按钮"}, {1, "保存最低极限电压按钮"}, {1, "保存充电终止电压按钮"}, {1, "保存恢复充电电压按钮"},
    {1, "保存降电流充电电压按钮"}, {1, "保存降电流放电电压按钮"}, {1, "保存恢复放电电压按钮"}, {1, "保存放电终止电压按钮"},
    {1, "保存均衡开启压差按钮"}, {1, "保存开始均衡电压按钮"},
    {0, "保存_是否启用参数保护_按钮"},
};
// The current calibration button here reads the sensor rating and the module model that the preset
// above filled in, so it depends on that preset and not just on a matching save button.
constexpr std::pair<int, const char*> kCcmPresses[] = {
    {kGbtTab, "保存测量电流值来源按钮"}, {kGbtTab, "保存报告给充电机最高的SOC按钮"}, {kGbtTab, "保存充电插座温度保护值按钮"},
    {kGbtTab, "保存充电插座温度预警值按钮"}, {kGbtTab, "保存充电插座温度传感器数量按钮"}, {kGbtTab, "保存充电插座电流限制值按钮"},
    {kGbtTab, "直流充电口电流检测标定按钮"}, {kGbtTab, "直流充电口自动设置电流传感器零位按钮"},
};

// What each calibration's answer is in English (the window shows its Chinese captions only).
constexpr ValueName kValueNames[] = {
    {"BMC编号值标签", "BMC number"},
    {"累计工作时间值标签", "Cumulative working time"},
    {"累计充电电量值标签", "Cumulative charge energy"},
    {"累计放电电量值标签", "Cumulative discharge energy"},
    {"密保卡坐标加密密码值标签", "Security card coordinate password"},
};
} // namespace

FactoryCalibrationWindow::FactoryCalibrationWindow(AppContext& context, BmsDebugWindow* bms)
    : ModuleWindow(context, WindowKind::FactoryCalibration, kRoute), m_bms(bms)
{
    setObjectName(QStringLiteral("factoryCalibrationWindow"));
    setWindowTitle(QStringLiteral("出厂参数标定"));
    resize(461, 501);
    const SystemSettings& settings = context.settings();
    auto* g = new QGridLayout(this);
    int row = 0;
    g->addWidget(new QLabel(QStringLiteral("操作间隔延时(mS)"), this), row, 0);
    m_delay = namedEdit(QStringLiteral("操作间隔延时设定编辑框"), QStringLiteral("500"), this, 70);
    g->addWidget(m_delay, row++, 1);
    QPushButton* factory = namedButton(QStringLiteral("进入工厂模式按钮"), QStringLiteral("进入工厂模式"), ActionClass::Power, this);
    g->addWidget(factory, row++, 0, 1, 2);

    const auto answer = [&](const QString& name) {
        ValueLabel* v = fixedDisplay(name, this, 80);
        g->addWidget(v, row, 4);
        return v;
    };
    // 标定 writes the row's calibration, 读取 reads it back
    const auto button = [&](const QString& name, const QString& text, int column) {
        QPushButton* b = namedButton(name, text, name.startsWith(u'读') ? ActionClass::Read : ActionClass::Calibration, this);
        g->addWidget(b, row, column);
        return b;
    };
    g->addWidget(new QLabel(QStringLiteral("标定 BMC编号"), this), row, 0);
    for (int i = 0; i < 3; ++i) {
        m_number[i] = namedEdit(QStringLiteral("BMC编号%1设定编辑框").arg(i + 1), QStringLiteral("999"), this, 44);
        m_number[i]->setMaxLength(3);
    }
    auto* numbers = new QHBoxLayout;
    for (QLineEdit* e : m_number)
        numbers->addWidget(e);
    g->addLayout(numbers, row, 1, 1, 3);
    m_numberAnswer = answer(QStringLiteral("BMC编号值标签"));
    QPushButton* writeNumber = button(QStringLiteral("标定BMC编号按钮"), QStringLiteral("标定"), 5);
    QPushButton* readNumber = button(QStringLiteral("读BMC编号按钮"), QStringLiteral("读取"), 6);
    for (QLineEdit* e : m_number)
        setSentBy(e, writeNumber->objectName());
    ++row;
    g->addWidget(new QLabel(QStringLiteral("标定 累计工作时间"), this), row, 0);
    m_workingTime = namedEdit(QStringLiteral("累计工作时间设定编辑框"), QStringLiteral("0"), this);
    g->addWidget(m_workingTime, row, 1, 1, 3);
    m_workingTimeAnswer = answer(QStringLiteral("累计工作时间值标签"));
    QPushButton* writeTime = button(QStringLiteral("标定累计工作时间按钮"), QStringLiteral("标定"), 5);
    setSentBy(m_workingTime, writeTime->objectName());
    ++row;
    QPushButton* writeEnergyButtons[2];
    for (int k = 0; k < 2; ++k) {
        const QString key = k == 0 ? QStringLiteral("累计充电电量") : QStringLiteral("累计放电电量");
        g->addWidget(new QLabel(QStringLiteral("标定 ") + key, this), row, 0);
        m_energyWhole[k] = namedEdit(key + QStringLiteral("整数设定编辑框"), QStringLiteral("0"), this, 80);
        m_energyFraction[k] = namedEdit(key + QStringLiteral("小数设定编辑框"), QStringLiteral("0.0"), this, 50);
        g->addWidget(m_energyWhole[k], row, 1, 1, 2);
        g->addWidget(m_energyFraction[k], row, 3);
        m_energyAnswer[k] = answer(key + QStringLiteral("值标签"));
        writeEnergyButtons[k] = button(QStringLiteral("标定") + key + QStringLiteral("按钮"), QStringLiteral("标定"), 5);
        setSentBy(m_energyWhole[k], writeEnergyButtons[k]->objectName());
        setSentBy(m_energyFraction[k], writeEnergyButtons[k]->objectName());
        ++row;
    }
    auto* codeCaption = new QLabel(QStringLiteral("标定 密保卡坐标加密密码"), this);
    codeCaption->setWordWrap(true);   // in two lines, so that the first column stays narrow
    g->addWidget(codeCaption, row, 0);
    auto* codes = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        codes->addWidget(new QLabel(QString::number(i), this));
        m_code[i] = namedEdit(QStringLiteral("密保卡坐标加密密码%1设定编辑框").arg(i + 1),
                              i == 0 ? settings.coordinateCode1 : settings.coordinateCode2, this, 50);
        m_code[i]->setEchoMode(QLineEdit::Password);   // the BMS's secret: masked unless asked to show
        codes->addWidget(m_code[i]);
    }
    g->addLayout(codes, row, 1, 1, 3);
    m_codeAnswer = answer(QStringLiteral("密保卡坐标加密密码值标签"));
    QPushButton* writeCode = button(QStringLiteral("标定密保卡坐标加密密码按钮"), QStringLiteral("标定"), 5);
    nameValues(this, kValueNames);
    for (QLineEdit* e : m_code) {
        setSentBy(e, writeCode->objectName());
        setSecretInput(e);
    }
    // Shown on request, so that the two bytes can be checked before "标定" writes them.
    auto* showCode = named(new QCheckBox(QStringLiteral("显示"), this), QStringLiteral("显示密保卡坐标加密密码选择框"));
    g->addWidget(showCode, row, 6);
    connect(showCode, &QCheckBox::toggled, this, [this](bool on) {
        for (QLineEdit* e : m_code)
            e->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    ++row;
    const auto status = [&](const QString& key) {
        QLabel* l = namedLabel(key + QStringLiteral("状态标签"), QStringLiteral("*"), this);
        l->setWordWrap(true);
        return l;
    };
    QPushButton* oneKey = namedButton(QStringLiteral("一键内部参数标定按钮"), QStringLiteral("一键内部参数标定"), ActionClass::Calibration, this);
    g->addWidget(oneKey, row, 0, 1, 2);
    m_oneKeyStatus = status(QStringLiteral("一键内部参数标定"));
    g->addWidget(m_oneKeyStatus, row++, 2, 1, 5);

    const auto presetRow = [&](const QString& preset, const QString& pre, QLabel*& presetStatus, QLabel*& preStatus) {
        // a preset and a pre-calibration switch the module's state
        QPushButton* p = namedButton(preset + QStringLiteral("按钮"), preset, ActionClass::Power, this);
        g->addWidget(p, row, 0, 1, 2);
        presetStatus = status(preset);
        g->addWidget(presetStatus, row++, 2, 1, 5);
        QPushButton* c = namedButton(pre + QStringLiteral("按钮"), pre, ActionClass::Power, this);
        g->addWidget(c, row, 0, 1, 2);
        // the hint, and under it how far the pre-calibration is
        auto* cell = new QVBoxLayout;
        cell->setSpacing(0);
        auto* hint = new QLabel(QStringLiteral("确保分流器处于无电流状态，并接线正确"), this);
        hint->setWordWrap(true);
        cell->addWidget(hint);
        preStatus = status(pre);
        cell->addWidget(preStatus);
        g->addLayout(cell, row++, 2, 1, 5);
        return std::pair{p, c};
    };
    const auto [presetBmcButton, preBmcButton] =
        presetRow(QStringLiteral("预置BMC参数组1"), QStringLiteral("预标定BMC模块"), m_bmcPreset, m_bmcPressStatus);
    const auto [presetCcmButton, preCcmButton] =
        presetRow(QStringLiteral("预置CCM参数组1"), QStringLiteral("预标定CCM模块"), m_ccmPreset, m_ccmPressStatus);
    g->setRowStretch(row, 1);

    connect(factory, &QPushButton::clicked, this, &FactoryCalibrationWindow::enterFactoryMode);
    connect(writeNumber, &QPushButton::clicked, this, &FactoryCalibrationWindow::writeBmcNumber);
    connect(readNumber, &QPushButton::clicked, this, &FactoryCalibrationWindow::readBmcNumber);
    connect(writeTime, &QPushButton::clicked, this, &FactoryCalibrationWindow::writeWorkingTime);
    connect(writeEnergyButtons[0], &QPushButton::clicked, this, [this] { writeEnergy(true); });
    connect(writeEnergyButtons[1], &QPushButton::clicked, this, [this] { writeEnergy(false); });
    connect(writeCode, &QPushButton::clicked, this, &FactoryCalibrationWindow::writeCoordinateCode);
    connect(oneKey, &QPushButton::clicked, this, &FactoryCalibrationWindow::oneKeyCalibration);
    connect(presetBmcButton, &QPushButton::clicked, this, &FactoryCalibrationWindow::presetBmc);
    connect(preBmcButton, &QPushButton::clicked, this, &FactoryCalibrationWindow::preCalibrateBmc);
    connect(presetCcmButton, &QPushButton::clicked, this, &FactoryCalibrationWindow::presetCcm);
    connect(preCcmButton, &QPushButton::clicked, this, &FactoryCalibrationWindow::preCalibrateCcm);
    connect(&m_sequence, &StepSequence::finished, this, [this] { m_run = Run{}; });
    fitButtonsToText(this);   // the form's 461 pixels leave no room for buttons wider than their texts
}

// ---- one sequence at a time, and closing while it runs ------------------------------------------------

BmsDebugWindow* FactoryCalibrationWindow::bms()
{
    // The BMS window this one was opened from, or the one opened since that went.
    if (!m_bms)
        m_bms = dynamic_cast<BmsDebugWindow*>(context().router().decoder(WindowKind::Bms));
    // Still null when no BMS window is open, so callers test the result. It is asked for again in
    // each step, as the window can go or be reopened between two steps.
    return m_bms;
}

// Has a side effect: on refusal it writes the running job's name into the status label of the
// action that was refused.
bool FactoryCalibrationWindow::busy(QLabel* status)
{
    if (!m_sequence.running())
        return false;
    status->setText(QStringLiteral("Busy: ") + m_run.name);
    return true;
}

// Takes the finished step list and starts it unless another run is active. m_run is filled before
// start() because the steps count and report through it. The failure mark and the record of an
// earlier stop are cleared here, so they describe the current run.
void FactoryCalibrationWindow::startRun(const QString& name, QLabel* status, bool worksBmsWindow, int total,
                                        std::vector<StepSequence::Step> steps)
{
    if (busy(status))
        return;
    m_run = {name, status, 0, total, worksBmsWindow};
    m_stopped.reset();
    m_presetFailed = false;
    status->setText(QStringLiteral("Wait"));
    m_sequence.start(std::move(steps));
}

// Counts fields and presses, not tab changes or status steps. It is called first in a step, so one
// that then fails is counted too.
void FactoryCalibrationWindow::stepDone()
{
    ++m_run.done;
}

// {0, 0} means that no run is working the BMS window; callers test the total for that. The one-key
// calibration sends its requests directly and is therefore reported as {0, 0} too.
std::pair<int, int> FactoryCalibrationWindow::bmsStepProgress() const
{
    if (!m_sequence.running() || !m_run.worksBmsWindow)
        return {0, 0};
    return {m_run.done, m_run.total};
}

// Empty when no run was stopped. Otherwise it gives the name, the number of steps done and the
// total, such as 3 of 8 for the CCM preset.
QString FactoryCalibrationWindow::stoppedText() const
{
    if (!m_stopped)
        return {};
    return QStringLiteral("%1：已在第 %2 步（共 %3 步）后停止").arg(m_stopped->name).arg(m_stopped->done).arg(m_stopped->total);
}

// True means that the closing may go on: either no run works the BMS window, or the user agreed to
// stop it. On a refusal the held sequence resumes where it was.
bool FactoryCalibrationWindow::askToStop(QWidget* asker)
{
    if (bmsStepProgress().second == 0)
        return true;
    const QString question = QStringLiteral("%1 正在运行：在第 %2 步（共 %3 步）后停止？")
                                 .arg(m_run.name)
                                 .arg(m_run.done)
                                 .arg(m_run.total);
    // No step runs while the question is up, so the answer stops it where the question says.
    m_sequence.hold();
    const bool stop = context().showMessage(asker, windowTitle(), question, AppContext::MessageKind::Question);
    if (!stop) {
        m_sequence.resume();
        return false;
    }
    m_sequence.cancel();
    // Copied before m_run is reset. The record outlives the run, so that closeEvent() or
    // bmsWindowGone() can tell where it stopped.
    m_stopped = m_run;
    m_run = Run{};
    return true;
}

void FactoryCalibrationWindow::closeEvent(QCloseEvent* event)
{
    if (!askToStop(this)) {
        event->ignore();   // the sequence goes on
        return;
    }
    // Shown over the BMS window, because this window is about to go; without a BMS window the
    // message is left out.
    if (m_stopped && m_bms)
        context().showMessage(m_bms, m_bms->windowTitle(), stoppedText());
    // Already reported, so bmsWindowGone() must not find it again.
    m_stopped.reset();
    // Needed although askToStop() may have cancelled already: it lets a one-key calibration pass
    // without a question, and that run ends here.
    m_sequence.cancel();   // nothing more is sent once the window is going
    ModuleWindow::closeEvent(event);
}

// A yes leaves m_stopped set, and bmsWindowGone() turns it into the status text once the BMS
// window has gone.
bool FactoryCalibrationWindow::mayCloseBmsWindow(QWidget* asker) { return askToStop(asker); }

// Returns true when a run stopped through the question was noted in its status label, and false
// when there was nothing to report.
bool FactoryCalibrationWindow::bmsWindowGone()
{
    if (bmsStepProgress().second > 0)
        m_sequence.cancel();   // gone without a close event (the program ends): nobody to ask or tell
    // Cleared so that bms() asks the router for a newly opened window the next time.
    m_bms = nullptr;
    if (!m_stopped)
        return false;
    // The fields the presets filled went with the BMS window: a pre-calibration needs them again.
    m_bmcPreset->setText(QStringLiteral("*"));
    m_ccmPreset->setText(QStringLiteral("*"));
    m_stopped->status->setText(stoppedText() + QStringLiteral("（BMS窗口已关闭）"));
    m_stopped.reset();
    return true;
}

// A value outside the limits is replaced by the nearer limit and written back, so the box shows
// the delay really used. The runs read it once while their steps are built; an edit during a run
// counts for the next one.
int FactoryCalibrationWindow::operationDelay()
{
    int ms = textToInt(m_delay->text());
    if (ms < kMinDelayMs || ms > kMaxDelayMs) {
        ms = ms < kMinDelayMs ? kMinDelayMs : kMaxDelayMs;
        m_delay->setText(QString::number(ms));
    }
    return ms;
}

// ---- the identity and the counters ------------------------------------------------------------------

void FactoryCalibrationWindow::enterFactoryMode()
{
    // Both words come from the settings. No answer display is set waiting for this request.
    const SystemSettings& s = context().settings();
    sendCan(QStringLiteral("09A00000"), s.factoryModeWord1, s.factoryModeWord2);
}

void FactoryCalibrationWindow::writeBmcNumber()
{
    // Three decimal digits in each box: the nine digits of the BMC number.
    QString digits;
    // The three boxes are checked before anything is sent, and one bad box fails the whole number.
    // Exactly three digits are required because the texts are joined: "012", "345" and "678" give
    // 012345678, while a shorter text would shift the digits. The largest number, 999999999, is
    // 3B9AC9FF and fits the 32-bit word.
    for (QLineEdit* e : m_number) {
        if (e->text().size() != 3 || !isUnsignedInteger(e->text())) {
            raiseError();
            m_numberAnswer->setFailed();
            return;
        }
        digits += e->text();
    }
    m_numberAnswer->setWait();
    // Group 7 and address 0 are what decode() looks for in the answer to this write and to the
    // read below.
    sendCan(kRegister, buildRegisterCommand(true, 4, 7, 0), decToHex8(digits));
}

void FactoryCalibrationWindow::readBmcNumber()
{
    m_numberAnswer->setWait();
    sendCan(kRegister, buildRegisterCommand(false, 4, 7, 0), QStringLiteral("00000000"));
}

void FactoryCalibrationWindow::writeWorkingTime()
{
    // The limit is the largest unsigned 32-bit number, since the seconds fill one word of eight
    // hex digits. It needs the 64-bit type for the check.
    const Checked<qint64> seconds = checkedUnsigned(m_workingTime->text(), 0, 4294967295LL);
    if (!seconds) {
        raiseError();
        m_workingTimeAnswer->setFailed();
        return;
    }
    m_workingTimeAnswer->setWait();
    sendCan(QStringLiteral("09A03002"), decToHex8(QString::number(seconds.value)), QStringLiteral("FFFFFFFF"));
}

// Whole part and fraction are separate boxes and separate words: an unsigned integer and a single.
// Both must pass before either is sent, so a bad fraction also holds back the whole part. FLT_MAX
// bounds the fraction because it is sent as a single.
void FactoryCalibrationWindow::writeEnergy(bool charge)
{
    const int k = charge ? 0 : 1;
    const Checked<qint64> whole = checkedUnsigned(m_energyWhole[k]->text(), 0, 4294967295LL);
    const Checked<double> fraction = checkedDecimal(m_energyFraction[k]->text(), 0, double(FLT_MAX));
    if (!whole || !fraction) {
        raiseError();
        m_energyAnswer[k]->setFailed();
        return;
    }
    m_energyAnswer[k]->setWait();
    sendCan(charge ? QStringLiteral("09A03004") : QStringLiteral("09A03006"), decToHex8(QString::number(whole.value)),
            floatToHex8(m_energyFraction[k]->text()));
}

// Two numbers from 0 to 255 become the middle bytes of word 2: 18 and 52 are 0x12 and 0x34 and
// give "01123400". If either is out of range, neither is written.
void FactoryCalibrationWindow::writeCoordinateCode()
{
    const Checked<qint64> a = checkedSigned(m_code[0]->text(), 0, 255);
    const Checked<qint64> b = checkedSigned(m_code[1]->text(), 0, 255);
    if (!a || !b) {
        raiseError();
        m_codeAnswer->setFailed();
        return;
    }
    m_codeAnswer->setWait();
    sendCan(kRegister, buildRegisterCommand(true, 4, 7, 8),
            QStringLiteral("01") + toHex2(int(a.value)) + toHex2(int(b.value)) + QStringLiteral("00"));
}

// Queues the single actions of this window with the operating delay. They validate their own
// boxes, and a rejected one does not stop those after it. "Done" therefore means that the list has
// been worked through; the answer displays tell what was acknowledged.
void FactoryCalibrationWindow::oneKeyCalibration()
{
    const int delay = operationDelay();
    std::vector<StepSequence::Step> steps;
    // Member pointers cover the actions without an argument; the order of this list is the order
    // of sending, with factory mode first.
    for (auto action : {&FactoryCalibrationWindow::enterFactoryMode, &FactoryCalibrationWindow::writeBmcNumber,
                        &FactoryCalibrationWindow::writeWorkingTime})
        steps.push_back({delay, [this, action] { (this->*action)(); }});
    steps.push_back({delay, [this] { writeEnergy(true); }});
    steps.push_back({delay, [this] { writeEnergy(false); }});
    steps.push_back({delay, [this] { writeCoordinateCode(); }});
    // Reads the number back after the writes, so its display ends on the value the module returns
    // and not on a done mark.
    steps.push_back({delay, [this] { readBmcNumber(); }});
    steps.push_back({0, [this] { m_oneKeyStatus->setText(QStringLiteral("Done")); }});
    startRun(QStringLiteral("一键内部参数标定"), m_oneKeyStatus, false, int(steps.size()) - 1, std::move(steps));
}

void FactoryCalibrationWindow::decode(const CanMessage& msg)
{
    if (msg.canId == u"09A1000F") {
        const RegisterCommand c = RegisterCommand::fromWord(msg.word1);
        if (c.group != 7)
            return;
        if (c.address == 0 && c.write) {
            m_numberAnswer->setDone();
        } else if (c.address == 0) {
            const QString number = QString::number(hexToUint(msg.word2));
            m_numberAnswer->setValue(number);
            context().link().values().updateIdentity([&number](InstallationIdentity& id) { id.bmc = number; });
        }
        else if (c.address == 8 && c.write)
            m_codeAnswer->setDone();
        return;
    }
    if (msg.canId.size() != 8 || !msg.canId.startsWith(u"09A130") || msg.word1.left(2).toUpper() != u"AA")
        return;
    switch (msg.canId.at(7).unicode()) {
    case u'1': m_numberAnswer->setDone(); break;
    case u'3': m_workingTimeAnswer->setDone(); break;
    case u'5': m_energyAnswer[0]->setDone(); break;
    case u'7': m_energyAnswer[1]->setDone(); break;
    default: break;
    }
}

// ---- the presets and the pre-calibration -------------------------------------------------------------

bool FactoryCalibrationWindow::showSettingsTab(int tab)
{
    // False means that the BMS window or its settings tabs were not found; runPreset() turns that
    // into a step error.
    BmsDebugWindow* w = bms();
    if (!w)
        return false;
    w->tabs()->setCurrentIndex(kParameterTab);
    auto* inner = w->findChild<QTabWidget*>(QStringLiteral("参数标定选择夹"));
    if (!inner)
        return false;
    inner->setCurrentIndex(tab);
    // The GB/T page holds further tab widgets of its own. They are set to their first page where
    // found; a missing one is skipped and does not make the result false.
    if (tab == kGbtTab) {
        for (const char* name : {"GB/T充电选择夹", "直流充电设置选择夹"})
            if (auto* t = w->findChild<QTabWidget*>(QString::fromUtf8(name)))
                t->setCurrentIndex(0);
    }
    return true;
}

void FactoryCalibrationWindow::failStep(QLabel* status, const QString& what)
{
    // A step that cannot be done says so and the sequence goes on, as every step reports for itself.
    m_presetFailed = true;
    // A later error replaces an earlier one here. m_presetFailed stays set until the next
    // startRun() and keeps OK, the press count and Done from covering the message.
    if (status)
        status->setText(QStringLiteral("Error: ") + what);
    raiseError();
}

// Flattens the table and asks for the OK after tab 1, which is before the last field on tab 0 is
// filled. The run is still active at that moment, so preCalibrateBmc() refuses as busy until that
// field is done too.
void FactoryCalibrationWindow::presetBmc()
{
    std::vector<Field> fields;
    for (const auto& [tab, f] : kBmcPreset)
        fields.push_back({tab, f.first, f.second});
    runPreset(QStringLiteral("预置BMC参数组1"), fields, 1, m_bmcPreset, false);
}

void FactoryCalibrationWindow::presetCcm()
{
    std::vector<Field> fields;
    for (const auto& [tab, f] : kCcmPreset)
        fields.push_back({tab, f.first, f.second});
    runPreset(QStringLiteral("预置CCM参数组1"), fields, kGbtTab, m_ccmPreset, true);
}

// Turns the fields into steps: show the tab, fill its fields, change to the next tab. Fields of
// one tab must stand together in the list, as a change of tab number is what adds a switch.
// okAfterTab names the tab after which the status becomes OK, provided no step has failed.
void FactoryCalibrationWindow::runPreset(const QString& name, std::span<const Field> fields, int okAfterTab, QLabel* status,
                                         bool ccm)
{
    const int delay = operationDelay();
    std::vector<StepSequence::Step> steps;
    steps.push_back({0, [this, status, first = fields.front().tab] {
                         if (!showSettingsTab(first))
                             failStep(status, QStringLiteral("BMS window"));
                     }});
    int tab = fields.front().tab;
    // The full delay goes to the first field after a tab is shown, and the rest of that tab follow
    // with 0. With 500 ms and eight fields on a tab, the first carries 500 and the other seven
    // carry 0.
    int pause = delay;
    std::vector<Field> copy(fields.begin(), fields.end());
    for (size_t i = 0; i < copy.size(); ++i) {
        // Captured by value in the step, because the steps can run after this method has returned
        // and its vectors are gone.
        const Field f = copy[i];
        if (f.tab != tab) {
            // the previous tab is done: the OK comes before the switch to the last tab
            if (tab == okAfterTab)
                steps.push_back({0, [this, status] {
                                     if (!m_presetFailed)
                                         status->setText(QStringLiteral("OK"));
                                 }});
            steps.push_back({delay, [this, status, t = f.tab] {
                                 if (!showSettingsTab(t))
                                     failStep(status, QStringLiteral("BMS window"));
                             }});
            pause = delay;
            tab = f.tab;
        }
        steps.push_back({pause, [this, status, f] {
                             // Counted before the lookups, so a missing control still moves the
                             // progress on.
                             stepDone();
                             BmsDebugWindow* w = bms();
                             if (!w)
                                 return failStep(status, QStringLiteral("BMS window"));
                             const QString name = QString::fromUtf8(f.control);
                             const QString value = QString::fromUtf8(f.value);
                             // "#2" selects item 2 of a combo box, counted from 0; a value without
                             // the mark, such as "135", is typed into a line edit. findChild()
                             // searches the whole widget tree, hidden pages included.
                             if (value.startsWith(u'#')) {
                                 auto* c = w->findChild<QComboBox*>(name);
                                 if (!c)
                                     return failStep(status, name);
                                 c->setCurrentIndex(value.mid(1).toInt());
                             } else {
                                 auto* e = w->findChild<QLineEdit*>(name);
                                 if (!e)
                                     return failStep(status, name);
                                 // Fills in the value; pressing the matching save button is left
                                 // to runPresses().
                                 e->setText(value);
                             }
                         }});
        pause = 0;
    }
    // Covers a preset whose last tab is the one that earns the OK. The CCM preset ends this way,
    // while the BMC preset ends on tab 0 and had its OK inside the loop.
    if (tab == okAfterTab || ccm)
        steps.push_back({0, [this, status] {
                             if (!m_presetFailed)
                                 status->setText(QStringLiteral("OK"));
                         }});
    // The total is the number of fields, matching the calls of stepDone(), and not the longer list
    // of steps.
    startRun(name, status, true, int(fields.size()), std::move(steps));
}

void FactoryCalibrationWindow::preCalibrateBmc()
{
    // Tested before the OK text, since the preset's label can read OK while its last step is still
    // waiting.
    if (busy(m_bmcPressStatus))
        return;
    // The label text itself is the condition. An error, "Wait" or the "*" set when a stopped run's
    // BMS window has gone leads to the message, and no button is pressed.
    if (m_bmcPreset->text() != u"OK") {
        context().showMessage(this, windowTitle(), QStringLiteral("请先预置BMC参数组"));
        return;
    }
    runPresses(kBmcPresses, false);
}

void FactoryCalibrationWindow::preCalibrateCcm()
{
    if (busy(m_ccmPressStatus))
        return;
    if (m_ccmPreset->text() != u"OK") {
        context().showMessage(this, windowTitle(), QStringLiteral("请先预置CCM参数组"));
        return;
    }
    runPresses(kCcmPresses, true);
}

// Presses the listed buttons in order, changing tabs where the list does. Buttons that use preset
// fields take them as they stand at that moment, including changes the user made since the preset.
void FactoryCalibrationWindow::runPresses(std::span<const std::pair<int, const char*>> buttons, bool ccm)
{
    const int delay = operationDelay();
    QLabel* status = ccm ? m_ccmPressStatus : m_bmcPressStatus;
    std::vector<StepSequence::Step> steps;
    int tab = buttons.front().first;
    // The result is not used here: if the BMS window is missing, the press that follows reports
    // it.
    steps.push_back({0, [this, tab] { showSettingsTab(tab); }});
    int pause = delay;
    for (const auto& [t, name] : buttons) {
        if (t != tab) {
            steps.push_back({delay, [this, next = t] { showSettingsTab(next); }});
            pause = delay;
            tab = t;
        }
        // Each press does exactly what the user's click does, its own validation included.
        steps.push_back({pause, [this, status, button = QString::fromUtf8(name)] {
                             // Counted before the text is written, so the first of the 45 BMC
                             // presses shows 1/45.
                             stepDone();
                             BmsDebugWindow* w = bms();
                             auto* b = w ? w->findChild<QAbstractButton*>(button) : nullptr;
                             if (!b)
                                 return failStep(status, button);
                             // click() runs the connected slots before it returns, so the request
                             // has been handed on or refused by the time the count is shown.
                             b->click();
                             if (!m_presetFailed)
                                 status->setText(QStringLiteral("%1/%2").arg(m_run.done).arg(m_run.total));
                         }});
        // Unlike the preset fields, presses keep the full delay on the same tab too, because they
        // can send a request to the module.
        pause = delay;
    }
    // Reached after failures as well, as a failed press does not end the run; the error text then
    // stays in place of Done.
    steps.push_back({0, [this, status] {
                         if (!m_presetFailed)
                             status->setText(QStringLiteral("Done"));
                     }});
    startRun(ccm ? QStringLiteral("预标定CCM模块") : QStringLiteral("预标定BMC模块"), status, true, int(buttons.size()),
             std::move(steps));
}

} // namespace bms
