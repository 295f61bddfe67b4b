#include "appendinfopage.h"

#include "namedwidgets.h"

#include "bmsdebugwindow.h"
#include "bmslivetext.h"
#include "registercommand.h"
#include "codec.h"
#include "valuelabel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bms {

namespace {
// Fills both data words of the requests that carry no arguments.
const QString kFiller = QStringLiteral("FFFFFFFF");

QLabel* title(const char* name, const char* text, QWidget* parent)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    if (*name)
        l->setObjectName(QString::fromUtf8(name));
    return l;
}
QPushButton* button(const char* name, const QString& text, QWidget* parent)
{
    // every button of this page only asks
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromUtf8(name));
    setActionClass(b, ActionClass::Read);
    return b;
}
ValueLabel* value(const char* name, QWidget* parent)
{
    auto* v = new ValueLabel(QString::fromUtf8(name), parent);
    v->setMinimumWidth(150);
    // One height for every value, whether or not a button shares its row.
    v->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return v;
}
} // namespace

AppendInfoPage::AppendInfoPage(BmsDebugWindow& window, QWidget* parent) : QWidget(parent), m_window(window)
{
    auto* layout = new QHBoxLayout(this);

    auto* g1 = new QGroupBox(QStringLiteral("1#"), this);
    g1->setObjectName(QStringLiteral("附加信息1分组框"));
    auto* l1 = new QGridLayout(g1);
    m_version = value("BMC固件版本值标签", g1);
    l1->addWidget(title("BMC固件版本标题", "BMC固件版本", g1), 0, 0);
    l1->addWidget(m_version, 0, 1);
    auto* readVersion = button("读BMC主机版本按钮", QStringLiteral("读取"), g1);
    l1->addWidget(readVersion, 0, 2);

    m_maxCellPos = value("最高单体电压位置值标签", g1);
    m_minCellPos = value("最低单体电压位置值标签", g1);
    m_maxTempPos = value("最高温度点位置值标签", g1);
    m_minTempPos = value("最低温度点位置值标签", g1);
    l1->addWidget(title("最高单体电压位置标题标签", "最高单体电压位置", g1), 1, 0);
    l1->addWidget(m_maxCellPos, 1, 1);
    l1->addWidget(title("最低单体电压位置标题标签", "最低单体电压位置", g1), 2, 0);
    l1->addWidget(m_minCellPos, 2, 1);
    l1->addWidget(title("最高温度点位置标题标签", "最高温度点位置", g1), 3, 0);
    l1->addWidget(m_maxTempPos, 3, 1);
    l1->addWidget(title("最低温度点位置标题标签", "最低温度点位置", g1), 4, 0);
    l1->addWidget(m_minTempPos, 4, 1);
    auto* readPositions = button("读极值位置按钮", QString(), g1);
    readPositions->setFixedWidth(28);
    l1->addWidget(readPositions, 1, 2, 4, 1);

    m_maxTempBoard = value("最高温度的BIC电路板值标签", g1);
    m_minTempBoard = value("最低温度的BIC电路板值标签", g1);
    l1->addWidget(title("最高温度的BIC电路板标题标签", "最高温度的BIC电路板", g1), 5, 0);
    l1->addWidget(m_maxTempBoard, 5, 1);
    l1->addWidget(title("最低温度的BIC电路板标题标签", "最低温度的BIC电路板", g1), 6, 0);
    l1->addWidget(m_minTempBoard, 6, 1);
    auto* readBoards = button("读极值BIC按钮", QString(), g1);
    readBoards->setFixedWidth(28);
    l1->addWidget(readBoards, 5, 2, 2, 1);
    l1->setRowStretch(7, 1);

    auto* g2 = new QGroupBox(QStringLiteral("2#"), this);
    g2->setObjectName(QStringLiteral("附加信息2分组框"));
    auto* l2 = new QGridLayout(g2);
    m_remaining = value("剩余电量值标签", g2);
    l2->addWidget(title("剩余电量标记标签", "剩余电量", g2), 0, 0);
    l2->addWidget(m_remaining, 0, 1);
    l2->addWidget(title("", "kWh", g2), 0, 2);
    auto* readRemaining = button("读剩余KWH按钮", QStringLiteral("读取"), g2);
    l2->addWidget(readRemaining, 0, 3);
    m_chargeCap = value("充电剩余容量值标签", g2);
    m_dischargeCap = value("放电剩余容量值标签", g2);
    l2->addWidget(title("", "Charge Cap", g2), 1, 0);
    l2->addWidget(m_chargeCap, 1, 1);
    l2->addWidget(title("", "kWh", g2), 1, 2);
    l2->addWidget(title("", "DisCharge Cap", g2), 2, 0);
    l2->addWidget(m_dischargeCap, 2, 1);
    l2->addWidget(title("", "kWh", g2), 2, 2);
    l2->setRowStretch(3, 1);

    layout->addWidget(g1);
    layout->addWidget(g2);
    layout->addStretch(1);

    connect(readVersion, &QPushButton::clicked, this, &AppendInfoPage::readFirmwareVersion);
    connect(readPositions, &QPushButton::clicked, this, &AppendInfoPage::readExtremePositions);
    connect(readBoards, &QPushButton::clicked, this, &AppendInfoPage::readExtremeBoards);
    connect(readRemaining, &QPushButton::clicked, this, &AppendInfoPage::readRemainingEnergy);

    BmsReplyDecoder& d = window.decoder();
    d.addHandler(bmsrow::Capacities, [this](const CanMessage& m) {
        m_chargeCap->setValue(formatMeasured(hexToFloat(m.word1), 3));
        m_dischargeCap->setValue(formatMeasured(hexToFloat(m.word2), 3));
    });
    // the firmware is the installation's identity too
    const auto showFirmware = [this](const QString& version) {
        m_version->setValue(version);
        m_window.context().link().values().updateIdentity([&version](InstallationIdentity& id) { id.firmware = version; });
    };
    d.addHandler(bmsrow::FirmwareRegister, [showFirmware](const CanMessage& m) { showFirmware(QString::number(hexToUint(m.word2))); });
    d.addHandler(bmsrow::FirmwareLegacy, [showFirmware](const CanMessage& m) { showFirmware(QString::number(hexToUint(m.word1))); });
    d.addHandler(bmsrow::RemainingEnergy,
                 [this](const CanMessage& m) { m_remaining->setValue(formatMeasured(hexToFloat(m.word1), 3)); });
    d.addHandler(bmsrow::ExtremePositions, [this](const CanMessage& m) {
        m_maxCellPos->setValue(positionText(wordField(m.word1, 1, 2), wordField(m.word1, 3, 2), false));
        m_minCellPos->setValue(positionText(wordField(m.word1, 5, 2), wordField(m.word1, 7, 2), false));
        m_maxTempPos->setValue(positionText(wordField(m.word2, 1, 2), wordField(m.word2, 3, 2), true));
        m_minTempPos->setValue(positionText(wordField(m.word2, 5, 2), wordField(m.word2, 7, 2), true));
    });
    d.addHandler(bmsrow::ExtremeBoards, [this](const CanMessage& m) {
        m_maxTempBoard->setValue(QString::number(wordField(m.word1, 1, 2)) + QLatin1StringView("#BIC"));
        m_minTempBoard->setValue(QString::number(wordField(m.word1, 3, 2)) + QLatin1StringView("#BIC"));
    });
}

