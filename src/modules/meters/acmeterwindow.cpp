#include "acmeterwindow.h"

#include "checkedinput.h"
#include "codec.h"
#include "namedwidgets.h"
#include "parameterrow.h"
#include "registercommand.h"
#include "valuelabel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace bms {

namespace {

using V = RowWire::Value;
using S = RowWire::Show;
using I = RowSpec::Input;

// The settings answer with the request's first word; the group digit is read masked.
constexpr EchoIds kSettingIds{AcMeterWindow::kSettings, AcMeterWindow::kSettingsReply, false};

constexpr InputRule kRatio = InputRule::decimalAbove(0, 3.4e38);
constexpr RowSpec kBasic[] = {
    echoRow({.key = "固件版本", .english = "Firmware version", .input = I::None}, kSettingIds, 0x01000000, 0, 1, 0x00, V::Word32, S::Unsigned),
    echoRow({.key = "模块ID", .english = "Module ID", .rule = InputRule::signedRange(0, 14)}, kSettingIds, 0x02000000, 0x82000000, 2, 0x00, V::Byte, S::Unsigned),
    echoRow({.key = "通信周期", .english = "Report period", .unit = "mS", .rule = InputRule::signedRange(100, 10000)}, kSettingIds, 0x02000004, 0x92000004, 2, 0x04,
            V::Word16, S::Unsigned),
    echoRow({.key = "电压互感器倍率", .english = "Voltage transformer ratio", .rule = kRatio}, kSettingIds, 0x02000006, 0xB2000006, 2, 0x06, V::Float, S::FloatText),
    echoRow({.key = "电流互感器倍率", .english = "Current transformer ratio", .rule = kRatio}, kSettingIds, 0x0200000A, 0xB200000A, 2, 0x0A, V::Float, S::FloatText),
};
constexpr const char* kInitialBasic[] = {nullptr, "0", "600", "1", "1"};
constexpr const char* kBauds = "600|1200|2400|4800|9600|19200";
constexpr RowSpec kBaud[] = {
    echoRow({.key = "通信波特率", .english = "Meter baud rate", .input = I::Combo, .items = kBauds, .labels = kBauds, .otherLabel = "未设定"}, kSettingIds, 0x02000014,
            0x82000014, 2, 0x14, V::Byte, S::Named),
};

// offset is the byte offset of a 4-byte value, and offset / 4 is its slot in m_readings: 0x28
// gives slot 10, the last of the 11.
struct Reading { const char* caption; int offset; };
// Groups of readings with the item that asks for them; the Read button stands on the last row.
struct ReadingGroup { int item; std::initializer_list<Reading> rows; };
// Together the rows cover the offsets 0x00 to 0x28 in steps of 4, each once, so no slot of
// m_readings stays null; onReport uses the slots without a null check. The order here is the order
// on screen, which is why item 0x03 stands before 0x02.
const ReadingGroup kGroups[] = {
    {0x00, {{"A相有功功率", 0x04}, {"B相有功功率", 0x08}, {"C相有功功率", 0x0C}, {"总有功功率", 0x00}}},
    {0x01, {{"A相电压", 0x10}, {"B相电压", 0x14}, {"C相电压", 0x18}}},
    {0x03, {{"频率", 0x28}}},
    {0x02, {{"A相电流", 0x1C}, {"B相电流", 0x20}, {"C相电流", 0x24}}},
};
constexpr const char* kEnergies[] = {"正向有功总电能", "反向有功总电能", "组合有功总电能"};
// requestItem takes any item from this value up for an energy, so the items in kGroups must stay
// below it.
constexpr int kEnergyItem = 0x14;   // 14, 15, 16
// Each register holds four item numbers of one byte each. The window edits the first register
// only; the other four are shown as raw words.
constexpr quint32 kReportList[] = {0x16, 0x1A, 0x1E, 0x22, 0x26};

// The readings' and settings' English names: the window shows its Chinese captions in both languages.
constexpr ValueName kValueNames[] = {
    {"A相有功功率值标签", "Phase A active power"},
    {"B相有功功率值标签", "Phase B active power"},
    {"C相有功功率值标签", "Phase C active power"},
    {"总有功功率值标签", "Total active power"},
    {"A相电压值标签", "Phase A voltage"},
    {"B相电压值标签", "Phase B voltage"},
    {"C相电压值标签", "Phase C voltage"},
    {"频率值标签", "Frequency"},
    {"A相电流值标签", "Phase A current"},
    {"B相电流值标签", "Phase B current"},
    {"C相电流值标签", "Phase C current"},
    {"零线电流值标签", "Neutral current"},
    {"正向有功总电能值标签", "Forward active energy"},
    {"反向有功总电能值标签", "Reverse active energy"},
    {"组合有功总电能值标签", "Combined active energy"},
    {"优先报告信息项值标签", "Priority report item"},
    {"主动上报信息值标签", "Active report items"},
    {"上报列表1值标签", "Report list 1"},
    {"上报列表2值标签", "Report list 2"},
    {"上报列表3值标签", "Report list 3"},
    {"上报列表4值标签", "Report list 4"},
};

constexpr Caption kCaptions[] = {{"", "交流电能表信息", "交流电能表信息"}};

} // namespace

