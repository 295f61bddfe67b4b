/*
 * Turns clicks on the tool buttons into calls on the running session and shows the session's state
 * in the buttons' texts and visibility. The click handlers ask for a file, then start or stop the
 * work. Signals from the session, its replayer and its link lead back to updateButtons, which
 * reads the whole state afresh, so the order in which they arrive does not matter. Failures from
 * the handlers and from the signals meet in showFailure. Opening a recording goes through the
 * timeline bar, which plays it once it is read.
 */
#include "sessiontoolspanel.h"

#include "appcontext.h"
#include "link.h"
#include "panelwidgets.h"
#include "runningsession.h"
#include "timelinebar.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QPushButton>

namespace bms {

// The buttons are created without text, and the timeline and pause button without their proper
// visibility. Both are put right by the first updateButtons, so applyLanguage should follow
// construction.
SessionToolsPanel::SessionToolsPanel(AppContext& context, RunningSession& session, QWidget* parent)
    : QWidget(parent), m_context(context), m_session(session), m_language(context.language())
{
    setObjectName(QStringLiteral("toolsRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* l = new QHBoxLayout;
    column->addLayout(l);
    // Adds the button to the row at once, so the order of these calls, with the widgets added
    // between them, is the order on screen.
    const auto button = [&](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        l->addWidget(b);
        return b;
    };
    m_reportButton = button("reportButton");
    // who commissions, for the report's summary (kept for this run)
    m_operator = new QLineEdit(this);
    m_operator->setObjectName(QStringLiteral("操作员设定编辑框"));
    m_operator->setMaximumWidth(160);
    l->addWidget(m_operator);
    m_recordButton = button("recordButton");
    m_replayButton = button("replayButton");
    m_replayPause = button("replayPauseButton");
    m_replayPosition = makeLabel("replayPositionLabel", QString(), this);
    l->addWidget(m_replayPosition);
    l->addStretch(1);
    // the open recording's timeline, under the buttons while there is one
    m_timeline = new TimelineBar(m_session.replayer(), this);
    column->addWidget(m_timeline);
    connect(&m_session.replayer(), &Replayer::openFailed, this, [this](const QString& reason) { showFailure(reason); });
    connect(m_reportButton, &QPushButton::clicked, this, &SessionToolsPanel::onReportClicked);
    connect(m_recordButton, &QPushButton::clicked, this, &SessionToolsPanel::onRecordClicked);
    connect(m_replayButton, &QPushButton::clicked, this, &SessionToolsPanel::onReplayClicked);
    connect(m_replayPause, &QPushButton::clicked, &m_session, &RunningSession::toggleReplayPause);

    connect(&m_session, &RunningSession::recordingChanged, this, &SessionToolsPanel::updateButtons);
    connect(&m_session, &RunningSession::replayChanged, this, &SessionToolsPanel::updateButtons);
    // Passes logged as true because the session has already written this message to the console; a
    // second line would repeat it.
    connect(&m_session, &RunningSession::recordingFailed, this,
            [this](const QString& message) { showFailure(message, true); });
    connect(&m_session.link(), &Link::stateChanged, this, &SessionToolsPanel::updateButtons);   // no replay while the link runs
}

void SessionToolsPanel::applyLanguage(UiLanguage language)
{
    m_language = language;
    m_timeline->applyLanguage(language);
    updateButtons();
}

// Keeps no state of its own: it can be called at any time and as often as needed, and it also
// serves as the language switch for the texts.
void SessionToolsPanel::updateButtons()
{
    const Replayer& replayer = m_session.replayer();
    m_reportButton->setText(tr2(m_language, QStringLiteral("Report"), QStringLiteral("报告")));
    m_operator->setPlaceholderText(tr2(m_language, QStringLiteral("Operator"), QStringLiteral("操作员")));
    m_operator->setToolTip(tr2(m_language, QStringLiteral("The operator the report names"), QStringLiteral("报告上署名的操作员")));
    m_recordButton->setText(m_session.recording() ? tr2(m_language, QStringLiteral("Stop recording"), QStringLiteral("停止记录"))
                                                  : tr2(m_language, QStringLiteral("Record"), QStringLiteral("记录")));
    const bool replaying = replayer.active();
    m_replayButton->setText(replaying ? tr2(m_language, QStringLiteral("Stop replay"), QStringLiteral("停止回放"))
                                      : tr2(m_language, QStringLiteral("Replay…"), QStringLiteral("回放…")));
    // While a replay is active the button means stop and must stay usable whatever the link's
    // state. Otherwise it means start, which needs a stopped link.
    m_replayButton->setEnabled(replaying || m_session.link().state() == LinkState::Stopped);
    // A replay that has reached its end can still be active. The button then still offers to stop
    // it, but there is nothing left to pause.
    m_replayPause->setVisible(replaying && !replayer.ended());
    m_replayPause->setText(replayer.paused() ? tr2(m_language, QStringLiteral("Play"), QStringLiteral("继续"))
                                             : tr2(m_language, QStringLiteral("Pause"), QStringLiteral("暂停")));
    // The position stays readable after a replay has stopped, as long as it had moved past the
    // first line.
    m_replayPosition->setVisible(replaying || replayer.position() > 0);
    // The opening state counts too, so that the bar can show the reading progress before there is
    // an index.
    m_timeline->setVisible(replayer.loaded() || replayer.opening());
    m_replayPosition->setText(QStringLiteral("%1 / %2 s, %3 / %4")
                                  .arg(replayer.elapsedSeconds(), 0, 'f', 1)
                                  .arg(replayer.durationSeconds(), 0, 'f', 1)
                                  .arg(replayer.position())
                                  .arg(replayer.lines())
                              + (replayer.skipped() > 0 ? tr2(m_language, QStringLiteral(", %1 skipped"),
                                                                          QStringLiteral("，跳过 %1 行"))
                                                              .arg(replayer.skipped())
                                                        : QString()));
}

// The error notice and the console line come before the box, so both are in place by the time the
// user is asked to read it.
void SessionToolsPanel::showFailure(const QString& message, bool logged)
{
    m_context.raiseError();
    if (!logged)
        m_context.logReceived(message);
    m_context.showMessage(window(), tr2(m_language, QStringLiteral("Error"), QStringLiteral("错误")),
                          message, AppContext::MessageKind::Warning);
}

// An empty result means success, as onReportClicked relies on. A missing writer is therefore
// reported as a text and not as an empty string.
QString SessionToolsPanel::writeReport(const QString& path)
{
    if (!m_reportWriter)
        return QStringLiteral("no report writer");
    return m_reportWriter(path);
}

// A field holding just spaces counts as no name, and "  Operator 1 " gives "Operator 1".
QString SessionToolsPanel::operatorName() const { return m_operator->text().trimmed(); }

void SessionToolsPanel::setOperatorName(const QString& name) { m_operator->setText(name); }

void SessionToolsPanel::onReportClicked()
{
    const QString path = QFileDialog::getSaveFileName(window(), m_reportButton->text(), QStringLiteral("bmsdesk-report.html"),
                                                      QStringLiteral("HTML (*.html);;PDF (*.pdf);;JSON (*.json)"));
    // A cancelled dialog returns an empty path, which is not a failure and leaves everything as it
    // was.
    if (path.isEmpty())
        return;
    if (const QString error = writeReport(path); !error.isEmpty())
        showFailure(error);
}

// One button serves both directions: a running recording is stopped without a question, otherwise
// a file is chosen and the recording started.
void SessionToolsPanel::onRecordClicked()
{
    if (m_session.recording()) {
        m_session.stopRecording();
        return;
    }
    const QString path = QFileDialog::getSaveFileName(window(), m_recordButton->text(), QStringLiteral("bmsdesk.rec"),
                                                      m_context.tr2(QStringLiteral("Recordings (*.rec *.log *.txt)"),
                                                                    QStringLiteral("录制文件 (*.rec *.log *.txt)")));
    if (path.isEmpty())
        return;
    QString error;
    if (!m_session.startRecording(path, &error))
        showFailure(error);
}

void SessionToolsPanel::onReplayClicked()
{
    if (m_session.replayer().active()) {
        m_session.stopReplay();
        return;
    }
    const QString path = QFileDialog::getOpenFileName(window(), m_replayButton->text(), QString(),
                                                      m_context.tr2(QStringLiteral("Recordings and CAN logs (*.rec *.log *.txt *.asc);;All files (*)"),
                                                                    QStringLiteral("录制文件和CAN日志 (*.rec *.log *.txt *.asc);;所有文件 (*)")));
    if (path.isEmpty())
        return;
    // The button is disabled while the link runs, but the file dialog keeps processing events, so
    // the link may have started since the click. The state is therefore tested again after the
    // dialog.
    if (m_session.link().state() != LinkState::Stopped) {
        showFailure(m_context.tr2(QStringLiteral("Stop the link before replaying a recording"), QStringLiteral("请先停止连接再回放录制文件")));
        return;
    }
    // read on a worker (the bar shows how far), then played
    m_timeline->open(path);
    // The timeline's visibility depends on the replayer's opening state, which may have changed
    // with the call just made.
    updateButtons();
}

} // namespace bms
