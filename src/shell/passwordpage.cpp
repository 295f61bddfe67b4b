/*
 * Builds a small form that hands two typed passwords to the gateway session and shows the text the
 * session sends back. Save passes both boxes to savePassword, and the result arrives through the
 * passwordChangeStatus signal, which writes straight into the status label. The page itself does
 * not judge the input. Captions are matched by object name, so the names given in the constructor
 * and those in the caption table have to agree.
 */
#include "passwordpage.h"

#include "captions.h"
#include "link.h"
#include "modulewindow.h"
#include "namedwidgets.h"
#include "panelwidgets.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace bms {

namespace {

const char* const kHintChinese =
    "访问密码长度小于11位，仅支持阿拉伯数字、26个区分大小写的英文字母、不支持符号、空格等。"
    "如果忘记了访问密码，请参照说明书，进行恢复默认密码的操作。注意这里不是WIFI热点的密码。\r\n"
    "本系统的密码不是高安全性的密码，仅起到防止误操作的作用";
const char* const kHintEnglish =
    "The password length cannot exceed 11 digits, Supports only numbers (0-9) and case-sensitive "
    "letters (A-Z, a-z). Special characters and spaces are not allowed. If forgotten, restore the "
    "default password as described in the manual. Note: This is not the Wi-Fi hotspot password.\r\n"
    "The password for this system is not a high security password and only serves to prevent "
    "accidental operations";

// The columns are object name, Chinese and English. passwordStatusLabel has no row because its
// text comes from the session, and a language switch must not overwrite it.
const Caption kPasswordCaptions[] = {
    {"passwordChangeGroup", "修改访问密码", "Change Access Password"},
    {"newPasswordLabel", "输入新密码", "New password"},
    {"repeatPasswordLabel", "重复输入", "Repeat input"},
    {"savePasswordButton", "保存", "Save"},
    {"passwordHintLabel", kHintChinese, kHintEnglish},
};

} // namespace

PasswordPage::PasswordPage(Link& link, QWidget* parent) : QWidget(parent), m_link(link)
{
    setObjectName(QStringLiteral("commPasswordPage"));
    auto* outer = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("修改访问密码"), this);
    group->setObjectName(QStringLiteral("passwordChangeGroup"));
    auto* grid = new QGridLayout(group);
    m_newPassword = makeEdit("newPasswordEdit", group);
    // The echo mode has to be set before publishControls runs at the end of the constructor, which
    // tells a secret input by it.
    m_newPassword->setEchoMode(QLineEdit::Password);
    m_repeatPassword = makeEdit("repeatPasswordEdit", group);
    m_repeatPassword->setEchoMode(QLineEdit::Password);
    // The asterisk stands until the session first emits passwordChangeStatus.
    m_status = makeLabel("passwordStatusLabel", QStringLiteral("*"), group);
    m_status->setMinimumWidth(60);
    auto* save = new QPushButton(QStringLiteral("保存"), group);
    save->setObjectName(QStringLiteral("savePasswordButton"));
    setActionClass(save, ActionClass::Setting);   // the gateway's password
    // Both boxes are tied to the button through its object name, so that name must already be set
    // here.
    setSentBy(m_newPassword, save->objectName());
    setSentBy(m_repeatPassword, save->objectName());
    // A label breaks lines at CR LF as it does at LF: the hint keeps its exact text.
    auto* hint = makeLabel("passwordHintLabel", QString::fromUtf8(kHintChinese), group);
    hint->setWordWrap(true);
    grid->addWidget(makeLabel("newPasswordLabel", QStringLiteral("输入新密码"), group), 0, 0);
    grid->addWidget(m_newPassword, 0, 1);
    grid->addWidget(makeLabel("repeatPasswordLabel", QStringLiteral("重复输入"), group), 1, 0);
    grid->addWidget(m_repeatPassword, 1, 1);
    grid->addWidget(m_status, 1, 2);
    grid->addWidget(save, 2, 1);
    grid->addWidget(hint, 3, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    outer->addWidget(group);
    outer->addStretch(1);
    // The texts are read at the moment of the click and passed on as typed, without trimming or
    // comparing them.
    connect(save, &QPushButton::clicked, this,
            [this] { m_link.session().savePassword(m_newPassword->text(), m_repeatPassword->text()); });
    connect(&m_link.session(), &GatewaySession::passwordChangeStatus, m_status, &QLabel::setText);
    // its Save is an action of the model, the two boxes its inputs (secrets by their echo mode)
    publishControls(*this, objectName(), m_link, m_published);
}

void PasswordPage::applyLanguage(UiLanguage language)
{
    applyCaptions(this, kPasswordCaptions, language);
}

} // namespace bms
