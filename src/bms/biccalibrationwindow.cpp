#include "biccalibrationwindow.h"

#include "bmsdebugwindow.h"
#include "checkedinput.h"
#include "codec.h"
#include "namedwidgets.h"
#include "valuelabel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace bms {

namespace {
constexpr quint32 kReadRef = 0x09A02C00;    // + BIC
constexpr quint32 kWriteRef = 0x09A02E00;

// The REF's English name (the window shows its Chinese captions only).
constexpr ValueName kValueNames[] = {
    {"REF值标签", "REF (2485~2515)"},
};
} // namespace

BicCalibrationWindow::BicCalibrationWindow(AppContext& context, BmsDebugWindow* bms)
    : ModuleWindow(context, WindowKind::BicCalibration, kRoute), m_bms(bms)
{
    setObjectName(QStringLiteral("bicCalibrationWindow"));
    setWindowTitle(QStringLiteral("BIC校准"));
    resize(382, 270);
    auto* g = new QGridLayout(this);
    g->addWidget(namedLabel(QStringLiteral("方法1标记标签"), QStringLiteral("方法1：直接修改REF(mV)"), this), 0, 0, 1, 4);
    g->addWidget(namedLabel(QStringLiteral("REF标记标签"), QStringLiteral("REF（2485~2515）"), this), 1, 0);
    m_ref = fixedDisplay(QStringLiteral("REF值标签"), this, 80);
    g->addWidget(m_ref, 1, 1);
    nameValues(this, kValueNames);
    QPushButton* read = namedButton(QStringLiteral("读REF按钮"), QStringLiteral("读取"), ActionClass::Read, this);
    QPushButton* copy = namedButton(QStringLiteral("复制按钮"), QStringLiteral("复制"), ActionClass::Read, this);
    g->addWidget(read, 1, 2);
    g->addWidget(copy, 1, 3);
    m_refEdit = namedEdit(QStringLiteral("REF设定编辑框"), QString(), this, 80);
    QPushButton* plus = namedButton(QStringLiteral("+按钮"), QStringLiteral("+"), ActionClass::Read, this);
    QPushButton* minus = namedButton(QStringLiteral("-按钮"), QStringLiteral("-"), ActionClass::Read, this);
    QPushButton* save = namedButton(QStringLiteral("保存REF按钮"), QStringLiteral("保存"), ActionClass::Calibration, this);
    // copy, + and - only change the typed REF; Save writes it
    setSentBy(m_refEdit, save->objectName());
    g->addWidget(m_refEdit, 2, 1);
    g->addWidget(plus, 2, 2);
    g->addWidget(minus, 2, 3);
    g->addWidget(save, 2, 4);
    g->addWidget(namedLabel(QStringLiteral("方法2标记标签"), QStringLiteral("方法2：实际测试值输入(mV)"), this), 3, 0, 1, 4);
    g->addWidget(namedLabel(QStringLiteral("单体号标记标签"), QStringLiteral("单体号"), this), 4, 0);
    m_cell = namedEdit(QStringLiteral("单体号设定编辑框"), QString(), this, 80);
    g->addWidget(m_cell, 4, 1);
    g->addWidget(namedLabel(QStringLiteral("电压值标记标签"), QStringLiteral("电压值"), this), 4, 2);
    m_voltage = namedEdit(QStringLiteral("电压值设定编辑框"), QString(), this, 80);
    g->addWidget(m_voltage, 4, 3);
    QPushButton* calibrate = namedButton(QStringLiteral("校准按钮"), QStringLiteral("校准"), ActionClass::Calibration, this);
    setSentBy(m_cell, calibrate->objectName());
    setSentBy(m_voltage, calibrate->objectName());
    g->addWidget(calibrate, 4, 4);
    QPushButton* cellPage = namedButton(QStringLiteral("切换至BIC单体查看页面按钮"), QStringLiteral("切换至BIC单体查看页面"), ActionClass::Read, this);
    g->addWidget(cellPage, 5, 0, 1, 3);
    g->addWidget(namedLabel(QStringLiteral("切换提示标签"), QStringLiteral("请切换显示，至需要校准的BIC编号"), this), 6, 0, 1, 5);
    g->addWidget(new QLabel(QStringLiteral("当前第"), this), 7, 0);
    m_current = namedLabel(QStringLiteral("当前BIC编号值标签"), QStringLiteral("*"), this);
    g->addWidget(m_current, 7, 1);
    g->addWidget(new QLabel(QStringLiteral("号BIC"), this), 7, 2);
    QPushButton* prev = namedButton(QStringLiteral("上一个BIC按钮"), QStringLiteral("<"), ActionClass::Read, this);
    m_planned = namedLabel(QStringLiteral("计划读取BIC编号值标签"), QStringLiteral("*"), this);
    QPushButton* next = namedButton(QStringLiteral("下一个BIC按钮"), QStringLiteral(">"), ActionClass::Read, this);
    g->addWidget(prev, 8, 0);
    g->addWidget(m_planned, 8, 1);
    g->addWidget(next, 8, 2);

    connect(read, &QPushButton::clicked, this, &BicCalibrationWindow::readRef);
    connect(save, &QPushButton::clicked, this, &BicCalibrationWindow::saveRef);
    connect(calibrate, &QPushButton::clicked, this, &BicCalibrationWindow::calibrateCell);
    connect(plus, &QPushButton::clicked, this, [this] { stepRef(+1); });
    connect(minus, &QPushButton::clicked, this, [this] { stepRef(-1); });
    connect(copy, &QPushButton::clicked, this, &BicCalibrationWindow::copyRef);
    connect(cellPage, &QPushButton::clicked, this, &BicCalibrationWindow::showCellPage);
    // "<" and ">" are the BMS window's own.
    for (auto [button, name] : {std::pair{prev, "上一个BIC按钮"}, std::pair{next, "下一个BIC按钮"}}) {
        const QString target = QString::fromUtf8(name);
        connect(button, &QPushButton::clicked, this, [this, target] {
            if (m_bms)
                if (auto* b = m_bms->findChild<QPushButton*>(target))
                    b->click();
        });
    }
    // The form's 382 pixels leave the buttons no room for the style's 80 each.
    fitButtonsToText(this);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &BicCalibrationWindow::tick);
    m_timer.start();
    tick();
}

