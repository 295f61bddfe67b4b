/*
 * Builds a master and a slave group of parameter rows from constexpr tables, which pair a value
 * with the words that read and write it. The base class and its tables do the work on the rows;
 * the code here arranges them and wires two copy buttons. One puts the device number into the
 * master's user number box, the other copies that box into the slave's.
 */
#include "nrf24window.h"

#include "link.h"
#include "namedwidgets.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace bms {

namespace {

using V = RowWire::Value;
using S = RowWire::Show;
using I = RowSpec::Input;

constexpr EchoIds kIds{0x09A2000E, 0x09A2000F};
constexpr InputRule kUser = InputRule::signedRange(100000000, 999999999);
constexpr InputRule kGroup = InputRule::signedRange(0, 255);
constexpr InputRule kChannel = InputRule::signedRange(0, 125);
constexpr InputRule kCanId = InputRule::hexExact(8, 0, 0x1FFFFFFF);   // a 29-bit identifier, typed in full

// The buttons read "读取" and "保存"; rows the master and the slave share carry their group's name.
constexpr RowSpec nrf(RowSpec s, quint32 read, quint32 write, int group, int address, V value, S show)
{
    s.readCaption = "读取";
    s.saveCaption = "保存";
    // echoRow's result replaces s, so the flag below is set afterwards; set before the call, it
    // could be lost.
    s = echoRow(s, kIds, read, write, group, address, value, show);
    s.wire.echoShowsValue = group == 1 || group == 3;   // firmware, whatever the flag
    return s;
}
// A read word has the group in its first byte and the address in its last: 00000010 is group 0,
// address 10 hex. Write words begin with 8 in the one-byte rows and with B in the user number and
// CAN ID rows. The constructor splits this table after the fourth row and takes row 1 as the user
// number, so the order matters.
constexpr RowSpec kMaster[] = {
    nrf({.key = "无线主机设置_固件版本", .chinese = "固件版本", .english = "Master firmware version", .input = I::None}, 0x01000000, 0, 1, 0x00, V::Word32, S::Unsigned),
    nrf({.key = "无线主机设置_用户号", .chinese = "用户号", .english = "Master user number", .rule = kUser}, 0x00000000, 0xB0000000, 0, 0x00, V::Word32, S::Unsigned),
    nrf({.key = "无线主机设置_组号", .chinese = "组号", .english = "Master group number", .rule = kGroup}, 0x00000004, 0x80000004, 0, 0x04, V::Byte, S::Unsigned),
    nrf({.key = "无线主机设置_频点", .chinese = "频点", .english = "Master channel", .rule = kChannel}, 0x00000005, 0x80000005, 0, 0x05, V::Byte, S::Unsigned),
    nrf({.key = "开始CANID", .english = "Start CAN ID", .unit = "0x", .rule = kCanId, .inputPrefix = "0x"}, 0x00000010, 0xB0000010, 0, 0x10, V::HexText, S::Raw),
    nrf({.key = "结束CANID", .english = "End CAN ID", .unit = "0x", .rule = kCanId, .inputPrefix = "0x"}, 0x00000014, 0xB0000014, 0, 0x14, V::HexText, S::Raw),
};
// Groups 2 and 3 stand for the slave as 0 and 1 do for the master. The addresses repeat the
// master's, so the group is what keeps the two apart.
constexpr RowSpec kSlave[] = {
    nrf({.key = "无线从机设置_固件版本", .chinese = "固件版本", .english = "Slave firmware version", .input = I::None}, 0x03000000, 0, 3, 0x00, V::Word32, S::Unsigned),
    nrf({.key = "无线从机设置_用户号", .chinese = "用户号", .english = "Slave user number", .rule = kUser}, 0x02000000, 0xB2000000, 2, 0x00, V::Word32, S::Unsigned),
    nrf({.key = "无线从机设置_组号", .chinese = "组号", .english = "Slave group number", .rule = kGroup}, 0x02000004, 0x82000004, 2, 0x04, V::Byte, S::Unsigned),
    nrf({.key = "无线从机设置_频点", .chinese = "频点", .english = "Slave channel", .rule = kChannel}, 0x02000005, 0x82000005, 2, 0x05, V::Byte, S::Unsigned),
};

} // namespace

Nrf24Window::Nrf24Window(AppContext& context) : TableWindow(context, WindowKind::Nrf24, kRoute, "设置24L01无线通信")
{
    setObjectName(QStringLiteral("nrf24Window"));
    resize(654, 498);
    auto* l = new QVBoxLayout(this);

    QGroupBox* master = namedGroup(QStringLiteral("无线主机设置分组框"), QStringLiteral("无线主机设置"), this);
    auto* mg = new QGridLayout(master);
    ParameterTable* m = addTable(std::span<const RowSpec>(kMaster).first(4), master, mg);
    mg->addWidget(namedLabel(QStringLiteral("CANID转发范围标签"), QStringLiteral("CANID转发范围"), master), 4, 1);
    addTable(std::span<const RowSpec>(kMaster).subspan(4), master, mg, 5);
    mg->addWidget(namedLabel(QStringLiteral("请阅读多主机注意事项标签"), QStringLiteral("请阅读多主机注意事项"), master), 7, 1);
    QPushButton* copySystem = namedButton(QStringLiteral("复制系统主机编号按钮"), QStringLiteral("复制系统主机编号"), ActionClass::Read, master);
    mg->addWidget(copySystem, 7, 4);
    l->addWidget(master);

    QGroupBox* slave = namedGroup(QStringLiteral("无线从机设置分组框"), QStringLiteral("无线从机设置"), this);
    auto* sg = new QGridLayout(slave);
    ParameterTable* s = addTable(kSlave, slave, sg);
    QPushButton* copyMaster = namedButton(QStringLiteral("复制无线主机编号按钮"), QStringLiteral("复制无线主机编号"), ActionClass::Read, slave);
    sg->addWidget(copyMaster, s->size(), 4);
    l->addWidget(slave);

    for (const char* footer : {"用户号范围：000 000 000 至 999 999 999", "组号范围：0 至 255", "频点范围：0 至 125"})
        l->addWidget(new QLabel(QString::fromUtf8(footer), this));
    l->addStretch(1);

    // The form's 654 x 498: a caption column for these short captions (not the parameter
    // pages' wide one), the same in both groups so that their columns line up; buttons as wide
    // as their texts, rows close together.
    for (QGridLayout* grid : {mg, sg}) {
        grid->setColumnMinimumWidth(1, 130);
        grid->setColumnMinimumWidth(2, 24);
        grid->setVerticalSpacing(2);
        grid->setContentsMargins(6, 4, 6, 4);
    }
    l->setSpacing(2);
    fitButtonsToText(this);

    // Index 1 is the user number in both tables; with another order the copies would land in a
    // different box.
    QLineEdit* masterUser = m->row(1).edit;
    QLineEdit* slaveUser = s->row(1).edit;
    // The device number is fetched at the click, not when the window is built, and this handler
    // only fills the box.
    connect(copySystem, &QPushButton::clicked, this, [this, masterUser] { masterUser->setText(link().deviceNumber()); });
    // Copies the text as it stands in the master's box, which need not be what the module has
    // stored.
    connect(copyMaster, &QPushButton::clicked, this, [masterUser, slaveUser] { slaveUser->setText(masterUser->text()); });
}

} // namespace bms
