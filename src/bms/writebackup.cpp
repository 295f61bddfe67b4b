/*
 * Reads the rows that a write will change and stores them in the history as a BeforeWrite
 * snapshot, tied to the write by one id. The caller runs start, waits for finished, and can ask
 * failure for the reason if the backup is not ok. writeStarted and writeEnded then bracket the
 * actual write under the same id.
 */
#include "writebackup.h"

#include "appcontext.h"
#include "bmsdebugwindow.h"
#include "link.h"

#include <QJsonArray>

namespace bms {

namespace {

// Rows named in a reason, then their count.
constexpr int kNamedRows = 5;

// Seven names give the first five and "and 2 more"; exactly five are listed without a count.
QString shortList(const QStringList& names, UiLanguage language)
{
    const QString shown = names.mid(0, kNamedRows).join(tr2(language, QStringLiteral(", "), QStringLiteral("、")));
    if (names.size() <= kNamedRows)
        return shown;
    return tr2(language, QStringLiteral("%1 and %2 more"), QStringLiteral("%1 等另 %2 项")).arg(shown).arg(names.size() - kNamedRows);
}

} // namespace

WriteBackup::WriteBackup(BmsDebugWindow& window, QString source, QObject* parent)
    : QObject(parent), m_window(&window), m_source(std::move(source)), m_writeId(HistoryStore::newWriteId())
{
}

WriteBackup::~WriteBackup()
{
    // Closes a write that is still open, so its id does not stay current in the history.
    writeEnded();
}

void WriteBackup::start(const QSet<QString>& objects)
{
    if (!m_window || running())
        return;
    m_rows.clear();
    m_failedRows.clear();
    m_linkDown = !m_window->context().link().connected();
    m_cancelled = false;
    m_done = false;
    // Created once and reused, so the signals are connected once and read() runs once per finished
    // read.
    if (!m_reader) {
        m_reader = new ParameterSetReader(*m_window, this);
        connect(m_reader, &ParameterSetReader::progressed, this, &WriteBackup::progressed);
        connect(m_reader, &ParameterSetReader::finished, this, &WriteBackup::read);
    }
    m_reader->restrictTo(objects);
    m_reader->start();
}

void WriteBackup::cancel()
{
    if (m_reader)
        m_reader->cancel();
}

void WriteBackup::read(bool cancelled)
{
    m_done = true;
    m_cancelled = cancelled;
    if (!cancelled) {
        const QJsonObject set = m_reader->result();
        for (const QJsonValue& v : set.value(QStringLiteral("rows")).toArray()) {
            const QJsonObject r = v.toObject();
            const QString value = r.value(QStringLiteral("value")).toString();
            if (value == QLatin1String(ParameterSetReader::kNoAnswer))
                m_failedRows << r.value(QStringLiteral("caption")).toString();
            else
                m_rows.append({r.value(QStringLiteral("object")).toString(), r.value(QStringLiteral("caption")).toString(), value});
        }
        for (const QJsonValue& v : set.value(QStringLiteral("unread")).toArray())
            m_failedRows << v.toObject().value(QStringLiteral("caption")).toString();
        // Asked again because the link can drop during the read.
        if (m_window && !m_window->context().link().connected())
            m_linkDown = true;
    }
    // only a whole backup is kept: a part of one could not undo the write
    if (ok() && !m_rows.isEmpty() && m_window)
        if (HistoryStore* history = m_window->context().history())
            history->addSnapshot(m_source, m_rows, SnapshotKind::BeforeWrite, m_writeId);
    // Emitted after the snapshot is handed to the history, so a slot that starts the write comes
    // after the old values are recorded.
    Q_EMIT finished(ok());
}

QString WriteBackup::failure(UiLanguage language) const
{
    if (!m_done || ok())
        return QString();
    // Cancelling outranks a lost link, and that outranks the row count, where 2 failed and 8 read
    // rows give "2 of 10".
    if (m_cancelled)
        return tr2(language, QStringLiteral("the read of the rows before the write was cancelled"),
                   QStringLiteral("写入前的参数读取已取消"));
    if (m_linkDown)
        return tr2(language, QStringLiteral("the rows could not be read before the write: the link is down"),
                   QStringLiteral("写入前无法读取参数：连接已断开"));
    return tr2(language, QStringLiteral("the rows could not be read before the write: %1 of %2 gave no value (%3)"),
               QStringLiteral("写入前无法读取参数：%2 项中有 %1 项未给出数值（%3）"))
        .arg(m_failedRows.size())
        .arg(m_failedRows.size() + m_rows.size())
        .arg(shortList(m_failedRows, language));
}

void WriteBackup::writeStarted()
{
    if (!m_window)
        return;
    // Marks the write only when read() had rows to store as its snapshot.
    if (HistoryStore* history = m_window->context().history(); history && ok() && !m_rows.isEmpty()) {
        history->beginWrite(m_writeId);
        m_writing = history;
    }
}

void WriteBackup::writeEnded()
{
    // Ends only its own write, not one begun since under another id; the null below makes a second
    // call do nothing.
    if (m_writing && m_writing->currentWrite() == m_writeId)
        m_writing->endWrite();
    m_writing = nullptr;
}

} // namespace bms
