// --sync-history [all]: the history (the one the windows keep, or --history FILE) synced with the
// team's server once, with no window and no link; exit 0 synced, 1 the server failed, 2 no
// server named, or a history or settings that will not do.
#pragma once

#include "batchjob.h"
#include "commandline.h"
#include "historysync.h"

#include <optional>

namespace bms {

class SyncHistoryJob : public BatchJob {
    Q_OBJECT
public:
    explicit SyncHistoryJob(const CommandLine& line);
    QString prepare() override;
    void start() override;

private:
    CommandLine m_line;
    QString m_path;
    std::optional<HistoryServer> m_server;
    int m_retentionDays = 365;
    QStringList m_secrets;
    HistorySyncer m_syncer;
};

} // namespace bms
