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
