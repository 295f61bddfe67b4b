#include "desktophistory.h"

#include "appcontext.h"
#include "commandline.h"
#include "parametercompare.h"
#include "runningsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

namespace bms {

QString DesktopHistory::fileFor(const CommandLine& line, const QString& demoDir, const QString& settingsDir,
                                const QString& programDir, const QString& dataDir)
{
    const QString name = QStringLiteral("history.sqlite");
    if (line.noHistory)
        return QString();
    if (!line.history.isEmpty())
        return line.history;
    if (!demoDir.isEmpty())
        return QDir(demoDir).filePath(name);
    if (!programDir.isEmpty() && QDir(settingsDir) == QDir(programDir))
        return QDir(programDir).filePath(name);
    return HistoryStore::defaultPath(dataDir);
}

QString DesktopHistory::refusal(const CommandLine& line)
{
    return line.noHistory || line.history.isEmpty() ? QString() : HistoryStore::fileProblem(line.history);
}

DesktopHistory::DesktopHistory(const QString& path, AppContext& context, RunningSession& session, bool givenByName)
{
    if (path.isEmpty())
        return;
    m_store = std::make_unique<HistoryStore>();
    m_feeder = std::make_unique<HistoryFeeder>(context.link(), *m_store);
    m_feeder->setToolVersion(QCoreApplication::applicationVersion());
    HistoryFeeder* feeder = m_feeder.get();
    Link* link = &context.link();
    QObject::connect(m_store.get(), &HistoryStore::problem, &context, [&context, link](const QString& message) {
        std::fprintf(stderr, "bmsdesk: %s\n", qPrintable(message));
        link->logReceived(message + QStringLiteral("\r\n"));
        context.raiseError(message);
    });
    QObject::connect(&context, &AppContext::errorRaised, feeder, &HistoryFeeder::errorNotice);
    QObject::connect(&context, &AppContext::languageChanged, m_store.get(), &HistoryStore::setLanguage);
    QObject::connect(&session, &RunningSession::recordingChanged, feeder, [this, &session, feeder] {
        if (session.recording()) {
            m_recording = session.recorder().path();
            feeder->recordingStarted(m_recording);
        } else if (!m_recording.isEmpty()) {
            feeder->recordingStopped(m_recording);
            m_recording.clear();
        }
    });
    // every run in the history, as the result it wrote (its digest included)
    QObject::connect(&session.procedures(), &ProcedureResults::finished, feeder, [feeder](const ProcedureResult& result) {
        feeder->procedureRun(QString::fromUtf8(QJsonDocument(result.toJson()).toJson(QJsonDocument::Compact)));
    });
    QObject::connect(&context, &AppContext::parameterSaved, feeder, &HistoryFeeder::parameterSaved);
    QObject::connect(&context, &AppContext::parameterAnswered, feeder, &HistoryFeeder::parameterAnswered);
    QObject::connect(&context, &AppContext::parameterReadBack, feeder, &HistoryFeeder::parameterRead);
    QObject::connect(&context, &AppContext::parameterSetApplied, feeder, &HistoryFeeder::parameterSetApplied);
    QObject::connect(&context, &AppContext::parameterSetRead, feeder, [this](const QJsonObject& set) {
        m_feeder->snapshotTaken(QStringLiteral("parameter read"), parameterRowsOf(set));
    });

    HistoryOptions options;
    options.path = path;
    options.givenByName = givenByName;
    options.language = context.language();
    options.retentionDays = context.settings().historyRetentionDays;
    options.secrets = context.settings().factoryAccessCodes;
    options.secrets << context.settings().defaultPassword << context.link().session().password();
    m_store->open(options);
    // the installation as the windows read it (its device number names the installation)
    ValueModel& model = context.link().values();
    const auto keepIdentity = [store = m_store.get()](const InstallationIdentity& id) { store->setIdentity(id.bmc, id.firmware); };
    keepIdentity(model.identity());
    m_identityWatch = model.watchIdentity(keepIdentity);
    context.setHistory(m_store.get());
    m_context = &context;
}

DesktopHistory::~DesktopHistory()
{
    if (m_context) {
        m_context->setHistory(nullptr);
        m_context->link().values().unwatchIdentity(m_identityWatch);
    }
    m_feeder.reset();
    if (m_store)
        m_store->close();
}

void DesktopHistory::commit()
{
    if (m_store)
        m_store->commit();
}

void DesktopHistory::reportWritten(const QString& path)
{
    if (m_feeder)
        m_feeder->reportWritten(path);
}

} // namespace bms