void BicCalibrationWindow::closeEvent(QCloseEvent* event)
{
    // Polling the BMS window serves only this display, so it ends when the window closes.
    m_timer.stop();
    ModuleWindow::closeEvent(event);
}

void BicCalibrationWindow::tick()
{
    if (!m_bms)
        return;
    // what the BMS window shows of them, as its entries of the value model hold it
    const ValueModel& model = context().link().values();
    for (auto [mine, theirs] : {std::pair{m_current, "实时BIC编号值标签"}, std::pair{m_planned, "计划读取BIC编号值标签"}})
        if (const ValueEntry* e = model.find(modelWindowName(m_bms), QString::fromUtf8(theirs)))
            setLabelText(mine, e->text);
}

std::optional<int> BicCalibrationWindow::currentBic() const
{
    // the BIC the BMS last said it reports, never a text shown before any reply
    const ValueEntry* shown = m_bms ? m_bms->context().link().values().find(modelWindowName(m_bms), QStringLiteral("实时BIC编号值标签")) : nullptr;
    const Checked<qint64> bic = shown && shown->hasValue() ? checkedUnsigned(shown->text, 1, 255) : Checked<qint64>{};
    if (!bic)
        return std::nullopt;
    return int(bic.value);
}

void BicCalibrationWindow::sendToBic(quint32 base, int bic, const QString& word1)
{
    // Noted before sending, because decode() compares each answer with it. The REF label waits for
    // writes as well as reads, since it also shows when a write is done.
    m_askedBic = bic;
    m_ref->setWait();
    sendCan(wordText(base + quint32(bic)), word1, QStringLiteral("FFFFFFFF"));
}

