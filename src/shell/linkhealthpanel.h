// The link-health line under the connection rows: rates, bad lines, connects and losses, the age
// of the last line and the loop's lateness, refreshed with the status tick; and the "reconnect
// when lost" choice of the session, kept in the system settings.
//
// Object names: reconnectBox, linkHealthLabel.
#pragma once

#include "linkhealth.h"
#include "uilanguage.h"

#include <QElapsedTimer>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace bms {

class AppContext;
class RunningSession;

class LinkHealthPanel : public QWidget {
    Q_OBJECT
public:
    LinkHealthPanel(AppContext& context, RunningSession& session, QWidget* parent = nullptr);

    void applyLanguage(UiLanguage language);
    // One status refresh: samples the link's counters and writes the line.
    void refreshTick();
    QString healthText() const;

private:
    AppContext& m_context;
    RunningSession& m_session;
    UiLanguage m_language;
    QCheckBox* m_reconnectBox = nullptr;
    QLabel* m_healthLabel = nullptr;
    LinkHealth m_health;
    QElapsedTimer m_clock;
};

} // namespace bms
