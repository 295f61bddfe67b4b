// "Team server…": the service team's history server as bmsdesk.ini names it (history/server)
// and its password (history/serverPassword, only ever in the secret store's protected form).
// The address is the form --history-server takes and is checked by the same rule; the password
// box never shows what is stored: it says whether one is, a text typed replaces it, Clear
// password removes it. Test connection tries the address and password in the boxes on a thread
// of its own, as a sync connects (its time-outs), and says what it found. OK writes the file
// and tells the running history (AppContext::historyServerChanged), which syncs with the new
// server from then on; a run that does not follow the settings says the change comes at the
// next start.
#pragma once

#include "historysync.h"
#include "uilanguage.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QThread;

namespace bms {

class AppContext;
class SecretStore;

class TeamServerDialog : public QDialog {
    Q_OBJECT
public:
    TeamServerDialog(AppContext& context, SecretStore& secrets, QWidget* parent = nullptr);
    ~TeamServerDialog() override;

    // The boxes as the settings hold them now (every time the dialog is shown).
    void load();
    // Tries the server the boxes name; `tested` tells what was found. One try at a time.
    void testConnection();
    bool testing() const { return m_probe != nullptr; }
    // What OK does: writes the settings and tells the running history; false, with the reason
    // said in the dialog (and, for a file that cannot be written, in the error notice), when not.
    bool save();
    void applyLanguage(UiLanguage language);

    void accept() override;

Q_SIGNALS:
    void tested(bool connected, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPasswordState();
    void showResult(std::function<QString(UiLanguage)> text);
    QString storedPassword(bool* unreadable) const;

    AppContext& m_context;
    SecretStore& m_secrets;
    UiLanguage m_language;
    QLineEdit* m_url;
    QLineEdit* m_password;
    QLabel* m_passwordState;
    QPushButton* m_clear;
    QPushButton* m_test;
    QLabel* m_result;
    QLabel* m_note;
    QString m_stored;        // history/serverPassword as the settings hold it (protected)
    bool m_clearing = false;  // Clear password pressed: nothing is stored on OK
    std::function<QString(UiLanguage)> m_resultText;
    QPointer<QThread> m_probe;
};

} // namespace bms
