/*
 * Lets the user enter, try and save the address and password of a history server. The fields are
 * filled from the context's settings on construction and on each non-spontaneous show, and nothing
 * typed reaches the settings until OK. The password is held as three pieces of state, namely the
 * typed text, the stored form and a pending clear, which the state label, the connection try and
 * the save each weigh in the same order. A try runs on its own thread against the values as they
 * stand in the fields, saved or not. OK closes the dialog only if the settings file was written.
 */
#include "teamserverdialog.h"

#include "appcontext.h"
#include "captions.h"
#include "namedwidgets.h"
#include "secretstore.h"
#include "systemsettings.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace bms {

namespace {

// The first column repeats object names set in the constructor, where the labels and buttons are
// created with blank text; a widget renamed there has to be renamed here too.
constexpr Caption kCaptions[] = {
    {"", "团队服务器", "Team server"},
    {"服务器地址标记标签", "服务器地址", "Server address"},
    {"密码标记标签", "密码", "Password"},
    {"清除密码按钮", "清除密码", "Clear password"},
    {"测试连接按钮", "测试连接", "Test connection"},
    {"确定按钮", "确定", "OK"},
    {"取消按钮", "取消", "Cancel"},
};

// A try gives up on a statement after this, whatever the address's own time-outs (a sync's
// statements may take longer).
constexpr int kProbeStatementMs = 10000;

QString say(UiLanguage language, const char* english, const char* chinese)
{
    return tr2(language, QString::fromUtf8(english), QString::fromUtf8(chinese));
}

} // namespace

