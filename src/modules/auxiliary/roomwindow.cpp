/*
 * Gathers readings from several devices into one view and sends no requests itself. decode picks
 * messages by identifier, converts their fields and writes them to labels that the constructor
 * made through display. The meter and tank labels sit in arrays whose order must agree with the
 * indices decode works out. Climate texts come from EnvironmentWindow's static functions, so both
 * windows format them alike.
 */
#include "roomwindow.h"

#include "acmeterreport.h"
#include "codec.h"
#include "environmentwindow.h"
#include "namedwidgets.h"
#include "valuelabel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bms {

namespace {
constexpr Caption kCaptions[] = {{"", "Room", "Room"}};

// "25.0℃，60.0%" from a sensor reading's second word.
QString climateText(const QString& word2)
{
    return EnvironmentWindow::temperatureText(word2) + QStringLiteral("℃，") + EnvironmentWindow::humidityText(word2)
           + QStringLiteral("%");
}

// The readings' English names (the window shows its Chinese captions only).
constexpr ValueName kValueNames[] = {
    {"室内1_温度和湿度值标签", "Indoor 1 temperature and humidity"},
    {"地下室1_温度和湿度值值标签", "Basement 1 temperature and humidity"},
    {"电表总有功功率值标签", "Meter total active power"},
    {"电表A相有功功率值标签", "Meter phase A active power"},
    {"电表B相有功功率值标签", "Meter phase B active power"},
    {"电表C相有功功率值标签", "Meter phase C active power"},
    {"水流量值标签", "Water flow"},
    {"回水温度值标签", "Return water temperature"},
    {"出水温度值标签", "Outlet water temperature"},
    {"膨胀水箱水空值标签", "Expansion tank empty"},
    {"膨胀水箱水满值标签", "Expansion tank full"},
    {"饮用水上水箱水空值标签", "Drinking water upper tank empty"},
    {"饮用水上水箱水满值标签", "Drinking water upper tank full"},
    {"饮用水水池水空值标签", "Drinking water pool empty"},
    {"饮用水水池水满值标签", "Drinking water pool full"},
};
} // namespace

RoomWindow::RoomWindow(AppContext& context) : ModuleWindow(context, WindowKind::Room, kRoute)
{
    setObjectName(QStringLiteral("roomWindow"));
    auto* l = new QVBoxLayout(this);
    m_grid = new QGridLayout;
    // display adds to m_grid, so the grid must exist by now; the order of the calls is the order
    // of the lines on screen.
    m_indoor = display("室内1_温度和湿度");
    m_basement = display("地下室1_温度和湿度值");
    // decode relies on this order: the total at 0, then phases A, B and C.
    const char* const meters[] = {"电表总有功功率", "电表A相有功功率", "电表B相有功功率", "电表C相有功功率"};
    for (int i = 0; i < 4; ++i)
        m_meter[size_t(i)] = display(meters[i]);
    m_flow = display("水流量");
    m_return = display("回水温度");
    m_outlet = display("出水温度");
    // The first index is decode's tank number; the second is 0 for the empty state and 1 for the
    // full state.
    const char* const tanks[][2] = {{"膨胀水箱水空", "膨胀水箱水满"}, {"饮用水上水箱水空", "饮用水上水箱水满"},
                                    {"饮用水水池水空", "饮用水水池水满"}};
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 2; ++k)
            m_tanks[size_t(t)][size_t(k)] = display(tanks[t][k]);
    m_grid->setColumnStretch(2, 1);
    l->addLayout(m_grid);
    nameValues(this, kValueNames);
    QPushButton* clearButton = namedButton(QStringLiteral("清除按钮"), QStringLiteral("清除"), ActionClass::Read, this);
    l->addWidget(clearButton, 0, Qt::AlignLeft);
    connect(clearButton, &QPushButton::clicked, this, &RoomWindow::clear);
    l->addStretch(1);
}

