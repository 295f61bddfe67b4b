/*
 * Shows the link's health as one line of text and lets the user choose automatic reconnection. On
 * each refresh the panel feeds the link's counters with a time stamp to its LinkHealth object,
 * then builds the text from the rates and figures that object returns. The checkbox acts on the
 * running session at once and writes a changed choice to the settings.
 */
#include "linkhealthpanel.h"

#include "appcontext.h"
#include "link.h"
#include "panelwidgets.h"
#include "runningsession.h"
#include "valuelabel.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace bms {

LinkHealthPanel::LinkHealthPanel(AppContext& context, RunningSession& session, QWidget* parent)
    : QWidget(parent), m_context(context), m_session(session), m_language(context.language())
{
    setObjectName(QStringLiteral("linkHealthPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_reconnectBox = new QCheckBox(this);
    m_reconnectBox->setObjectName(QStringLiteral("reconnectBox"));
    layout->addWidget(m_reconnectBox);
    m_healthLabel = makeLabel("linkHealthLabel", QString(), this);
    m_healthLabel->setWordWrap(true);
    // Room for three wrapped lines, so the layout doesn't shift as the text grows up to that.
    m_healthLabel->setMinimumHeight(m_healthLabel->fontMetrics().height() * 3);
    layout->addWidget(m_healthLabel);
    connect(m_reconnectBox, &QCheckBox::toggled, this, [this](bool on) {
        m_session.setReconnect(on);
        // Works on a copy and saves only on a real difference, so restoring the stored choice at
        // start-up writes no file.
        SystemSettings s = m_context.settings();
        if (s.reconnect != on) {
            s.reconnect = on;
            m_context.setSettings(s);
            s.save(m_context.settingsDir());   // kept in bmsdesk.ini
        }
    });
    m_clock.start();
    // Comes after the connect, so that a stored true reaches the session through the handler
    // above.
    m_reconnectBox->setChecked(m_context.settings().reconnect);
}

// The health line changes its language at the next refreshTick, which reads m_language.
void LinkHealthPanel::applyLanguage(UiLanguage language)
{
    m_language = language;
    m_reconnectBox->setText(tr2(language, QStringLiteral("Reconnect when lost"), QStringLiteral("断线自动重连")));
}

void LinkHealthPanel::refreshTick()
{
    m_health.sample(m_clock.elapsed(), LinkHealth::countersOf(m_session.link()));
    setLabelText(m_healthLabel, healthText());
}

QString LinkHealthPanel::healthText() const
{
    const LinkHealth::Counters& c = m_health.counters();
    const double age = m_health.lastLineAgeSeconds();
    // A negative age has no time to show and appears as a dash.
    const QString ageText = age < 0 ? QStringLiteral("-") : QString::number(age, 'f', 1);
    QString text = tr2(m_language, QStringLiteral("in %1/s  out %2/s  malformed %3  overlong %4  connects %5  losses %6  last line %7 s ago  "
                                       "loop lateness p99 %8 ms"),
                                   QStringLiteral("收 %1 行/秒  发 %2 行/秒  格式错误 %3  超长 %4  连接 %5  断开 %6  最后一行 %7 秒前  事件延迟 p99 %8 ms"));
    // Each arg fills the lowest place number left, so the arguments must keep the order %1 to %8
    // for both languages.
    text = text.arg(m_health.rxPerSecond(), 0, 'f', 0)
               .arg(m_health.txPerSecond(), 0, 'f', 0)
               .arg(c.malformed)
               .arg(c.overlong)
               .arg(c.connects)
               .arg(c.losses)
               .arg(ageText)
               .arg(m_health.latenessP99Ms(), 0, 'f', 0);
    const Link& link = m_session.link();
    if (link.transport().transportKind() == TransportKind::Can && link.transport().canErrorFrames() > 0)
        text += tr2(m_language, QStringLiteral("  error frames %1"), QStringLiteral("  错误帧 %1")).arg(link.transport().canErrorFrames());
    if (m_session.reconnectPending())
        text += tr2(m_language, QStringLiteral("  (reconnect pending)"), QStringLiteral("  （等待重连）"));
    return text;
}

} // namespace bms
