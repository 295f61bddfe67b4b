#include "wifiwindow.h"

#include "checkedinput.h"
#include "codec.h"
#include "namedwidgets.h"
#include "systemsettings.h"
#include "valuelabel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace bms {

namespace {

using V = RowWire::Value;
using S = RowWire::Show;
using I = RowSpec::Input;

constexpr quint32 kRequest = 0x20000000;
constexpr quint32 kReply = 0x20000001;
constexpr EchoIds kIds{kRequest, kReply};

constexpr RowSpec kFirmware[] = {
    echoRow({.key = "固件版本", .english = "Firmware version", .input = I::None}, kIds, 0x31000000, 0, 1, 0x00, V::Word32, S::Unsigned),
};
// The combo's last two items are placeholders ("NULL") that no module knows: they stay for
// the display, and a Save of one is refused at once, saying why, instead of sending a baud
// rate the module can only reject.
constexpr RowSpec kBaud[] = {
    echoRow({.key = "CAN通信波特率", .english = "CAN baud rate", .input = I::Combo, .rule = InputRule::unsignedRange(0, 5),
             .items = "1M|500K|250K|125K|100K|50K|NULL|NULL", .labels = "1M|500K|250K|125K|100K|50K", .otherLabel = "未设定",
             .refusal = "“NULL”不是波特率：请选择1M、500K、250K、125K、100K或50K",
             .refusalEnglish = "\"NULL\" is no baud rate: choose 1M, 500K, 250K, 125K, 100K or 50K"},
            kIds, 0x02000069, 0x82000069, 2, 0x69, V::Byte, S::Named),
};
constexpr RowSpec kPurpose[] = {
    echoRow({.key = "用途", .english = "Purpose", .input = I::Combo, .items = "For_BMS|For_EMS", .labels = "For_BMS|For_EMS", .otherLabel = "未设定"},
            kIds, 0x0200006B, 0x8200006B, 2, 0x6B, V::Byte, S::Named),
};

constexpr const char* kBlockNames[] = {"WiFi名称", "WiFi密码", "服务器地址", "服务器端口"};
// Same order as Block and kBlockNames. Eight words of four bytes fill 0x20, so the text blocks lie
// end to end; the port uses just 0x60 and 0x64.
constexpr quint32 kBlockStart[] = {0x00, 0x20, 0x40, 0x60};
constexpr int kMinTextBytes = 2;
// Counted in UTF-8 bytes, not characters: ten Chinese characters of three bytes each reach the
// limit. A block holds 32 bytes, so at least two zero bytes follow the text.
constexpr int kMaxTextBytes = 30;

// The WiFi settings' values named in English (the window shows their Chinese captions only).
constexpr ValueName kValueNames[] = {
    {"WiFi名称值标签", "WiFi name"},
    {"WiFi密码值标签", "WiFi password"},
    {"服务器地址值标签", "Server address"},
    {"服务器端口值标签", "Server port"},
    {"测试联网并开机自动连接值标签", "Test connection and auto-connect at power-on"},
};
} // namespace

// decodeMore() indexes these lists by word number without a check, so they must have their size
// before a first answer arrives; the constructor therefore calls this for each block.
void WifiWindow::Collect::reset(int words)
{
    pieces.assign(size_t(words), QByteArray());
    got.assign(size_t(words), false);
    acked.assign(size_t(words), false);
}

