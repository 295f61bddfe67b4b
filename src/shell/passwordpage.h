// The page that changes the installation's access password: the new password twice, Save, the
// status the link reports and the hint on what a password may hold.
//
// Object names: commPasswordPage, passwordChangeGroup, newPasswordEdit, repeatPasswordEdit,
// passwordStatusLabel, savePasswordButton, passwordHintLabel.
#pragma once

#include "uilanguage.h"

#include <QSet>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace bms {

class Link;

class PasswordPage : public QWidget {
    Q_OBJECT
public:
    explicit PasswordPage(Link& link, QWidget* parent = nullptr);
    void applyLanguage(UiLanguage language);

private:
    Link& m_link;
    QLineEdit* m_newPassword = nullptr;
    QLineEdit* m_repeatPassword = nullptr;
    QLabel* m_status = nullptr;
    QSet<const QObject*> m_published;   // the controls in the value model
};

} // namespace bms
