/*
 * Shows the link's received and sent lines in two bounded logs, and offers a page that composes
 * register frames, sends raw CAN frames and decodes the replies on one identifier. Incoming lines
 * and decoded replies only change the line stores and two pending strings, then start a
 * single-shot timer; flushLogs() moves all of it into the widgets, so a burst of frames costs one
 * repaint. The constructor builds both pages before it connects the link, because the slots
 * dereference the logs that the pages create. Presses that must show their effect at once call
 * flushLogs() themselves.
 */
#include "consolewindow.h"
#include "namedwidgets.h"

#include "codec.h"
#include "registercompose.h"
#include "windowcatalog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace bms {

namespace {

// Only the raw-send group is translated.
const Caption kConsoleCaptions[] = {
    {"rawGroup", "CAN数据发送", "CAN data send"},
    {"rawWord1Label", "前4字节", "byte 1~4"},
    {"rawWord2Label", "后4字节", "byte 5~8"},
    {"rawSendButton", "发送", "Send"},
};

// The caption names what the next press does, so the button shows kContinueText while the display
// is paused.
const QString kPauseText = QStringLiteral("Pause display");
const QString kContinueText = QStringLiteral("Continue display");
// Log entries are closed with this, the separator BoundedLog splits at. composeAndSend() also
// searches for it and adds its length of 2 to step past it.
const QString kCrLf = QStringLiteral("\r\n");

// Returns the same pointer with its own type, so a widget can be created, named and stored in one
// expression. The names matter at run time: languageApplied() finds a button by its name and
// setSentBy() links inputs to a button through it.
template <typename W> W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Only the length is limited here. No validator is set, because the value field also takes signed
// and floating-point text; the content is checked when a send button is pressed.
QLineEdit* hexEdit(const char* name, QWidget* parent)
{
    auto* e = named(new QLineEdit(parent), name);
    e->setMaxLength(64);
    return e;
}

} // namespace

ConsoleWindow::ConsoleWindow(AppContext& context, QWidget* parent)
    : ModuleWindow(context, WindowKind::Console, kRoute, parent)
{
    setObjectName(QStringLiteral("consoleWindow"));
    setWindowTitle(QStringLiteral("Debug message"));
    m_repaint = new QTimer(this);
    // Single shot: the first line after a flush starts it and the lines of the next kRepaintMs
    // join the same repaint, so traffic alone redraws the views at most about 20 times a second
    // (1000 / 50).
    m_repaint->setSingleShot(true);
    m_repaint->setInterval(kRepaintMs);
    connect(m_repaint, &QTimer::timeout, this, &ConsoleWindow::flushLogs);

    auto* layout = new QVBoxLayout(this);
    m_tabs = named(new QTabWidget(this), "consoleTabs");
    m_tabs->addTab(buildLogPage(), QStringLiteral("Debug message"));
    m_tabs->addTab(buildRegisterPage(), QStringLiteral("寄存器读写"));
    layout->addWidget(m_tabs);
    resize(1024, 500);

    Link& l = link();
    connect(&l, &Link::logReceivedLine, this, &ConsoleWindow::logReceived);
    connect(&l, &Link::logSentLine, this, &ConsoleWindow::logSent);
}

// The log members are destroyed before the QWidget base deletes its child views, so no BoundedLog
// outlives the view it points at.
ConsoleWindow::~ConsoleWindow() = default;

std::span<const Caption> ConsoleWindow::captionTable() const { return kConsoleCaptions; }

// Texts of the tool's own beside the console's fixed ones follow the session language.
void ConsoleWindow::languageApplied(UiLanguage language)
{
    // No member keeps this button, so it is looked up by object name, and nothing happens when it
    // is not there. The button carries an icon and no text, so the tooltip is its only
    // explanation.
    if (auto* tall = findChild<QPushButton*>(QStringLiteral("tallButton")))
        tall->setToolTip(tr2(language, QStringLiteral("Full screen height"), QStringLiteral("全屏高度")));
}