AcMeterWindow::AcMeterWindow(AppContext& context) : ModuleWindow(context, WindowKind::AcMeter, kRoute)
{
    setObjectName(QStringLiteral("acMeterWindow"));
    auto* l = new QVBoxLayout(this);
    auto* tabs = named(new QTabWidget(this), QStringLiteral("电表选择夹"));
    tabs->addTab(buildMeter0(), QStringLiteral("电表0"));
    for (int m = 1; m <= 2; ++m) {
        auto* page = named(new QWidget, QStringLiteral("电表%1页").arg(m));
        auto* pl = new QVBoxLayout(page);
        pl->addWidget(new QLabel(QStringLiteral("0x09A2103%1").arg(m), page));
        pl->addStretch(1);
        tabs->addTab(page, QStringLiteral("电表%1").arg(m));
    }
    tabs->addTab(buildSettings(), QStringLiteral("设置"));
    l->addWidget(tabs);
    nameValues(this, kValueNames);
}

QWidget* AcMeterWindow::buildMeter0()
{
    auto* page = named(new QWidget, QStringLiteral("电表0页"));
    auto* l = new QVBoxLayout(page);
    l->addWidget(new QLabel(QStringLiteral("0x09A21030"), page));
    auto* g = new QGridLayout;
    int line = 0;
    const auto display = [&](const char* caption) {
        const QString c = QString::fromUtf8(caption);
        g->addWidget(namedLabel(c + QStringLiteral("标记标签"), c, page), line, 0);
        ValueLabel* d = fixedDisplay(c + QStringLiteral("值标签"), page, 120);
        g->addWidget(d, line, 1);
        return d;
    };
    const auto readButton = [&](const char* caption, int item) {
        QPushButton* b = namedButton(QStringLiteral("读") + QString::fromUtf8(caption) + QStringLiteral("按钮"),
                                     QStringLiteral("Read"), ActionClass::Read, page);
        g->addWidget(b, line, 3);
        connect(b, &QPushButton::clicked, this, [this, item] { requestItem(item); });
    };
    for (const ReadingGroup& group : kGroups) {
        const Reading* last = nullptr;
        for (const Reading& r : group.rows) {
            m_readings[size_t(r.offset / 4)] = display(r.caption);
            last = &r;
            if (&r != group.rows.end() - 1)
                ++line;
        }
        readButton(last->caption, group.item);
        ++line;
    }
    display("零线电流");   // no item serves it
    ++line;
    for (int e = 0; e < 3; ++e) {
        m_energies[size_t(e)] = display(kEnergies[e]);
        g->addWidget(new QLabel(QStringLiteral("kWh"), page), line, 2);
        readButton(kEnergies[e], kEnergyItem + e);
        ++line;
    }
    g->setColumnStretch(4, 1);
    l->addLayout(g);
    l->addWidget(new QLabel(QStringLiteral("当颜色闪烁，说明对应的数据正在刷新"), page));
    l->addStretch(1);
    return page;
}

