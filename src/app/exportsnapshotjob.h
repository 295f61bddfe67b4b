// --export-snapshot ID FILE: a snapshot of the history (the rows a read or a write's backup
// found) written as a parameter-set file, so that --apply-parameters FILE writes it back. The
// set names the installation the snapshot was taken on (its device number, and the firmware the
// history last saw on it), so that it is refused on another BMS unless --any-device is given.
// Needs no display; the history file is opened read-only and left as it is. Exit 0 written, 1
// the file could not be written, 2 no such history or snapshot.
#pragma once

#include "batchjob.h"

#include <QJsonObject>
#include <optional>

namespace bms {

class ExportSnapshotJob : public BatchJob {
    Q_OBJECT
public:
    ExportSnapshotJob(QString history, QString id, QString path);
    void start() override;

    // The snapshot `id` of `history` as a parameter set; nothing, with why in `error`, when the
    // file or the snapshot is not there.
    static std::optional<QJsonObject> snapshotSet(const QString& history, const QString& id, QString* error);

private:
    QString m_history;
    QString m_id;
    QString m_path;
};

} // namespace bms