// Builds the first tab and creates m_rxLog and m_txLog over its two views. The page starts without
// a parent; addTab() in the constructor gives it one, and the widgets here belong to the page, so
// none is deleted by hand.
QWidget* ConsoleWindow::buildLogPage()
{
    auto* page = named(new QWidget, "logPage");
    auto* grid = new QGridLayout(page);

    auto* rxView = named(new QPlainTextEdit(page), "receiveLog");
    auto* txView = named(new QPlainTextEdit(page), "sendLog");
    m_rxLog = std::make_unique<BoundedLog>(rxView, kLogLines);
    m_txLog = std::make_unique<BoundedLog>(txView, kLogLines);

    // the log's own buttons send nothing
    auto* clearRx = action(named(new QPushButton(QStringLiteral("Clear>"), page), "clearReceiveButton"), ActionClass::Read);
    auto* clearTx = action(named(new QPushButton(QStringLiteral("Clear>"), page), "clearSendButton"), ActionClass::Read);
    auto* clearBoth = action(named(new QPushButton(QStringLiteral("< Clear >"), page), "clearBothButton"), ActionClass::Read);
    m_pause = action(named(new QPushButton(kPauseText, page), "pauseButton"), ActionClass::Read);
    m_pause->setMinimumWidth(130);
    auto* tall = action(named(new QPushButton(page), "tallButton"), ActionClass::Read);
    tall->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    auto* help = named(new QLabel(QStringLiteral("本页显示软件运行过程中，出现的部分提示信息，方便排查使用中的问题；"
                                                 "同时显示与BMS系统通信的数据包，对于需要二次开发的客户，"
                                                 "可以帮助对通信协议的理解。"), page),
                       "helpLabel");
    help->setWordWrap(true);

    auto* rxHead = new QHBoxLayout;
    rxHead->addWidget(new QLabel(QStringLiteral("RX:"), page));
    rxHead->addStretch(1);
    rxHead->addWidget(clearRx);
    auto* txHead = new QHBoxLayout;
    txHead->addWidget(new QLabel(QStringLiteral("TX:"), page));
    txHead->addStretch(1);
    txHead->addWidget(clearTx);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clearBoth);
    buttons->addWidget(m_pause);
    buttons->addStretch(1);
    buttons->addWidget(tall);

    grid->addLayout(rxHead, 0, 0);
    grid->addLayout(txHead, 0, 1);
    // The receive view spans rows 1 to 3, while the send column splits the same rows between its
    // view, the buttons and the help text. Only row 1 stretches, so extra height goes to the
    // views.
    grid->addWidget(rxView, 1, 0, 3, 1);
    grid->addWidget(txView, 1, 1);
    grid->addLayout(buttons, 2, 1);
    grid->addWidget(help, 3, 1);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // clear() empties the line store; the flush after it brings the view in line at once instead
    // of at the next timer shot. This works while paused too, since a pause only stops new lines
    // from being added.
    connect(clearRx, &QPushButton::clicked, this, [this] { m_rxLog->clear(); flushLogs(); });
    connect(clearTx, &QPushButton::clicked, this, [this] { m_txLog->clear(); flushLogs(); });
    connect(clearBoth, &QPushButton::clicked, this, [this] {
        m_rxLog->clear();
        m_txLog->clear();
        flushLogs();
    });
    connect(m_pause, &QPushButton::clicked, this, &ConsoleWindow::togglePause);
    connect(tall, &QPushButton::clicked, this, &ConsoleWindow::makeTall);
    return page;
}