QWidget* AcMeterWindow::buildSettings()
{
    auto* page = named(new QWidget, QStringLiteral("设置页"));
    auto* l = new QVBoxLayout(page);

    QGroupBox* basic = namedGroup(QStringLiteral("基础设置分组框"), QStringLiteral("基础设置"), page);
    auto* bg = new QGridLayout(basic);
    m_basic = new ParameterTable(context(), kBasic, this);
    m_basic->build(basic, bg);
    for (int i = 0; i < m_basic->size(); ++i)
        if (kInitialBasic[i])
            m_basic->row(i).edit->setText(QString::fromLatin1(kInitialBasic[i]));
    // The priority item: used only while "开启" is checked; unchecked, Save sends "none" (FF).
    const int pr = m_basic->size();
    bg->addWidget(namedLabel(QStringLiteral("优先报告信息项标记标签"), QStringLiteral("优先报告信息项"), basic), pr, 1);
    m_priorityDisplay = fixedDisplay(QStringLiteral("优先报告信息项值标签"), basic);
    bg->addWidget(m_priorityDisplay, pr, 3);
    m_priority = namedEdit(QStringLiteral("优先报告信息项设定编辑框"), QStringLiteral("0"), basic, 120);
    bg->addWidget(m_priority, pr, 4);
    QPushButton* readPriority = namedButton(QStringLiteral("读优先报告信息项按钮"), QStringLiteral("Read"), ActionClass::Read, basic);
    QPushButton* savePriority = namedButton(QStringLiteral("保存优先报告信息项按钮"), QStringLiteral("Save"), ActionClass::Setting, basic);
    setSentBy(m_priority, savePriority->objectName());
    bg->addWidget(readPriority, pr, 5);
    bg->addWidget(savePriority, pr, 6);
    m_priorityOn = named(new QCheckBox(QStringLiteral("开启"), basic), QStringLiteral("开启选择框"));
    bg->addWidget(m_priorityOn, pr, 7);
    setSentBy(m_priorityOn, savePriority->objectName());
    bg->setColumnStretch(8, 1);
    // Starts unchecked: the meter reports in its own order until a priority is chosen.
    m_priority->setEnabled(false);
    connect(m_priorityOn, &QCheckBox::toggled, m_priority, &QLineEdit::setEnabled);
    connect(readPriority, &QPushButton::clicked, this, &AcMeterWindow::readPriority);
    connect(savePriority, &QPushButton::clicked, this, &AcMeterWindow::savePriority);
    l->addWidget(basic);

    QGroupBox* dlt = namedGroup(QStringLiteral("DLT645-2007分组框"), QStringLiteral("DLT645-2007"), page);
    auto* dg = new QGridLayout(dlt);
    m_baud = new ParameterTable(context(), kBaud, this);
    m_baud->build(dlt, dg);
    dg->addWidget(namedLabel(QStringLiteral("目标电表号标记标签"), QStringLiteral("目标电表号"), dlt), 1, 1);
    dg->addWidget(namedButton(QStringLiteral("使用通配地址按钮"), QStringLiteral("使用通配地址"), ActionClass::Read, dlt), 1, 4);   // no action
    dg->setColumnStretch(8, 1);
    l->addWidget(dlt);

    QGroupBox* report = namedGroup(QStringLiteral("主动上报信息分组框"), QStringLiteral("主动上报信息"), page);
    auto* rg = new QGridLayout(report);
    const char* const written[] = {"有功功率", "电压", "电流", "频率"};
    for (int i = 0; i < 4; ++i) {
        m_reportItems[size_t(i)] = named(new QCheckBox(QString::fromUtf8(written[i]), report),
                                         QString::fromUtf8(written[i]) + QStringLiteral("选择框"));
        rg->addWidget(m_reportItems[size_t(i)], 0, i);
    }
    const char* const unused[] = {"零线电流", "相角", "功率因数", "无功功率", "视在功率"};   // no operation reads them
    for (int i = 0; i < 5; ++i)
        rg->addWidget(named(new QCheckBox(QString::fromUtf8(unused[i]), report), QString::fromUtf8(unused[i]) + QStringLiteral("选择框")),
                      1, i);
    for (int i = 0; i < 4; ++i) {
        m_readBack[size_t(i)] = named(new QCheckBox(QString::number(i), report), QStringLiteral("读回%1选择框").arg(i));
        m_readBack[size_t(i)]->setEnabled(false);   // shows what the module holds
        rg->addWidget(m_readBack[size_t(i)], 2, i);
    }
    m_reportStatus = fixedDisplay(QStringLiteral("主动上报信息值标签"), report);
    rg->addWidget(m_reportStatus, 3, 0);
    QPushButton* readList = namedButton(QStringLiteral("读主动上报信息按钮"), QStringLiteral("Read"), ActionClass::Read, report);
    QPushButton* saveList = namedButton(QStringLiteral("保存主动上报信息按钮"), QStringLiteral("Save"), ActionClass::Setting, report);
    for (QCheckBox* item : m_reportItems)
        setSentBy(item, saveList->objectName());
    rg->addWidget(readList, 3, 1);
    rg->addWidget(saveList, 3, 2);
    for (int i = 0; i < 4; ++i) {
        m_listStatus[size_t(i)] = fixedDisplay(QStringLiteral("上报列表%1值标签").arg(i + 1), report);
        rg->addWidget(m_listStatus[size_t(i)], 4, i);
    }
    rg->setColumnStretch(5, 1);
    connect(readList, &QPushButton::clicked, this, &AcMeterWindow::readReportList);
    connect(saveList, &QPushButton::clicked, this, &AcMeterWindow::saveReportList);
    l->addWidget(report);
    l->addStretch(1);
    return page;
}