WifiWindow::WifiWindow(AppContext& context) : TableWindow(context, WindowKind::Wifi, kRoute, "WIFI设置窗口")
{
    setObjectName(QStringLiteral("wifiWindow"));
    for (int b = 0; b < kBlocks; ++b)
        m_blocks[size_t(b)].reset(words(Block(b)));
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("本页设置仅针对WIFI-T3390（AT），其它型号WIFI模块不在本页设置"), this));
    auto* top = new QWidget(this);
    auto* tg = new QGridLayout(top);
    addTable(kFirmware, top, tg);
    addTable(kBaud, top, tg, 1);
    l->addWidget(top);

    QGroupBox* wifi = namedGroup(QStringLiteral("WiFi分组框"), QStringLiteral("WiFi"), this);
    auto* g = new QGridLayout(wifi);
    addTable(kPurpose, wifi, g);
    const SystemSettings& s = context.settings();
    const QString initial[] = {s.wifiName, QString(), s.wifiServer, QStringLiteral("10000")};
    for (int b = 0; b < kBlocks; ++b) {
        const int line = 1 + b;
        const QString name = QString::fromUtf8(kBlockNames[b]);
        g->addWidget(namedLabel(name + QStringLiteral("标记标签"), name, wifi), line, 1);
        m_displays[size_t(b)] = fixedDisplay(name + QStringLiteral("值标签"), wifi, 200);
        g->addWidget(m_displays[size_t(b)], line, 3);
        m_edits[size_t(b)] = namedEdit(name + QStringLiteral("设定编辑框"), initial[b], wifi, 200);
        g->addWidget(m_edits[size_t(b)], line, 4);
        QPushButton* read = namedButton(QStringLiteral("读") + name + QStringLiteral("按钮"), QStringLiteral("Read"), ActionClass::Read, wifi);
        QPushButton* save = namedButton(QStringLiteral("保存") + name + QStringLiteral("按钮"), QStringLiteral("Save"), ActionClass::Setting, wifi);
        setSentBy(m_edits[size_t(b)], save->objectName());
        g->addWidget(read, line, 5);
        g->addWidget(save, line, 6);
        connect(read, &QPushButton::clicked, this, [this, b] { readBlock(Block(b)); });
        connect(save, &QPushButton::clicked, this, [this, b] { saveBlock(Block(b)); });
    }
    // The password is masked unless asked to show.
    m_edits[Password]->setEchoMode(QLineEdit::Password);
    setSecretInput(m_edits[Password]);
    auto* show = named(new QCheckBox(QStringLiteral("显示"), wifi), QStringLiteral("显示密码选择框"));
    g->addWidget(show, 1 + Password, 7);
    connect(show, &QCheckBox::toggled, this, [this](bool on) {
        m_showPassword = on;
        m_edits[Password]->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
        if (!m_readPassword.isNull())
            showPassword();
    });
    const int testLine = 1 + kBlocks;
    g->addWidget(namedLabel(QStringLiteral("测试联网并开机自动连接标记标签"), QStringLiteral("测试联网并开机自动连接"), wifi), testLine, 1);
    m_testFeedback = fixedDisplay(QStringLiteral("测试联网并开机自动连接值标签"), wifi, 200);
    g->addWidget(m_testFeedback, testLine, 3);
    nameValues(this, kValueNames);
    QPushButton* testButton = namedButton(QStringLiteral("测试联网并开机自动连接按钮"), QStringLiteral("Test"), ActionClass::Setting, wifi);
    g->addWidget(testButton, testLine, 5);
    connect(testButton, &QPushButton::clicked, this, &WifiWindow::test);
    l->addWidget(wifi);
    l->addStretch(1);
}

// Word 3 of Server is 0x40 + 12 = 0x4C.
quint32 WifiWindow::address(Block b, int word) const { return kBlockStart[b] + 4 * quint32(word); }

// "80" in 8 bytes becomes the words 38300000 and 00000000. bytes must be a multiple of 4, since a
// remainder would be cut off without notice. The size check comes first because the padding count
// would otherwise go negative.
std::optional<QStringList> WifiWindow::encodeText(const QString& text, int bytes)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > bytes)
        return std::nullopt;
    const QString hex = QString::fromLatin1(utf8.toHex().toUpper()) + QString(2 * (bytes - int(utf8.size())), u'0');
    QStringList words;
    for (int k = 0; k < bytes / 4; ++k)
        words << hex.mid(8 * k, 8);
    return words;
}

void WifiWindow::readBlock(Block b)
{
    // A read starts from no pieces: one left from an earlier read cannot join this one.
    m_blocks[size_t(b)].reset(words(b));
    // Forgotten at once, so that toggling the show box during the read does not replace the
    // waiting mark with the old password.
    if (b == Password)
        m_readPassword = QString();
    m_displays[size_t(b)]->setWait();
    std::vector<StepSequence::Step> steps;
    for (int k = 0; k < words(b); ++k)
        steps.push_back({k == 0 ? 0 : kWordGapMs, [this, b, k] {
                             sendCan(wordText(kRequest), wordText(0x32000000 | address(b, k)), QStringLiteral("00000000"));
                         }});
    // A step without an action: it adds one more gap after the last request, so eight words take
    // 700 ms plus 100 ms.
    steps.push_back({kWordGapMs, nullptr});
    m_sequence.start(std::move(steps));
}

