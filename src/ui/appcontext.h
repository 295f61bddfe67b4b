// What every window reaches of the application: the link, the router, the interface language,
// the one error notice, factory mode, the system settings and the modal message helper.
#pragma once

#include "link.h"
#include "router.h"
#include "systemsettings.h"
#include "uilanguage.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace bms {

class HistoryStore;
class ProcedureResults;
class SecretStore;

// The RX and TX counts the main window shows; the shell keeps them (linkcounters.h).
class ShownCounts {
public:
    virtual ~ShownCounts() = default;
    virtual quint64 shownRx() const = 0;
    virtual quint64 shownTx() const = 0;
};

class AppContext : public QObject {
    Q_OBJECT
public:
    AppContext(Link& link, ReplyRouter& router, QObject* parent = nullptr);
    ~AppContext() override;

    Link& link() { return m_link; }
    ReplyRouter& router() { return m_router; }

    UiLanguage language() const { return m_language; }
    bool chinese() const { return m_language == UiLanguage::Chinese; }
    // A text of our own in the session language (uilanguage.h), English first; with a language
    // given, in that one.
    QString tr2(const QString& english, const QString& chinese) const { return bms::tr2(m_language, english, chinese); }
    template <class Text> static auto tr2(UiLanguage language, const Text& english, const Text& chinese)
    {
        return bms::tr2(language, english, chinese);
    }
    // Changes the language of run-time messages and tells the live-switch windows.
    void setLanguage(UiLanguage language);

    bool factoryMode() const { return m_factoryMode; }
    void setFactoryMode(bool on) { m_factoryMode = on; }
    const SystemSettings& settings() const { return m_settings; }
    void setSettings(const SystemSettings& settings) { m_settings = settings; }
    QString settingsDir() const { return m_settingsDir; }
    void setSettingsDir(const QString& dir) { m_settingsDir = dir; }
    // The installation history, when one is kept (the History window reads it).
    HistoryStore* history() const { return m_history; }
    void setHistory(HistoryStore* history) { m_history = history; }
    // The user's secret store, made and asked for its key at start-up (the settings dialogs
    // protect what they store with it); none when the run made none.
    SecretStore* secrets() const { return m_secrets; }
    void setSecrets(SecretStore* secrets) { m_secrets = secrets; }
    // Whether the running history takes the team server the settings name as soon as it is
    // named anew (historyServerChanged); not in a demo or a run given --history-server.
    bool followsHistoryServer() const { return m_followsHistoryServer; }
    void setFollowsHistoryServer(bool follows) { m_followsHistoryServer = follows; }
    // The procedure results of the session the windows belong to (the Procedure window adds its
    // runs there); none without a session.
    ProcedureResults* procedures() const { return m_procedures; }
    void setProcedures(ProcedureResults* procedures) { m_procedures = procedures; }
    // The window that opens the module windows (the main window), for whoever must open or act on
    // them; none before it is made and once it is gone.
    QWidget* shell() const { return m_shell; }
    void setShell(QWidget* shell) { m_shell = shell; }

    // The RX and TX counts the main window shows (the console numbers its log lines by them, the
    // report gives them); with no main window, the lines received and no TX count.
    quint64 shownRx() const { return m_shownCounts ? m_shownCounts->shownRx() : m_link.rxCount(); }
    quint64 shownTx() const { return m_shownCounts ? m_shownCounts->shownTx() : 0; }
    void setShownCounts(const ShownCounts* counts) { m_shownCounts = counts; }

    // The single failure signal: lamp, beep and notice (the main window's status refresh); a
    // `reason` is shown in the notice with its advice.
    void raiseError(const QString& reason = QString()) { Q_EMIT errorRaised(reason); }
    void logReceived(const QString& text) { m_link.logReceived(text); }

    // Modal message boxes go through here so tests can observe them instead of blocking.
    enum class MessageKind { Information, Warning, Question };
    // Returns true for OK/Yes. With modal boxes suppressed, answers `suppressedAnswer`.
    bool showMessage(QWidget* parent, const QString& title, const QString& text,
                     MessageKind kind = MessageKind::Information);
    void setModalBoxesSuppressed(bool suppressed, bool answer = true)
    {
        m_suppressBoxes = suppressed;
        m_suppressedAnswer = answer;
    }

Q_SIGNALS:
    void languageChanged(bms::UiLanguage language);
    // The team server or its password was saved anew in the settings (the Team server dialog).
    void historyServerChanged();
    void errorRaised(const QString& reason = QString());
    void messageShown(const QString& title, const QString& text);
    // What the history keeps of parameter changes: a row's Save (`left`: the request went out,
    // otherwise its input was refused), the answer to it, and the value the row shows next after
    // a Done (the read that verifies it: `verified` when it holds what was sent, by the row's own
    // rule); `object` is the row's edit or combo box. `before` is the last value the device gave
    // for the row (empty: it gave none), `beforeAgeMs` its age then.
    void parameterSaved(const QString& window, const QString& object, const QString& caption, const QString& before,
                        const QString& sent, bool left, qint64 beforeAgeMs = -1);
    void parameterAnswered(const QString& window, const QString& object, bool done);
    void parameterReadBack(const QString& window, const QString& object, const QString& value, bool verified);
    // A complete read of the BMS's parameter set, as its file holds it; a set written back, with
    // its summary.
    void parameterSetRead(const QJsonObject& set);
    void parameterSetApplied(const QString& summary);

private:
    // Every write reaches the history through its action: a press of a setting, calibration or
    // power action is a parameter change of each input it sends (a secret masked), or of the
    // action itself when it sends none.
    void recordWrite(const ValueEntry& action, bool left);

    Link& m_link;
    ReplyRouter& m_router;
    UiLanguage m_language = UiLanguage::Chinese;
    bool m_factoryMode = false;
    SystemSettings m_settings;
    QString m_settingsDir;
    HistoryStore* m_history = nullptr;
    SecretStore* m_secrets = nullptr;
    bool m_followsHistoryServer = false;
    ProcedureResults* m_procedures = nullptr;
    QPointer<QWidget> m_shell;
    const ShownCounts* m_shownCounts = nullptr;
    bool m_suppressBoxes = false;
    bool m_suppressedAnswer = true;
    int m_pressedObserver = 0;
};

} // namespace bms
