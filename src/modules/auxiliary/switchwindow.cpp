#include "switchwindow.h"

#include "checkedinput.h"
#include "codec.h"
#include "namedwidgets.h"
#include "valuelabel.h"

#include <QGridLayout>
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

constexpr EchoIds kIds{0x09A20010, 0x09A20011};
constexpr RowSpec kSettings[] = {
    echoRow({.key = "软件版本", .english = "Software version", .input = I::None, .readCaption = "读取"}, kIds, 0x01000000, 0, 1, 0x00, V::Word32, S::Unsigned),
    echoRow({.key = "地址起始编号", .english = "Start address number", .rule = InputRule::signedRange(0, 255), .saveCaption = "保存", .readCaption = "读取"}, kIds,
            0x02000000, 0x82000000, 2, 0x00, V::Byte, S::Unsigned),
    echoRow({.key = "模拟量或PWM初始值", .english = "Analog or PWM initial value", .rule = InputRule::signedRange(0, 255), .saveCaption = "保存", .readCaption = "读取"}, kIds,
            0x02000001, 0x82000001, 2, 0x01, V::Byte, S::Unsigned),
};

// The relays' answers named as their rows read in English.
constexpr ValueName kValueNames[] = {
    {"开关0值标签", "SW0"},
    {"开关1值标签", "SW1"},
    {"开关2值标签", "SW2"},
    {"开关3值标签", "SW3"},
    {"开关4值标签", "SW4"},
    {"开关5值标签", "SW5"},
    {"开关6值标签", "SW6"},
    {"开关7值标签", "SW7"},
    {"开关X值标签", "SW X"},
};

constexpr Caption kCaptions[] = {{"", "开关量控制", "Switch control"}};

// Per row: the buttons' names and their captions in both languages.
// Each switches the row's relay.
struct ButtonSpec {
    const char* suffix;
    const char* chinese;
    const char* english;
    SwitchWindow::Command command;
    ActionClass action;
};
constexpr ButtonSpec kButtons[] = {{"定时开按钮", "按时间开", "ON of time", SwitchWindow::Command::Timed, ActionClass::Power},
                                   {"开按钮", "开", "ON", SwitchWindow::Command::On, ActionClass::Power},
                                   {"关按钮", "关", "OFF", SwitchWindow::Command::Off, ActionClass::Power}};

QString rowName(int row) { return row == SwitchWindow::kTyped ? QStringLiteral("开关X") : QStringLiteral("开关%1").arg(row); }

} // namespace

SwitchWindow::SwitchWindow(AppContext& context) : TableWindow(context, WindowKind::Switch, kRoute, "开关量控制")
{
    setObjectName(QStringLiteral("switchWindow"));
    auto* l = new QVBoxLayout(this);
    auto* tabs = named(new QTabWidget(this), QStringLiteral("开关量选择夹"));
    auto* page = named(new QWidget, QStringLiteral("基本控制页"));
    tabs->addTab(page, QStringLiteral("基本控制"));
    l->addWidget(tabs);
    auto* pl = new QVBoxLayout(page);
    auto* g = new QGridLayout;
    for (int r = 0; r < kRows; ++r) {
        const QString n = rowName(r);
        if (r == kTyped) {
            g->addWidget(new QLabel(QStringLiteral("输入编号"), page), r, 0);
            m_number = namedEdit(QStringLiteral("开关X编号设定编辑框"), QString(), page, 60);
            g->addWidget(m_number, r, 1);
        } else {
            g->addWidget(namedLabel(n + QStringLiteral("标记标签"), n, page), r, 0);
        }
        m_times[size_t(r)] = namedEdit(n + QStringLiteral("定时设定编辑框"), QString(), page, 100);
        g->addWidget(m_times[size_t(r)], r, 2);
        g->addWidget(namedLabel(n + QStringLiteral("秒标签"), QStringLiteral("秒"), page), r, 3);
        int column = 4;
        for (const ButtonSpec& b : kButtons) {
            QPushButton* button = namedButton(n + QString::fromUtf8(b.suffix), QString::fromUtf8(b.chinese), b.action, page);
            // the time goes with the timed ON; the typed number with every command of its row
            if (b.command == SwitchWindow::Command::Timed)
                setSentBy(m_times[size_t(r)], button->objectName());
            if (r == kTyped)
                setSentBy(m_number, button->objectName());
            g->addWidget(button, r, column++);
            connect(button, &QPushButton::clicked, this, [this, r, c = b.command] { command(r, c); });
        }
        m_feedback[size_t(r)] = fixedDisplay(n + QStringLiteral("值标签"), page, 80);
        g->addWidget(m_feedback[size_t(r)], r, column);
    }
    g->setColumnStretch(8, 1);
    pl->addLayout(g);
    nameValues(this, kValueNames);
    auto* settings = new QWidget(page);
    addTable(kSettings, settings);
    pl->addWidget(settings);
    for (const char* note : {"读取和保存时，请按一次对应操作的模块的设置按钮", "开启时间范围：1至4294967秒", "开启时间：1至4294967秒，编号范围0至255"})
        pl->addWidget(new QLabel(QString::fromUtf8(note), page));
    pl->addStretch(1);
}