std::span<const Caption> AcMeterWindow::captionTable() const { return kCaptions; }

// The item goes out as the first byte of the second word, so 0x14 is sent as 14000000. An item
// above 0x16 would index past m_energies, and one below 0x14 that is in no group marks no display
// but is still sent.
void AcMeterWindow::requestItem(int item)
{
    if (item >= kEnergyItem) {
        m_energies[size_t(item - kEnergyItem)]->setWait();
    } else {
        for (const ReadingGroup& group : kGroups)
            if (group.item == item)
                for (const Reading& r : group.rows)
                    m_readings[size_t(r.offset / 4)]->setWait();
    }
    sendCan(wordText(kItemRequest), QStringLiteral("80000000"), toHex2(item) + QStringLiteral("000000"));
}

void AcMeterWindow::readPriority()
{
    m_priorityDisplay->setWait();
    sendCan(wordText(kSettings), QStringLiteral("02000015"), QStringLiteral("00000000"));
}

// The number is checked before the display changes, so a bad entry leaves the last shown value in
// place. Item 12 goes out as hex 0C in the first byte, with the rest of the word zero.
void AcMeterWindow::savePriority()
{
    QString value = QStringLiteral("FF");
    if (m_priorityOn->isChecked()) {
        const Checked<qint64> item = checkedSigned(m_priority->text(), 0, 19);
        if (!item) {
            raiseError();
            return;
        }
        value = toHex2(int(item.value));
    }
    m_priorityDisplay->setWait();
    sendCan(wordText(kSettings), QStringLiteral("82000015"), value + QStringLiteral("000000"));
}

// Sends five separate reads. The reply for the first register ends the wait and sets the read-back
// boxes; the other replies each fill their own display, which carries a star until then.
void AcMeterWindow::readReportList()
{
    m_reportStatus->setWait();
    for (ValueLabel* s : m_listStatus)
        s->setStar();
    for (quint32 a : kReportList)
        sendCan(wordText(kSettings), wordText(0x02000000 | a), QStringLiteral("00000000"));
}

