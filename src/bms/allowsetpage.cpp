/*
 * Builds the page that switches the BMS master into and out of setting mode, with the protection
 * parameters and the quick-settings buttons beside it. A click only sends requests through the BMS
 * window; whether the mode changed is learnt later, from replies that the window's decoder passes
 * to the handlers registered in the constructor. There are two forms of entering, register access
 * and the older protocol, each with its own reply handler. Both write their outcome into the same
 * status label.
 */
#include "allowsetpage.h"

#include "bmsdebugwindow.h"
#include "codec.h"
#include "namedwidgets.h"
#include "parametertables.h"
#include "registercommand.h"
#include "stepsequence.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bms {

namespace {

// Entering and leaving both use this one id; the register number and the data tell the requests
// apart.
const QString kRegister = QStringLiteral("09A0000F");

// The quick-settings buttons; the BMS window gives them their chemistry presets (each writes a
// whole set and switches the pack's protection: power).
constexpr const char* kQuickButtons[][2] = {
    {"磷酸铁锂按钮", "一键磷酸铁锂3.2V"}, {"钛酸锂按钮", "一键钛酸锂2.3V"},     {"三元按钮", "一键三元3.6V"},
    {"聚合物按钮", "一键聚合物3.8V"},     {"超级电容按钮", "一键超级电容2.2V"}, {"钠离子按钮", "一键钠离子3.1V"},
};

} // namespace

AllowSetPage::AllowSetPage(BmsDebugWindow& window)
    : QWidget(nullptr), m_window(window), m_sequence(new StepSequence(this, StepSequence::Overlap::Parallel))
{
    setObjectName(QStringLiteral("允许设定页"));
    auto* layout = new QVBoxLayout(this);

    auto* method1 = new QGroupBox(QStringLiteral("方式1"), this);
    method1->setObjectName(QStringLiteral("方式1分组框"));
    auto* g = new QGridLayout(method1);
    QPushButton* enter = namedButton("发送进入设定模式的按钮", "发进入设定模式的指令", ActionClass::Power, method1);
    QPushButton* leave = namedButton("退出设定模式按钮", "Exit", ActionClass::Power, method1);
    m_factoryButton = namedButton("出厂标定按钮", "出厂标定", ActionClass::Calibration, method1);
    m_legacyBox = new QCheckBox(QStringLiteral("旧版本"), method1);
    m_legacyBox->setObjectName(QStringLiteral("旧版本选择框"));
    g->addWidget(enter, 0, 0, 1, 3);
    g->addWidget(leave, 0, 3);
    g->addWidget(m_legacyBox, 0, 4);
    g->addWidget(m_factoryButton, 0, 5);
    m_status = new QLabel(QStringLiteral("*"), method1);
    m_status->setObjectName(QStringLiteral("设定模式状态标签"));
    m_status->setFrameShape(QFrame::StyledPanel);
    m_status->setWordWrap(true);
    g->addWidget(m_status, 1, 0, 1, 7);
    m_protection = new ParameterTable(window.context(), protectionRows(), this);
    // Grid row 0 holds the buttons and row 1 the status, so the table starts at row 2.
    m_protection->build(method1, g, 2);
    g->setColumnStretch(7, 1);
    layout->addWidget(method1);

    auto* method2 = new QGroupBox(QStringLiteral("方式2"), this);
    method2->setObjectName(QStringLiteral("方式2分组框"));
    auto* m2 = new QVBoxLayout(method2);
    auto* hint = new QLabel(QStringLiteral("<"), method2);
    hint->setObjectName(QStringLiteral("方法2提示"));
    hint->setWordWrap(true);
    m2->addWidget(hint);
    layout->addWidget(method2);

    auto* quick = new QGroupBox(QStringLiteral("快捷设定"), this);
    quick->setObjectName(QStringLiteral("快捷设定分组框"));
    auto* q = new QGridLayout(quick);
    // The bound is the number of entries in kQuickButtons and has to follow it. Three go in a row:
    // entry 4 lands in row 1, column 1.
    for (int i = 0; i < 6; ++i) {
        QPushButton* preset = namedButton(QString::fromUtf8(kQuickButtons[i][0]), QString::fromUtf8(kQuickButtons[i][1]), ActionClass::Power, quick);
        setRecordsItsOwnWrites(preset);   // its set is written row by row, each row a change of its own
        q->addWidget(preset, i / 3, i % 3);
    }
    layout->addWidget(quick);
    layout->addStretch(1);

    connect(enter, &QPushButton::clicked, this, &AllowSetPage::enterSettingMode);
    connect(leave, &QPushButton::clicked, this, &AllowSetPage::leaveSettingMode);

    // The handlers capture this page, so it has to live for as long as the decoder may call them.
    BmsReplyDecoder& d = window.decoder();
    d.addHandler(bmsrow::SettingModeStatus, [this](const CanMessage& m) { onStatus(m); });
    d.addHandler(bmsrow::SettingModeAnswer, [this](const CanMessage& m) { onLegacyAnswer(m); });
    d.addHandler(bmsrow::ParameterProtection, [this](const CanMessage& m) { m_protection->handle(m); });
}