// Builds the second tab, with the composed access on the left and the compose log above the raw
// frame on the right, and creates m_composeLog. `row` counts through the left grid, so a new field
// needs only its own ++row and the rows below it move down.
QWidget* ConsoleWindow::buildRegisterPage()
{
    auto* page = named(new QWidget, "registerPage");
    auto* outer = new QHBoxLayout(page);

    // Composed register access.
    auto* group = named(new QGroupBox(QStringLiteral("自有标准协议调试"), page), "registerGroup");
    auto* grid = new QGridLayout(group);
    int row = 0;
    m_sendId = hexEdit("sendIdEdit", group);
    grid->addWidget(new QLabel(QStringLiteral("发出的CANID"), group), row, 0);
    grid->addWidget(new QLabel(QStringLiteral("0x"), group), row, 1);
    grid->addWidget(m_sendId, row, 2);
    ++row;
    m_write = named(new QComboBox(group), "writeCombo");
    // composeAndSend() passes the index and not the text, with 0 for read and 1 for write, so the
    // order of the items must stay.
    m_write->addItems({QStringLiteral("Read读取"), QStringLiteral("Write写入")});
    grid->addWidget(new QLabel(QStringLiteral("读取或写入"), group), row, 0);
    grid->addWidget(m_write, row, 2);
    ++row;
    m_length = named(new QComboBox(group), "lengthCombo");
    // The index is the byte count less one: item 3 is 4 bytes. onLengthChosen() and
    // RegisterComposeInput both depend on this order.
    m_length->addItems({QStringLiteral("1字节"), QStringLiteral("2字节"), QStringLiteral("3字节"),
                        QStringLiteral("4字节")});
    grid->addWidget(new QLabel(QStringLiteral("读写长度"), group), row, 0);
    grid->addWidget(m_length, row, 2);
    ++row;
    m_group = named(new QComboBox(group), "groupCombo");
    for (int g = 0; g < 8; ++g)
        m_group->addItem(QString::number(g) + QStringLiteral("号"));
    grid->addWidget(new QLabel(QStringLiteral("寄存器组号"), group), row, 0);
    grid->addWidget(m_group, row, 2);
    ++row;

    m_address = hexEdit("addressEdit", group);
    m_addressHex = named(new QRadioButton(QStringLiteral("十六进制"), group), "addressHexRadio");
    m_addressDec = named(new QRadioButton(QStringLiteral("十进制"), group), "addressDecRadio");
    // The address and value radios share one parent, so without a button group for each set all
    // six would exclude one another, and choosing a value type would clear the address base.
    auto* addressBase = new QButtonGroup(group);
    addressBase->addButton(m_addressHex);
    addressBase->addButton(m_addressDec);
    m_addressHex->setChecked(true);
    auto* addressRadios = new QHBoxLayout;
    addressRadios->addWidget(m_addressHex);
    addressRadios->addWidget(m_addressDec);
    addressRadios->addStretch(1);
    grid->addWidget(new QLabel(QStringLiteral("起始地址"), group), row, 0);
    grid->addWidget(m_address, row, 2);
    ++row;
    grid->addLayout(addressRadios, row, 2);
    ++row;

    m_value = hexEdit("valueEdit", group);
    m_valueHex = named(new QRadioButton(QStringLiteral("十六进制"), group), "valueHexRadio");
    m_valueSigned = named(new QRadioButton(QStringLiteral("有符号整数"), group), "valueSignedRadio");
    m_valueUnsigned = named(new QRadioButton(QStringLiteral("无符号整数"), group), "valueUnsignedRadio");
    m_valueFloat = named(new QRadioButton(QStringLiteral("浮点"), group), "valueFloatRadio");
    auto* valueType = new QButtonGroup(group);
    for (QRadioButton* b : {m_valueHex, m_valueSigned, m_valueUnsigned, m_valueFloat})
        valueType->addButton(b);
    m_valueHex->setChecked(true);
    auto* valueRadios = new QHBoxLayout;
    for (QRadioButton* b : {m_valueHex, m_valueSigned, m_valueUnsigned, m_valueFloat})
        valueRadios->addWidget(b);
    valueRadios->addStretch(1);
    grid->addWidget(new QLabel(QStringLiteral("写入数据值（读取时无效）"), group), row, 0);
    grid->addWidget(m_value, row, 2);
    ++row;
    grid->addLayout(valueRadios, row, 2);
    ++row;

    // a frame the technician composed: raw, with every choice above it
    auto* send = action(named(new QPushButton(QStringLiteral("发送"), group), "composeSendButton"), ActionClass::Raw);
    // Ties the fields above to the send button by its name. The receive identifier is created
    // after this loop and so is not counted among the inputs the button sends; moving the loop
    // further down would include it.
    for (QWidget* input : group->findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(input) || qobject_cast<QComboBox*>(input) || qobject_cast<QRadioButton*>(input))
            setSentBy(input, send->objectName());
    grid->addWidget(send, row, 2);
    ++row;
    m_receiveIdEdit = hexEdit("receiveIdEdit", group);
    grid->addWidget(new QLabel(QStringLiteral("接收的CANID"), group), row, 0);
    grid->addWidget(new QLabel(QStringLiteral("0x"), group), row, 1);
    grid->addWidget(m_receiveIdEdit, row, 2);
    ++row;
    m_decodeLine1 = named(new QLabel(QStringLiteral("*"), group), "decodeLine1Label");
    m_decodeLine2 = named(new QLabel(QStringLiteral("*"), group), "decodeLine2Label");
    for (QLabel* l : {m_decodeLine1, m_decodeLine2}) {
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(l, row++, 0, 1, 3);
    }
    // `row` is now one past the last label, so the stretch goes to an empty row and the fields
    // stay together at the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(2, 1);

    auto* composeView = named(new QPlainTextEdit(page), "composeLog");
    m_composeLog = std::make_unique<BoundedLog>(composeView, kComposeLogLines);

    // Raw CAN frame.
    auto* raw = named(new QGroupBox(QStringLiteral("CAN数据发送"), page), "rawGroup");
    auto* rawGrid = new QGridLayout(raw);
    m_rawId = hexEdit("rawIdEdit", raw);
    m_rawWord1 = hexEdit("rawWord1Edit", raw);
    m_rawWord2 = hexEdit("rawWord2Edit", raw);
    rawGrid->addWidget(named(new QLabel(QStringLiteral("CANID"), raw), "rawIdLabel"), 0, 0);
    rawGrid->addWidget(m_rawId, 0, 1);
    rawGrid->addWidget(named(new QLabel(QStringLiteral("前4字节"), raw), "rawWord1Label"), 1, 0);
    rawGrid->addWidget(m_rawWord1, 1, 1);
    rawGrid->addWidget(named(new QLabel(QStringLiteral("后4字节"), raw), "rawWord2Label"), 2, 0);
    rawGrid->addWidget(m_rawWord2, 2, 1);
    auto* rawSend = action(named(new QPushButton(QStringLiteral("发送"), raw), "rawSendButton"), ActionClass::Raw);
    auto* rawC = action(named(new QPushButton(QStringLiteral("C"), raw), "rawCButton"), ActionClass::Read);   // clears the fields
    for (QLineEdit* e : {m_rawId, m_rawWord1, m_rawWord2})
        setSentBy(e, rawSend->objectName());
    auto* rawButtons = new QHBoxLayout;
    rawButtons->addWidget(rawSend);
    rawButtons->addWidget(rawC);
    rawGrid->addLayout(rawButtons, 3, 1);
    rawGrid->setRowStretch(4, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(composeView, 1);
    right->addWidget(raw);
    outer->addWidget(group, 3);
    outer->addLayout(right, 2);

    // The start values are set before the connection below, so onLengthChosen() does not run
    // during the build. Four bytes is the one length that allows a float, which matches the float
    // radio being enabled from the start.
    m_length->setCurrentIndex(3);
    m_write->setCurrentIndex(0);
    m_group->setCurrentIndex(0);
    connect(m_length, &QComboBox::currentIndexChanged, this, &ConsoleWindow::onLengthChosen);
    connect(send, &QPushButton::clicked, this, &ConsoleWindow::composeAndSend);
    connect(rawSend, &QPushButton::clicked, this, &ConsoleWindow::rawSend);
    // The identifier is parsed once for each edit rather than for each frame, and a change applies
    // from the next frame on, without a press of the send button.
    connect(m_receiveIdEdit, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_receiveId = hexToUint(t); });
    return page;
}