void AcMeterWindow::saveReportList()
{
    m_reportStatus->setWait();
    for (ValueLabel* s : m_listStatus)
        s->setStar();
    // An item keeps its own byte, and an unticked one leaves FF there: with voltage and frequency
    // ticked the word is FF01FF03.
    QString first;
    for (int i = 0; i < 4; ++i)
        first += m_reportItems[size_t(i)]->isChecked() ? toHex2(i) : QStringLiteral("FF");
    sendCan(wordText(kSettings), wordText(0xB2000000 | kReportList[0]), first);
    // The remaining registers are filled with FF, so that no item from an earlier, longer list
    // stays behind.
    for (size_t i = 1; i < std::size(kReportList); ++i)
        sendCan(wordText(kSettings), wordText(0xB2000000 | kReportList[i]), QStringLiteral("FFFFFFFF"));
}

// Any kind other than the four plain readings and the multiplier is taken as an energy counter,
// and its index must be 0 to 2. The one multiplier serves all three energies, so it may come
// before or after their counters.
void AcMeterWindow::onReport(const AcMeterReport& r)
{
    using K = AcMeterReport::Kind;
    if (r.kind == K::Power || r.kind == K::Voltage || r.kind == K::Current || r.kind == K::Frequency) {
        m_readings[size_t(r.offset / 4)]->setFreshValue(r.text());
        return;
    }
    // A multiplier completes every energy that already holds a fresh counter.
    if (r.kind == K::Multiplier)
        for (auto& parts : m_energyParts)
            parts.put(1, r.value);
    else
        m_energyParts[size_t(r.index)].put(0, r.counter / 100.0);
    // Only an energy with both parts in gives a value: a counter of 12345 with a multiplier of 2
    // becomes 123.45 * 2 = 246.9 kWh.
    for (int e = 0; e < 3; ++e)
        if (const auto parts = m_energyParts[size_t(e)].take())
            m_energies[size_t(e)]->setFreshValue(formatMeasured((*parts)[0] * (*parts)[1], 3));
}

void AcMeterWindow::onSettings(const CanMessage& msg)
{
    m_basic->handle(msg);
    m_baud->handle(msg);
    // The word is cut into group, address and write flag below, which needs exactly eight hex
    // digits.
    if (msg.word1.size() != 8 || !isHexText(msg.word1))
        return;
    const RegisterCommand c = RegisterCommand::fromWord(msg.word1);
    if (c.group != 2)
        return;
    // A write reply only confirms, without showing the new value. In a read reply the first two
    // digits are the item, so 0C000000 shows 12.
    if (c.address == 0x15) {
        if (c.write)
            m_priorityDisplay->setDone();
        else
            m_priorityDisplay->setValue(msg.word2.left(2).toUpper() == u"FF" ? QStringLiteral("None")
                                                                              : QString::number(wordField(msg.word2, 1, 2)));
    } else if (c.address == kReportList[0]) {
        // Read and write replies both end the wait, but only a read sets the boxes. Box i is
        // ticked when byte i equals i, so FF01FF03 ticks boxes 1 and 3; the length test keeps a
        // byte missing from a short word from counting as a match.
        m_reportStatus->setDone();
        if (!c.write)
            for (int i = 0; i < 4; ++i)
                m_readBack[size_t(i)]->setChecked(wordField(msg.word2, 2 * i + 1, 2) == i && msg.word2.size() >= 2 * i + 2);
    } else {
        for (int i = 1; i < 5; ++i)
            if (c.address == kReportList[i] && !c.write)
                m_listStatus[size_t(i - 1)]->setValue(msg.word2);
    }
}

void AcMeterWindow::decode(const CanMessage& msg)
{
    // The literal is kSettingsReply written as text, and the two must change together.
    if (msg.canId == u"09A2103F") {
        onSettings(msg);
        return;
    }
    // meter 0's reports; the other meters' pages show no values
    if (const auto r = parseAcMeterReport(msg); r && r->meter == 0)
        onReport(*r);
}

} // namespace bms
