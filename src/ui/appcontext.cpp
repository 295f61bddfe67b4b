#include "appcontext.h"

#include "valuelabel.h"

#include <QMessageBox>

namespace bms {

AppContext::AppContext(Link& link, ReplyRouter& router, QObject* parent)
    : QObject(parent), m_link(link), m_router(router)
{
    m_link.setLanguage(m_language);
    m_link.values().setLanguage(chinese());
    connect(&m_link, &Link::errorRaised, this, &AppContext::errorRaised);
    m_pressedObserver = m_link.values().addPressedObserver([this](const ValueEntry& action, bool left) { recordWrite(action, left); });
}

AppContext::~AppContext() { m_link.values().removePressedObserver(m_pressedObserver); }

void AppContext::recordWrite(const ValueEntry& action, bool left)
{
    // the console's frames are its log's; a parameter row records its own Save
    if (action.action == ActionClass::Read || action.action == ActionClass::Raw || action.recordsItself)
        return;
    const ValueModel& model = m_link.values();
    const std::vector<const ValueEntry*> inputs = model.inputsSentBy(action);
    if (inputs.empty()) {
        // a switch, a start or a stop: the press itself, when it sent something (a preset that
        // opens a set to review has written nothing yet)
        if (!left)
            return;
        Q_EMIT parameterSaved(action.window, action.object, action.english.isEmpty() ? action.object : action.english, QString(),
                              QString(), left);
        return;
    }
    for (const ValueEntry* input : inputs) {
        QString sent = input->text;
        if (input->secret)
            sent = QStringLiteral("***");   // never written as typed (the history hides it elsewhere too)
        Q_EMIT parameterSaved(action.window, input->object, input->english.isEmpty() ? input->object : input->english, QString(),
                              sent, left);
    }
}

void AppContext::setLanguage(UiLanguage language)
{
    m_language = language;
    m_link.setLanguage(language);
    m_link.values().setLanguage(chinese());
    ValueLabel::copyCaption() = tr2(language, QStringLiteral("Copy"), QStringLiteral("复制"));
    Q_EMIT languageChanged(language);
}

bool AppContext::showMessage(QWidget* parent, const QString& title, const QString& text,
                             MessageKind kind)
{
    // Comes before the suppression check and the blocking box, so observers are told either way.
    Q_EMIT messageShown(title, text);
    if (m_suppressBoxes)
        return m_suppressedAnswer;
    switch (kind) {
    case MessageKind::Question:
        return QMessageBox::question(parent, title, text) == QMessageBox::Yes;
    case MessageKind::Warning:
        QMessageBox::warning(parent, title, text);
        return true;
    case MessageKind::Information:
        break;
    }
    QMessageBox::information(parent, title, text);
    return true;
}

} // namespace bms