// The text is checked and encoded in full before anything else happens: a refused one leaves the
// marks, the display and the module as they were.
void WifiWindow::saveBlock(Block b)
{
    const QString text = m_edits[size_t(b)]->text();
    std::optional<QStringList> encoded;
    if (b == Port) {
        // The port's own decimal digits ("80abc" or " 80" are no port).
        const Checked<qint64> port = checkedUnsigned(text, 1, 32766);
        if (port)
            encoded = encodeText(QString::number(port.value), 8);
    } else {
        const qsizetype bytes = text.toUtf8().size();
        if (bytes >= kMinTextBytes && bytes <= kMaxTextBytes)
            encoded = encodeText(text, 32);
    }
    if (!encoded) {
        raiseError();
        return;
    }
    m_blocks[size_t(b)].reset(words(b));
    m_displays[size_t(b)]->setWait();
    const QStringList w = *encoded;
    // The two words go out back to back, without the sequence, so closing the window cannot come
    // between them.
    if (b == Port) {
        for (int k = 0; k < 2; ++k)
            sendCan(wordText(kRequest), wordText(0xB2000000 | address(b, k)), w[k]);
        return;
    }
    // Frames only: once the first word is out, the rest follow even if the window closes, so
    // that the module never keeps half the old text and half the new.
    std::vector<StepSequence::Frame> frames;
    for (int k = 0; k < words(b); ++k)
        frames.push_back({k == 0 ? 0 : kWordGapMs, {wordText(kRequest), wordText(0xB2000000 | address(b, k)), w[k]}});
    m_sequence.startFrames(link(), std::move(frames), b == Password ? kWordGapMs : 0);
}

void WifiWindow::showPassword()
{
    // what the module holds, masked like the box unless asked to show
    m_displays[Password]->setValue(m_showPassword ? m_readPassword : QString(m_readPassword.size(), QChar(0x25CF)));
}

void WifiWindow::test()
{
    m_testFeedback->setWait();
    // Group 0, address 0 and the write bit: decodeMore() recognises the answer by these three.
    sendCan(wordText(kRequest), QStringLiteral("80000000"), QStringLiteral("01000000"));
}

// Sorts an answer by its first word: top bit for read or write, second digit for the group, last
// six digits for the address, which is then compared with the registers of the blocks. Answers for
// the baud rate and purpose are in group 2 too, but 0x69 and 0x6B are no multiples of 4 and so
// match no text register.
void WifiWindow::decodeMore(const CanMessage& msg)
{
    const QString& w1 = msg.word1;
    if (msg.canId != wordText(kReply) || w1.size() != 8 || !isHexText(w1))
        return;
    // B is 1011 in binary and has the bit; 3 is 0011 and has not.
    const bool write = hexToUint(w1.left(1)) & 8;
    const QChar group = w1.at(1);
    const quint32 a = quint32(wordField(w1, 3, 6));
    if (group == u'0' && a == 0 && write) {
        m_testFeedback->setDone();
        return;
    }
    if (group != u'2')
        return;
    for (int b = 0; b < kBlocks; ++b) {
        for (int k = 0; k < words(Block(b)); ++k) {
            if (a != address(Block(b), k))
                continue;
            // the answer of exactly this word's request
            if (w1.toUpper() != wordText((write ? 0xB2000000 : 0x32000000) | a))
                return;
            Collect& c = m_blocks[size_t(b)];
            if (write) {
                // A repeated acknowledgement sets the same mark again, so eight answers to one
                // word do not pass for a whole block.
                c.acked[size_t(k)] = true;
                if (std::all_of(c.acked.begin(), c.acked.end(), [](bool x) { return x; })) {
                    m_displays[size_t(b)]->setDone();
                    c.reset(words(Block(b)));
                }
                return;
            }
            // Zero bytes are padding and are left out: 38300000 gives "80". A word of nothing but
            // padding gives an empty piece, which is why arrival is kept in got and not read off
            // the piece.
            QByteArray piece;
            for (int i = 0; i < 4; ++i)
                if (const char byte = char(wordField(msg.word2, 2 * i + 1, 2)))
                    piece += byte;
            c.pieces[size_t(k)] = piece;
            c.got[size_t(k)] = true;
            if (std::all_of(c.got.begin(), c.got.end(), [](bool x) { return x; })) {
                // joined as bytes first: a character may span two registers
                const QString text = QString::fromUtf8(std::accumulate(c.pieces.begin(), c.pieces.end(), QByteArray()));
                if (b == Password) {
                    m_readPassword = text;
                    showPassword();
                } else {
                    m_displays[size_t(b)]->setValue(text);
                }
                // Ready for the next transfer: with the old marks left standing, a single further
                // answer would already look like a complete block.
                c.reset(words(Block(b)));
            }
            return;
        }
    }
}

void WifiWindow::closeEvent(QCloseEvent* event)
{
    m_sequence.release();   // reads stop; a text being written is finished
    // Words gathered before closing are dropped, so that they cannot join ones arriving later.
    for (int b = 0; b < kBlocks; ++b)
        m_blocks[size_t(b)].reset(words(Block(b)));
    TableWindow::closeEvent(event);
}

} // namespace bms
