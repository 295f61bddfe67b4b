// The backup before a write of many rows (a set applied from the command line, a procedure's
// step, the parameter-set dialog, a chemistry preset): the rows the write is about to change are
// read from the device first and kept in the history as a "before write" snapshot, under the id
// the changes of the write that follows carry. Writing that snapshot back undoes the write.
//
// A read that does not give every row's value (a row without an answer, one answered with Error,
// a link that is down, a cancel) is a failed backup: the caller does not start the write (a
// window may ask whether to write without one). Without a history the rows are read all the
// same, so a write never starts on a device that does not answer its rows.
#pragma once

#include "historystore.h"
#include "parameterset.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

namespace bms {

class BmsDebugWindow;

class WriteBackup : public QObject {
    Q_OBJECT
public:
    // `source` names the write in the history ("--apply-parameters set.json").
    WriteBackup(BmsDebugWindow& window, QString source, QObject* parent = nullptr);
    ~WriteBackup() override;   // ends a write still marked

    // Reads `objects` (the rows of the window among them), then `finished`.
    void start(const QSet<QString>& objects);
    void cancel();
    bool running() const { return m_reader && m_reader->running(); }
    // After `finished`: why the backup failed, in `language`; empty when it did not.
    QString failure(UiLanguage language) const;
    bool ok() const { return m_done && m_failedRows.isEmpty() && !m_cancelled; }
    const QList<HistorySnapshotRow>& rows() const { return m_rows; }
    QString writeId() const { return m_writeId; }
    int total() const { return m_reader ? m_reader->total() : 0; }

    // The write that follows starts and ends: the changes saved between carry the backup's id.
    void writeStarted();
    void writeEnded();

Q_SIGNALS:
    void progressed(int done, int total);
    void finished(bool ok);

private:
    void read(bool cancelled);

    QPointer<BmsDebugWindow> m_window;
    QString m_source;
    QString m_writeId;
    ParameterSetReader* m_reader = nullptr;
    QList<HistorySnapshotRow> m_rows;
    QStringList m_failedRows;   // captions of the rows without a value
    bool m_linkDown = false;
    bool m_cancelled = false;
    bool m_done = false;
    QPointer<HistoryStore> m_writing;   // the history marking the write
};

} // namespace bms