// Takes back a figure that no longer holds, without asking the BMS for a new one.
void AppendInfoPage::resetRemainingEnergy() { m_remaining->setStar(); }

void AppendInfoPage::readFirmwareVersion()
{
    // The waiting state comes before the request, here and in the other read methods; set
    // afterwards, it could cover a reply that had already arrived.
    m_version->setWait();
    // The protocol decides the request and with it the layout of the reply, which is why the
    // version has two handlers.
    if (m_window.state().legacyProtocol)
        m_window.sendRequest(QStringLiteral("09A00012"), kFiller, kFiller);
    else
        m_window.sendRequest(QStringLiteral("09A0000F"), buildRegisterCommand(false, 4, 7, 4),
                             QStringLiteral("00000000"));
}

void AppendInfoPage::readExtremePositions()
{
    // All four labels wait together because one reply fills them all.
    for (ValueLabel* v : {m_maxCellPos, m_minCellPos, m_maxTempPos, m_minTempPos})
        v->setWait();
    m_window.sendRequest(QStringLiteral("09A00042"), kFiller, kFiller);
}

void AppendInfoPage::readExtremeBoards()
{
    m_maxTempBoard->setWait();
    m_minTempBoard->setWait();
    m_window.sendRequest(QStringLiteral("09A00044"), kFiller, kFiller);
}

void AppendInfoPage::readRemainingEnergy()
{
    // The capacities are left alone, as this request does not ask for them and they arrive in a
    // row of their own.
    m_remaining->setWait();
    m_window.sendRequest(QStringLiteral("09A00020"), kFiller, kFiller);
}

} // namespace bms