void BicCalibrationWindow::readRef()
{
    const std::optional<int> bic = currentBic();
    if (!bic) {
        raiseError();
        return;
    }
    sendToBic(kReadRef, *bic, QStringLiteral("FFFFFFFF"));
}

void BicCalibrationWindow::saveRef()
{
    // REF within the band its own "+", "-" and "复制" keep it in.
    const std::optional<int> bic = currentBic();
    const Checked<qint64> ref = checkedUnsigned(m_refEdit->text(), kRefMin, kRefMax);
    if (!bic || !ref) {
        raiseError();
        return;
    }
    // "00" marks a direct REF, followed by four hex digits and a filler byte: 2500 is sent as
    // "0009C4FF".
    sendToBic(kWriteRef, *bic, QStringLiteral("00") + toHex4(int(ref.value)) + QStringLiteral("FF"));
}

void BicCalibrationWindow::calibrateCell()
{
    const std::optional<int> bic = currentBic();
    const Checked<qint64> cell = checkedUnsigned(m_cell->text(), 1, 16);
    // 65535 is the largest value that fits the four hex digits of the message.
    const Checked<qint64> mv = checkedUnsigned(m_voltage->text(), 1, 65535);
    if (!bic || !cell || !mv) {
        raiseError();
        return;
    }
    // "01" marks a measured cell voltage. The cell is entered from 1 but sent from 0: cell 3 at
    // 3285 mV becomes "010CD502".
    sendToBic(kWriteRef, *bic, QStringLiteral("01") + toHex4(int(mv.value)) + toHex2(int(cell.value - 1)));
}

void BicCalibrationWindow::stepRef(int delta)
{
    int ref = textToInt(m_refEdit->text());
    // A text outside the band is not stepped from; the default takes its place first, so "+" then
    // gives kRefDefault + 1.
    if (ref < kRefMin || ref > kRefMax)
        ref = kRefDefault;
    m_refEdit->setText(QString::number(ref + delta));
}

void BicCalibrationWindow::copyRef()
{
    const int ref = textToInt(m_ref->text());
    // The label may hold something other than a REF, for instance while a reply is awaited; the
    // default is copied then.
    m_refEdit->setText(ref < kRefMin || ref > kRefMax ? QString::number(kRefDefault) : m_ref->text());
}

void BicCalibrationWindow::showCellPage()
{
    if (!m_bms)
        return;
    m_bms->tabs()->setCurrentIndex(BmsDebugWindow::kMonitorPage);
    auto* reading = m_bms->findChild<QCheckBox*>(QStringLiteral("读取单体信息选择框"));
    // The page stays switched even if reading cannot be turned on at the moment.
    if (!reading || !reading->isEnabled())
        return;
    // click() toggles the box, so it is used only when the box is off; otherwise it would stop a
    // reading in progress.
    if (!reading->isChecked())
        reading->click();   // shows the planned BIC and enables "<" and ">"
}

void BicCalibrationWindow::decode(const CanMessage& msg)
{
    // Only the asked BIC's answers: a late one of another BIC must not become the REF that
    // "复制" and "保存" then write.
    if (m_askedBic < 0 || msg.canId.size() != 8 || msg.canId.right(2).toUpper() != toHex2(m_askedBic))
        return;
    // For BIC 5 a read is answered by 09A12D05, with REF in the first four hex digits: "09C4"
    // shows 2500. A write is answered by 09A12F05 and counts as done only if the first byte is AA;
    // with any other byte the label stays as it was.
    if (msg.canId.startsWith(u"09A12D"))
        m_ref->setValue(QString::number(wordField(msg.word1, 1, 4)));
    else if (msg.canId.startsWith(u"09A12F") && msg.word1.left(2).toUpper() == u"AA")
        m_ref->setDone();
}

} // namespace bms