TeamServerDialog::TeamServerDialog(AppContext& context, SecretStore& secrets, QWidget* parent)
    : QDialog(parent), m_context(context), m_secrets(secrets), m_language(context.language())
{
    setObjectName(QStringLiteral("teamServerDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    grid->addWidget(namedLabel(QStringLiteral("服务器地址标记标签"), QString(), this), 0, 0);
    m_url = named(new QLineEdit(this), QStringLiteral("服务器地址设定编辑框"));
    m_url->setPlaceholderText(QStringLiteral("postgresql://USER@HOST:5432/DATABASE?sslmode=verify-full"));
    // Wide enough to show the whole placeholder, so the expected address form can be read in full.
    m_url->setMinimumWidth(m_url->fontMetrics().horizontalAdvance(m_url->placeholderText()) + 24);
    grid->addWidget(m_url, 0, 1, 1, 3);
    grid->addWidget(namedLabel(QStringLiteral("密码标记标签"), QString(), this), 1, 0);
    m_password = named(new QLineEdit(this), QStringLiteral("密码设定编辑框"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAttribute(Qt::WA_InputMethodEnabled, false);
    grid->addWidget(m_password, 1, 1);
    m_passwordState = namedLabel(QStringLiteral("密码值标签"), QString(), this);
    grid->addWidget(m_passwordState, 1, 2);
    m_clear = namedButton(QStringLiteral("清除密码按钮"), QString(), this);
    grid->addWidget(m_clear, 1, 3);
    grid->setColumnStretch(1, 1);

    auto* testRow = new QHBoxLayout;
    m_test = namedButton(QStringLiteral("测试连接按钮"), QString(), this);
    testRow->addWidget(m_test, 0, Qt::AlignTop);
    m_result = namedLabel(QStringLiteral("测试连接值标签"), QString(), this);
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for three lines is kept from the start, so a longer message does not push the rows
    // below it down.
    m_result->setMinimumHeight(m_result->fontMetrics().height() * 3);
    m_result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    testRow->addWidget(m_result, 1);
    layout->addLayout(testRow);
    m_note = namedLabel(QStringLiteral("说明值标签"), QString(), this);
    m_note->setWordWrap(true);
    layout->addWidget(m_note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("确定按钮"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("取消按钮"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TeamServerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_test, &QPushButton::clicked, this, &TeamServerDialog::testConnection);
    // The clear is only noted here; the stored password stays in the settings until OK. The flag
    // is set before the state is shown because the label and the button both depend on it.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_clearing = true;
        m_password->clear();
        showPasswordState();
    });
    // textEdited fires for the user's edits only, not for clear() or setText(), so the Clear
    // button and load() do not undo the flag they set. Typing one character and erasing it again
    // therefore withdraws a pending clear.
    connect(m_password, &QLineEdit::textEdited, this, [this] {
        m_clearing = false;
        showPasswordState();
    });
    connect(&m_context, &AppContext::languageChanged, this, &TeamServerDialog::applyLanguage);
    // Both calls use the widgets, so they come after all of them are created.
    applyLanguage(m_language);
    load();
}

TeamServerDialog::~TeamServerDialog()
{
    // A try that still runs ends by itself within its time-outs (the thread deletes itself);
    // nothing here waits for it.
}

void TeamServerDialog::showEvent(QShowEvent* event)
{
    // A spontaneous show comes from the window system, such as a restore after minimizing;
    // reloading then would throw away what the user has typed.
    if (!event->spontaneous())
        load();
    QDialog::showEvent(event);
}

void TeamServerDialog::load()
{
    const SystemSettings& s = m_context.settings();
    m_url->setText(s.historyServer);
    m_stored = s.historyServerPassword;
    m_clearing = false;
    m_password->clear();   // what is stored is never shown back
    showResult({});
    showPasswordState();
}

// Gives the password in the clear for a try. A protected value that cannot be opened yields an
// empty string with *unreadable set, which tells it apart from no password stored, where the flag
// stays false.
QString TeamServerDialog::storedPassword(bool* unreadable) const
{
    *unreadable = false;
    if (m_stored.isEmpty() || !SecretStore::isProtected(m_stored))
        return m_stored;   // one written in the clear by hand
    const std::optional<QString> plain = m_secrets.unprotect(m_stored);
    *unreadable = !plain;
    return plain.value_or(QString());
}

// Typed text outranks a pending clear, which outranks what is stored. With a stored password,
// Clear gives "cleared on OK" and disables the button; typing "x" then gives "replaced on OK" and
// enables it again; erasing the "x" leads back to "stored", or to the unreadable message.
void TeamServerDialog::showPasswordState()
{
    bool unreadable = false;
    storedPassword(&unreadable);
    QString state;
    if (!m_password->text().isEmpty())
        state = say(m_language, "replaced on OK", "确定后更换");
    else if (m_clearing && !m_stored.isEmpty())
        state = say(m_language, "cleared on OK", "确定后清除");
    else if (unreadable)
        state = say(m_language, "stored, but this user's key cannot read it", "已保存，但本用户的密钥无法读取");
    else if (!m_stored.isEmpty())
        state = say(m_language, "stored", "已保存");
    else
        state = say(m_language, "none stored", "未保存");
    m_passwordState->setText(state);
    m_password->setPlaceholderText(!m_stored.isEmpty() && !m_clearing ? say(m_language, "type a new one to replace it", "输入新密码以更换")
                                                                      : QString());
    m_clear->setEnabled((!m_stored.isEmpty() && !m_clearing) || !m_password->text().isEmpty());
}

// Keeps the function that makes the message, not the text, so applyLanguage can produce the same
// message again in another language. An empty function blanks the label.
void TeamServerDialog::showResult(std::function<QString(UiLanguage)> text)
{
    m_resultText = std::move(text);
    m_result->setText(m_resultText ? m_resultText(m_language) : QString());
}

void TeamServerDialog::applyLanguage(UiLanguage language)
{
    m_language = language;
    applyCaptions(this, kCaptions, language);
    showPasswordState();
    if (m_resultText)
        m_result->setText(m_resultText(language));
    m_note->setText(m_context.followsHistoryServer()
                        ? QString()
                        : say(language,
                              "This run does not sync with the server saved here (a demo, no history kept, or a server given with "
                              "--history-server): it is used from the next start.",
                              "本次运行不使用此处保存的服务器（演示、不保存历史记录，或启动时用 --history-server 指定了服务器）："
                              "下次启动时生效。"));
    m_note->setVisible(!m_context.followsHistoryServer());
}

// One try at a time: a call during a running try returns without a signal. Otherwise `tested` is
// emitted once per call, at once for a missing or malformed address, else when the thread has
// finished.
void TeamServerDialog::testConnection()
{
    if (m_probe)
        return;
    const QString url = m_url->text().trimmed();
    if (url.isEmpty()) {
        showResult([](UiLanguage l) { return say(l, "No server is named", "未填写服务器地址"); });
        Q_EMIT tested(false, m_result->text());
        return;
    }
    QString why;
    std::optional<HistoryServer> server = HistoryServer::parse(url, &why, m_language);
    if (!server) {
        // Parses the address again on each call, because the reason is worded in the language
        // handed to the parser.
        showResult([url](UiLanguage l) {
            QString reason;
            HistoryServer::parse(url, &reason, l);
            return reason;
        });
        Q_EMIT tested(false, m_result->text());
        return;
    }
    bool unreadable = false;
    server->password = !m_password->text().isEmpty() ? m_password->text() : m_clearing ? QString() : storedPassword(&unreadable);
    // Only ever shortens the limit: 30000 becomes 10000, while 5000 stays 5000.
    server->statementTimeoutMs = std::min(server->statementTimeoutMs, kProbeStatementMs);
    const QString display = server->display();
    showResult([display](UiLanguage l) { return say(l, "Trying %1…", "正在连接 %1…").arg(display); });
    m_test->setEnabled(false);
    auto found = std::make_shared<ServerProbe>();
    // The thread works on its own copy of the server and shares ownership of the result, touching
    // no member of the dialog, so it can outlive the dialog.
    m_probe = QThread::create([s = *server, found] { *found = probeHistoryServer(s); });
    m_probe->setObjectName(QStringLiteral("team server try"));
    connect(m_probe, &QThread::finished, m_probe, &QObject::deleteLater);
    // With the dialog as context, this is dropped if the dialog is gone by then. It runs after the
    // thread's function has returned, so the result is complete when read.
    connect(m_probe, &QThread::finished, this, [this, found] {
        // Reset before `tested` is emitted, so a receiver can start the next try straight away.
        m_probe = nullptr;
        m_test->setEnabled(true);
        const ServerProbe probe = *found;
        showResult([probe](UiLanguage l) { return probe.text(l); });
        Q_EMIT tested(probe.connected(), m_result->text());
    });
    m_probe->start(QThread::LowPriority);
}

// Returns false with the reason shown and the context's settings unchanged if any step fails. An
// empty address is accepted and saves "no server".
bool TeamServerDialog::save()
{
    const QString url = m_url->text().trimmed();
    if (QString why; !url.isEmpty() && !HistoryServer::parse(url, &why, m_language)) {
        showResult([url](UiLanguage l) {
            QString reason;
            HistoryServer::parse(url, &reason, l);
            return reason;
        });
        return false;
    }
    // Edited as a copy, which reaches the context only once the file is written.
    SystemSettings s = m_context.settings();
    s.historyServer = url;
    const QString typed = m_password->text();
    // If neither branch applies, the copy keeps its password as it was: an already protected one
    // is not sealed anew, even when this user's key cannot read it.
    if (!typed.isEmpty() || (!m_clearing && !m_stored.isEmpty() && !SecretStore::isProtected(m_stored))) {
        // a new password, or one written in the clear by hand: stored protected, never in the clear
        const QString sealed = m_secrets.protect(typed.isEmpty() ? m_stored : typed);
        if (sealed.isEmpty()) {
            const auto reason = [](UiLanguage l) {
                return say(l, "The password cannot be stored: no key of this user could be had to protect it",
                           "无法保存密码：没有可用于保护它的本用户密钥");
            };
            showResult(reason);
            m_context.raiseError(reason(m_language));
            return false;
        }
        s.historyServerPassword = sealed;
    } else if (m_clearing) {
        s.historyServerPassword.clear();
    }
    if (!s.save(m_context.settingsDir())) {
        const QString path = QDir::toNativeSeparators(QDir(m_context.settingsDir()).filePath(SystemSettings::fileName()));
        const auto reason = [path](UiLanguage l) { return say(l, "%1 could not be written", "无法写入 %1").arg(path); };
        showResult(reason);
        m_context.raiseError(reason(m_language));
        return false;
    }
    m_context.setSettings(s);
    // Takes over the form just saved, so a later save without a new show starts from it and not
    // from the old password.
    m_stored = s.historyServerPassword;
    m_clearing = false;
    m_password->clear();
    showPasswordState();
    // Comes after setSettings, so receivers that read the settings find the new server.
    Q_EMIT m_context.historyServerChanged();
    return true;
}

void TeamServerDialog::accept()
{
    if (save())
        QDialog::accept();
}

} // namespace bms
