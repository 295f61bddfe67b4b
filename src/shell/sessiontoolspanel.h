// The session tools under the launcher: Report (written by the report writer the application
// sets), Record and Replay of the session, and while a replay runs its pause button and position;
// under them, while a recording is open, its timeline bar (Replay reads the file on a worker and
// plays it once it is read).
// A failure is told in the error notice, the console and a box.
//
// Object names: toolsRow, reportButton, 操作员设定编辑框, recordButton, replayButton, replayPauseButton,
// replayPositionLabel, and the timeline bar's (replayTimelineBar, replayTimeline, ...).
#pragma once

#include "uilanguage.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace bms {

class AppContext;
class RunningSession;

class SessionToolsPanel : public QWidget {
    Q_OBJECT
public:
    SessionToolsPanel(AppContext& context, RunningSession& session, QWidget* parent = nullptr);

    // Writes the commissioning report to a path; gives the reason when it could not.
    using ReportWriter = std::function<QString(const QString& path)>;
    void setReportWriter(ReportWriter writer) { m_reportWriter = std::move(writer); }
    QString writeReport(const QString& path);
    // The operator field beside Report (操作员设定编辑框): who the report names.
    QString operatorName() const;
    void setOperatorName(const QString& name);

    void applyLanguage(UiLanguage language);

private:
    void updateButtons();
    void onReportClicked();
    void onRecordClicked();
    void onReplayClicked();
    // The notice, the console line (unless the session wrote it) and a box.
    void showFailure(const QString& message, bool logged = false);

    AppContext& m_context;
    RunningSession& m_session;
    UiLanguage m_language;
    ReportWriter m_reportWriter;
    QPushButton* m_reportButton = nullptr;
    QLineEdit* m_operator = nullptr;
    QPushButton* m_recordButton = nullptr;
    QPushButton* m_replayButton = nullptr;
    QPushButton* m_replayPause = nullptr;
    QLabel* m_replayPosition = nullptr;
    class TimelineBar* m_timeline = nullptr;
};

} // namespace bms
