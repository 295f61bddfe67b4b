/*
 * Lays out the settings page of the protocol converter: a parameter table, a note on the serial
 * format and an explanation. The rows describe what is sent and shown, and the table made by
 * addTable works from them, so the class has no decoding of its own. In both baud rate rows the
 * labels begin with the combo's items in the same order; the lists must stay aligned, or a chosen
 * rate could be shown as another.
 */
#include "parallellinkwindow.h"

#include "namedwidgets.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace bms {

namespace {

using V = RowWire::Value;
using S = RowWire::Show;
using I = RowSpec::Input;

// The answer identifier has to begin with the prefix in kRoute, or the router would not offer the
// answers to this window.
constexpr EchoIds kIds{0x09A0FFF0, 0x09A1FFF1};
// The combos offer the first four codes; answers may carry the others.
constexpr RowSpec kRows[] = {
    echoRow({.key = "固件版本", .english = "Firmware version", .input = I::None}, kIds, 0x01000000, 0, 1, 0x00, V::Word32, S::Unsigned),
    echoRow({.key = "通信地址ID", .english = "Communication address ID", .rule = InputRule::signedRange(0, 255)}, kIds, 0x02000000, 0x82000000, 2, 0x00, V::Byte,
            S::Unsigned),
    echoRow({.key = "转换后的CAN通信波特率", .english = "Converted CAN baud rate", .input = I::Combo, .items = "1M|500K|250K|125K",
             .labels = "1M|500K|250K|125K|100K|50K", .otherLabel = "未设定"},
            kIds, 0x02000001, 0x82000001, 2, 0x01, V::Byte, S::Named),
    echoRow({.key = "RS485-Modbus-RTU通信波特率", .english = "RS485 Modbus RTU baud rate", .input = I::Combo, .items = "115200|57600|38400|19200",
             .labels = "115200|57600|38400|19200|9600|4800|2400|1200", .otherLabel = "未设定"},
            kIds, 0x02000002, 0x82000002, 2, 0x02, V::Byte, S::Named),
};

// The last paragraph tells the user that new settings take effect after the module has been
// power-cycled.
const char* const kExplanation =
    "本页将设置“BMS通信协议转换模块”。\r\n    该模块可将BMS系统原有的CAN报文，在CANID内加入地址信息方便多机并联运行、"
    "以及CAN波特率转换功能。同时增加了RS485接口，使用MODBUS-RTU协议读取基本的数据。\r\n    该模块还可以按客户要求定制，"
    "将原有通信协议转换成客户指定通信协议，具体与我们联系。\r\n\r\n    设置完成后，需要模块断电重启后生效";

} // namespace

ParallelLinkWindow::ParallelLinkWindow(AppContext& context)
    : TableWindow(context, WindowKind::Parallel, kRoute, "并机通信模块设定")
{
    setObjectName(QStringLiteral("parallelWindow"));
    auto* l = new QVBoxLayout(this);
    auto* rows = new QWidget(this);
    addTable(kRows, rows);
    l->addWidget(rows);
    l->addWidget(namedLabel(QStringLiteral("RS485其它参数默认8N1标签"), QStringLiteral("RS485其它参数默认8N1"), this));
    auto* text = named(new QPlainTextEdit(QString::fromUtf8(kExplanation), this), QStringLiteral("说明文本框"));
    text->setReadOnly(true);
    l->addWidget(text);
}

} // namespace bms
