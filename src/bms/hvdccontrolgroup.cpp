#include "hvdccontrolgroup.h"

#include "bmsdebugwindow.h"
#include "registercommand.h"
#include "codec.h"
#include "namedwidgets.h"
#include "valuelabel.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace bms {

QString HvdcControlGroup::confirmHint(const QString& code, UiLanguage language)
{
    return tr2(language, QStringLiteral("Enter the confirmation code %1 to confirm the operation").arg(code),
                         QStringLiteral("请输入确认码%1以确认操作").arg(code));
}

HvdcControlGroup::HvdcControlGroup(BmsDebugWindow& window, QWidget* parent)
    : QGroupBox(QStringLiteral("直流高压控制"), parent), m_window(window)
{
    setObjectName(QStringLiteral("高压上电控制分组框"));
    auto* g = new QGridLayout(this);
    auto* on = new QPushButton(QStringLiteral("ON"), this);
    on->setObjectName(QStringLiteral("高压上电按钮"));
    setActionClass(on, ActionClass::Power);
    auto* off = new QPushButton(QStringLiteral("OFF"), this);
    off->setObjectName(QStringLiteral("高压断电按钮"));
    setActionClass(off, ActionClass::Power);
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("高压控制确认码输入框"));
    m_code->setMaximumWidth(90);
    setSentBy(m_code, on->objectName());
    setSentBy(m_code, off->objectName());
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("重新尝试启动确认码提示标签"));
    m_hint->setWordWrap(true);
    m_response = new ValueLabel(QStringLiteral("高压控制响应标签"), this);
    m_response->setMinimumWidth(160);
    g->addWidget(on, 0, 0);
    g->addWidget(off, 0, 1);
    g->addWidget(m_response, 0, 2);
    g->addWidget(m_code, 1, 0);
    g->addWidget(m_hint, 1, 1, 1, 3);
    // The free width goes to an empty column, not to the response label.
    g->setColumnStretch(3, 1);

    connect(on, &QPushButton::clicked, this, [this] { command(true); });
    connect(off, &QPushButton::clicked, this, [this] { command(false); });

    BmsReplyDecoder& d = window.decoder();
    d.addHandler(bmsrow::ContactorAck, [this](const CanMessage&) {
        m_response->setValue(QStringLiteral("BMS is received"));
    });
    // "09A1001F" carries the setting-mode answers too; byte 1 "01" with "AA" is this command's.
    d.addHandler(bmsrow::SettingModeAnswer, [this](const CanMessage& m) {
        if (wordField(m.word1, 1, 2) == 0x01 && wordField(m.word1, 3, 2) == 0xAA)
            m_response->setValue(QStringLiteral("BMS is received"));
    });
}

void HvdcControlGroup::command(bool close)
{
    // The comparison is exact, with no trimming. On a mismatch nothing is sent, and the typed text
    // stays for correction.
    if (m_code->text() != m_window.confirmationCode()) {
        m_window.context().raiseError();
        return;
    }
    // Cleared before sending, so the next press needs the code again even if this request fails to
    // leave.
    m_code->clear();
    // A command that did not leave must not look sent.
    if (m_window.sendRequest(QStringLiteral("09A0000F"), buildRegisterCommand(true, 1, 0, 0x11),
                             close ? QStringLiteral("01000000") : QStringLiteral("02000000")))
        m_response->setWait();
    else
        m_response->setFailed();
}

// The code is read anew on each call, so the hint shows it as it stood at the last call.
void HvdcControlGroup::languageApplied(UiLanguage language)
{
    m_hint->setText(confirmHint(m_window.confirmationCode(), language));
}

} // namespace bms