// ---- logs -----------------------------------------------------------------------------------

void ConsoleWindow::appendLog(BoundedLog& log, quint64 counter, const QString& line)
{
    if (!m_paused) {
        // An entry reads like "12: " followed by the line. A line that already ends with CR LF
        // gets no second one, which would add an empty line to the log.
        QString entry = QString::number(counter) + QStringLiteral(": ") + line;
        if (!entry.endsWith(kCrLf))
            entry += kCrLf;
        log.append(entry);
    }
    // Paused: the line is dropped; the view still goes to its last line at the next repaint.
    scheduleRepaint();
}

// The counter is read when the line arrives, not when the view is written, so lines that share one
// repaint are still numbered by their arrival.
void ConsoleWindow::logReceived(const QString& line)
{
    appendLog(*m_rxLog, context().shownRx(), line);
}

void ConsoleWindow::logSent(const QString& line)
{
    appendLog(*m_txLog, context().shownTx(), line);
}

// A timer that is already running is left alone. Restarting it for each line would put the repaint
// off for as long as lines arrive less than kRepaintMs apart.
void ConsoleWindow::scheduleRepaint()
{
    if (!m_repaint->isActive())
        m_repaint->start();
}

// Writes all pending text and needs all three logs to exist. The timer is stopped first because
// this call does its work; the next line starts it again. The decode labels have a flag of their
// own since they are not part of a BoundedLog.
void ConsoleWindow::flushLogs()
{
    m_repaint->stop();
    m_rxLog->flush();
    m_txLog->flush();
    m_composeLog->flush();
    if (m_decodeDirty) {
        m_decodeDirty = false;
        m_decodeLine1->setText(m_decode1);
        m_decodeLine2->setText(m_decode2);
    }
}