std::span<const Caption> SwitchWindow::captionTable() const { return kCaptions; }

void SwitchWindow::languageApplied(UiLanguage language)
{
    for (int r = 0; r < kRows; ++r) {
        const QString n = rowName(r);
        if (r != kTyped)
            if (auto* t = findChild<QLabel*>(n + QStringLiteral("标记标签")))
                t->setText(tr2(language, QStringLiteral("SW%1").arg(r), n));
        if (auto* u = findChild<QLabel*>(n + QStringLiteral("秒标签")); u && r != kTyped)   // the ninth row stays as it is
            u->setText(tr2(language, QStringLiteral("Seconds"), QStringLiteral("秒")));
        for (const ButtonSpec& b : kButtons)
            if (auto* button = findChild<QPushButton*>(n + QString::fromUtf8(b.suffix)))
                button->setText(tr2(language, b.english, b.chinese));
    }
}

// The longest accepted time, 4294967 s, gives 4294967000 ms and still fits the 32-bit word (limit
// 4294967295); one second more would wrap. 10 s gives 10000 ms, the word 00002710.
QString SwitchWindow::timedWord(qint64 seconds) { return wordText(quint32(seconds * 1000)); }

// A text that fails the check for 0 to 255 gives nothing. command() and decodeMore() both read the
// box afresh, so an answer is matched with the number standing there when it arrives.
std::optional<int> SwitchWindow::typedOutput() const
{
    const Checked<qint64> n = checkedSigned(m_number->text(), 0, 255);
    return n ? std::optional<int>(int(n.value)) : std::nullopt;
}

void SwitchWindow::refuse()
{
    context().showMessage(this, tr2(QStringLiteral("Error"), QStringLiteral("错误")),
                          tr2(QStringLiteral("Please check the entered values"), QStringLiteral("请检查输入的数值！")),
                          AppContext::MessageKind::Warning);
}

// row must lie in 0 to kTyped, since it indexes m_times and m_feedback unchecked. A refused number
// or time returns before the feedback changes or a frame goes out.
void SwitchWindow::command(int row, Command c)
{
    int output = row;
    if (row == kTyped) {
        const std::optional<int> n = typedOutput();
        if (!n) {
            refuse();
            return;
        }
        output = *n;
    }
    // A timed word cannot coincide with these two: one second is already 000003E8, and the longest
    // time is FFFFFED8, below the word for On.
    QString word2 = c == Command::On ? QStringLiteral("FFFFFFFF") : QStringLiteral("00000000");
    if (c == Command::Timed) {
        const Checked<qint64> t = checkedSigned(m_times[size_t(row)]->text(), 1, kMaxSeconds);
        if (!t) {
            refuse();
            return;
        }
        word2 = timedWord(t.value);
    }
    // Set before sending, so that it cannot overwrite the mark of an answer.
    m_feedback[size_t(row)]->setWait();
    // Output 10 gives address 160 and the word B00000A0; the highest, 255, gives 4080 or 0FF0,
    // which still fits four digits.
    sendCan(QStringLiteral("09A20010"), QStringLiteral("B000") + toHex4(output * 16), word2);
}

void SwitchWindow::decodeMore(const CanMessage& msg)
{
    const QString& w1 = msg.word1;
    // Second digit 0 is the group of the output registers; the settings rows use words with 1 or 2
    // there and are passed over here.
    if (msg.canId != u"09A20011" || w1.size() != 8 || !isHexText(w1) || w1.at(1) != u'0')
        return;
    // The last six digits are the address: B0000030 gives 48, which is output 3.
    const qint64 a = wordField(w1, 3, 6);
    // the typed row only while its box holds an output number
    if (const std::optional<int> n = typedOutput(); n && a == 16 * qint64(*n))
        m_feedback[kTyped]->setDone();
    // Not an else: with 3 typed, an answer for address 48 marks both the typed row and row 3.
    // Outputs from 8 upwards have just the typed row, and an address that is no multiple of 16
    // belongs to no output.
    if (a % 16 == 0 && a / 16 < kTyped)
        m_feedback[size_t(a / 16)]->setDone();
}

} // namespace bms