ValueLabel* RoomWindow::display(const char* name)
{
    // The suffixes produce the names listed in kValueNames. The basement's name already ends in 值,
    // so its label ends in 值值标签, and its entry there is spelled the same way.
    const QString n = QString::fromUtf8(name);
    m_grid->addWidget(namedLabel(n + QStringLiteral("标记标签"), n, this), m_line, 0);
    ValueLabel* v = fixedDisplay(n + QStringLiteral("值标签"), this, 160);
    m_grid->addWidget(v, m_line++, 1);
    return v;
}

std::span<const Caption> RoomWindow::captionTable() const { return kCaptions; }

void RoomWindow::clear()
{
    // the meter keeps its values
    for (ValueLabel* v : {m_indoor, m_basement, m_flow, m_return, m_outlet})
        v->setStar();
    for (auto& tank : m_tanks)
        for (ValueLabel* v : tank)
            v->setStar();
}

void RoomWindow::decode(const CanMessage& msg)
{
    const QString& id = msg.canId;
    // Only these identifiers: everything else (the BMS's flood) costs one comparison.
    if (id.size() != 8 || !id.startsWith(u"09A2"))
        return;
    if (id == u"09A21030") {
        // Report index 3 is the total and goes to label 0; the phases 0, 1 and 2 go to labels 1, 2
        // and 3. Reports of another kind change nothing.
        if (const auto r = parseAcMeterReport(msg); r && r->kind == AcMeterReport::Kind::Power)
            m_meter[size_t(r->index == 3 ? 0 : r->index + 1)]->setFreshValue(r->text());
        return;
    }
    if (id == u"09A20015") {
        const QString& w1 = msg.word1;
        // This is the test for a reading that EnvironmentWindow::decodeMore makes too; a change to
        // the format concerns both.
        if (w1.size() != 8 || !isHexText(w1) || w1.at(1) != u'0' || (hexToUint(w1.left(1)) & 8))
            return;
        // Sensor 0 is the basement and sensor 2 the indoor room; other sensors are ignored here.
        const qint64 a = wordField(w1, 3, 6);
        if (a == 0)
            m_basement->setFreshValue(climateText(msg.word2));
        else if (a == 2)
            m_indoor->setFreshValue(climateText(msg.word2));
        return;
    }
    if (id == u"09A210E3") {
        // Flow comes in thousandths, so 1250 gives 1.250; the temperatures are signed hundredths,
        // so 2534 gives 25.34.
        m_flow->setFreshValue(formatFixed(double(wordField(msg.word1, 1, 4)) / 1000.0, 3) + QStringLiteral("升/秒"));
        m_return->setFreshValue(formatFixed(textToNumber(signedWordText(msg.word1.mid(4, 4))) / 100.0, 2) + QStringLiteral("℃，"));
        m_outlet->setFreshValue(formatFixed(textToNumber(signedWordText(msg.word2.left(4))) / 100.0, 2) + QStringLiteral("℃，"));
        return;
    }
    // The identifiers do not follow the tank order: E2 is the expansion tank, E0 the upper tank
    // and E1 the pool.
    const int tank = id == u"09A210E2" ? 0 : id == u"09A210E0" ? 1 : id == u"09A210E1" ? 2 : -1;
    if (tank < 0)
        return;
    const qint64 b = wordField(msg.word1, 1, 2);
    const bool bit1 = bitIsSet(b, 1), bit2 = bitIsSet(b, 2);
    // the drinking-water tanks report with the opposite sense to the expansion tank
    const bool expansion = tank == 0;
    // Comparing with expansion flips the sense of a bit. A set bit1 means enough water in the
    // expansion tank but a shortage in the other two, and a set bit2 means full in the first and
    // not full in the others.
    m_tanks[size_t(tank)][0]->setFreshValue((bit1 == expansion) ? QStringLiteral("不缺水") : QStringLiteral("缺水"));
    m_tanks[size_t(tank)][1]->setFreshValue((bit2 == expansion) ? QStringLiteral("已满") : QStringLiteral("未满"));
}

} // namespace bms