// Flips the flag that appendLog() reads. Lines that arrive during a pause are not kept, so the
// logs have a gap after it. The compose log goes on regardless, as decode() and composeAndSend()
// append to it directly.
void ConsoleWindow::togglePause()
{
    m_paused = !m_paused;
    m_pause->setText(m_paused ? kContinueText : kPauseText);
}

// Keeps the horizontal position and width, moves the window to the top and takes the screen height
// less 100: a screen of 1080 gives 980. The result never falls below the minimum size hint, and
// without a screen a height of 1000 is assumed, giving 900.
void ConsoleWindow::makeTall()
{
    const QScreen* s = screen();
    const int screenHeight = s ? s->geometry().height() : 1000;
    move(x(), 0);
    resize(width(), qMax(minimumSizeHint().height(), screenHeight - 100));
}

// ---- register page --------------------------------------------------------------------------

void ConsoleWindow::onLengthChosen(int index)
{
    // Index 0 to 2 means 1 to 3 bytes, too short for a 4-byte float, so the type goes back to hex
    // and float is locked. This happens at each change to such a length, also from 2 to 3 bytes;
    // signed and unsigned can be chosen again afterwards. An index of -1 changes nothing.
    if (index >= 0 && index < 3) {
        for (QRadioButton* b : {m_valueFloat, m_valueSigned, m_valueUnsigned}) {
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        }
        m_valueHex->setChecked(true);
        m_valueFloat->setEnabled(false);
    } else if (index == 3) {
        // Four bytes only unlock the float choice; the type selected before stays as it is.
        m_valueFloat->setEnabled(true);
    }
}

// Sets and clears the mark with the same call: a field that is right again gets the window's own
// base colour back. Only the palette of `w` is changed.
void ConsoleWindow::markWrong(QWidget* w, bool wrong)
{
    static const QColor kWrong{255, 200, 200};
    QPalette p = w->palette();
    p.setColor(QPalette::Base, wrong ? kWrong : palette().color(QPalette::Base));
    w->setPalette(p);
}