void AllowSetPage::setStatus(const QString& english, const QString& chinese)
{
    m_status->setText(m_window.context().tr2(english, chinese));
}

void AllowSetPage::enterSettingMode()
{
    setStatus(QStringLiteral("Please wait. If there is no response after a few seconds, please check the communication "
                             "line or other"),
              QStringLiteral("请稍候，如果超过几秒没有响应，请检查通信线路等"));
    // The steps below run after this method has returned. Capturing w refers to the window itself
    // and not to a local, so they hold as long as the window lives.
    BmsDebugWindow& w = m_window;
    // The older protocol takes one fixed request and no status query; its answer arrives in
    // onLegacyAnswer().
    if (w.state().legacyProtocol) {
        w.sendRequest(QStringLiteral("09A0001E"), QStringLiteral("00FFFFFF"), QStringLiteral("FFFFFFFF"));
        return;
    }
    // First the command to enter, with 01 as its leading data byte, then after kStatusPauseMs a
    // query. Asked without the pause, the master could still report the mode it was in before. The
    // label changes from "please wait" only when a reply comes.
    m_sequence->start({
        {0, [&w] { w.sendRequest(kRegister, buildRegisterCommand(true, 1, 0, 0x12), QStringLiteral("01000000")); }},
        {kStatusPauseMs,
         [&w] { w.sendRequest(kRegister, buildRegisterCommand(false, 1, 0, 0x13), QStringLiteral("00000000")); }},
    });
}

void AllowSetPage::leaveSettingMode()
{
    m_status->setText(QStringLiteral("Wait"));
    BmsDebugWindow& w = m_window;
    // Leaving has no old form: always register access.
    m_sequence->start({
        {0, [&w] { w.sendRequest(kRegister, buildRegisterCommand(true, 1, 0, 0x12), QStringLiteral("02000000")); }},
        {kStatusPauseMs,
         [&w] { w.sendRequest(kRegister, buildRegisterCommand(false, 1, 0, 0x13), QStringLiteral("00000000")); }},
    });
}

void AllowSetPage::onStatus(const CanMessage& msg)
{
    // The field is used only after the next check: a reply whose second word is too short or does
    // not begin with two hex digits leaves the label as it was.
    const qint64 status = wordField(msg.word2, 1, 2);
    if (msg.word2.size() < 2 || !isHexText(msg.word2.left(2)))
        return;
    // A status other than 0 or 1 also leaves the label alone. 0 raises no error, because it is the
    // expected answer after leaving the mode.
    if (status == 1)
        setStatus(QStringLiteral("BMS Master in Setting Mode"), QStringLiteral("BMS主机已进入设定模式"));
    else if (status == 0)
        setStatus(QStringLiteral("BMS Master not in Setting Mode"), QStringLiteral("BMS主机不在设定模式"));
}

void AllowSetPage::onLegacyAnswer(const CanMessage& msg)
{
    // Byte 1 "01" is the main contactor's acknowledgement (page "控制").
    if (msg.word1.size() < 4 || msg.word1.left(2) != u"00")
        return;
    // Characters 2 and 3 are the second byte: a word beginning "00AA" means entered, in either
    // letter case, and any other value after "00" is a failure. This is why four characters are
    // required above.
    if (msg.word1.mid(2, 2).toUpper() == u"AA") {
        setStatus(QStringLiteral("The setting mode has been entered"), QStringLiteral("已经进入设定模式"));
    } else {
        setStatus(QStringLiteral("Failed to enter the setting mode. Please check the BMC status,etc."),
                  QStringLiteral("未能进入设定模式，请检查BMC状态等。"));
        m_window.context().raiseError();
    }
}

void AllowSetPage::languageApplied(UiLanguage language) { m_protection->applyLanguage(language); }

} // namespace bms