// Handles one press: collects the fields, has composeRegisterMessage() check them and build the
// frame, marks the wrong ones, sends a good frame and logs the outcome. The decode labels show
// "Wait" until decode() gets a message with the receive identifier.
void ConsoleWindow::composeAndSend()
{
    m_decode1 = m_decode2 = QStringLiteral("Wait");
    m_decodeDirty = true;
    // Each press starts the log afresh, so it holds the latest request and the replies decoded
    // since.
    m_composeLog->clear();

    RegisterComposeInput in;
    in.canId = m_sendId->text();
    in.writeIndex = m_write->currentIndex();
    in.lengthIndex = m_length->currentIndex();
    in.groupIndex = m_group->currentIndex();
    in.address = m_address->text();
    in.addressHex = m_addressHex->isChecked();
    in.value = m_value->text();
    using T = RegisterComposeInput::ValueType;
    // Hex is what remains when none of the other three radios is checked, so a type is always
    // passed.
    in.valueType = m_valueFloat->isChecked()      ? T::Float
                   : m_valueSigned->isChecked()   ? T::SignedInteger
                   : m_valueUnsigned->isChecked() ? T::UnsignedInteger
                                                  : T::Hex;
    in.receiveId = m_receiveIdEdit->text();
    const RegisterComposeResult r = composeRegisterMessage(in);
    // The flags are applied for good and bad composes alike, so a corrected field loses its tint
    // at the next press.
    markWrong(m_sendId, r.canIdWrong);
    markWrong(m_address, r.addressWrong);
    markWrong(m_value, r.valueWrong);
    markWrong(m_receiveIdEdit, r.receiveIdWrong);

    // The first line of a good compose says what was sent, so it is written only once sendCan
    // has sent it; with the link down it says that nothing left.
    const qsizetype cut = r.ok ? r.log.indexOf(kCrLf) + 2 : r.log.size();
    // sendCan() runs only when the compose is good. `cut` lies just past the first CR LF: a first
    // line of 10 characters gives 12, so left(12) is the line about sending and mid(12) the rest.
    // For a refused compose `cut` is the whole size, so the full log is written here and mid(cut)
    // is empty.
    if (r.ok && !sendCan(r.message.canId, r.message.word1, r.message.word2))
        m_composeLog->append(QStringLiteral("未发送（未连接）：") + r.message.canId + u',' + r.message.word1 + u','
                             + r.message.word2 + u',' + kCrLf);
    else
        m_composeLog->append(r.log.left(cut));
    m_composeLog->append(r.log.mid(cut));
    flushLogs();
}

// Each field must hold exactly eight hex digits, so 1F has to be typed as 0000001F. The first
// field that fails raises the error and nothing is sent. Lower-case digits are accepted and sent
// as upper case.
void ConsoleWindow::rawSend()
{
    for (QLineEdit* e : {m_rawId, m_rawWord1, m_rawWord2}) {
        if (e->text().size() != 8 || !isHexText(e->text())) {
            raiseError();
            return;
        }
    }
    sendCan(m_rawId->text().toUpper(), m_rawWord1->text().toUpper(), m_rawWord2->text().toUpper());
}

// The route offers every message, so the choice is made here. Identifiers are compared as numbers,
// which makes leading zeros in the field irrelevant. When several replies arrive before one
// repaint, the labels show the last of them, while the compose log gets a line for each.
void ConsoleWindow::decode(const CanMessage& msg)
{
    if (hexToUint(msg.canId) != m_receiveId)
        return;
    const RegisterReplyText t = describeRegisterReply(msg);
    m_decode1 = t.line1;
    m_decode2 = t.line2;
    m_decodeDirty = true;
    m_composeLog->append(t.logLine);
    scheduleRepaint();
}

// ---- registration ---------------------------------------------------------------------------

void registerConsoleWindows(WindowCatalog& catalog)
{
    // Registering builds no window; that happens when the factory is called. The route is passed
    // by address, which stays valid because kRoute is a static member.
    catalog.add({WindowKind::Console, QStringLiteral("console"), QStringLiteral("Data Debug"),
                 QStringLiteral("Data Debug"),
                 [](AppContext& context) -> ModuleWindow* { return new ConsoleWindow(context); },
                 &ConsoleWindow::kRoute});
}

} // namespace bms
