// --report FILE: the commissioning report after --report-delay ms, then the run ends.
#pragma once

#include "batchjob.h"

namespace bms {

class MainWindow;

class ReportJob : public BatchJob {
    Q_OBJECT
public:
    // With the BMS window open and the link up, the report waits this long at most for one
    // sweep of the pack overview, so that it holds every BIC's cells.
    static constexpr int kPackSweepTimeoutMs = 30000;

    // `operatorName` (--operator), when given, goes into the main window's operator field.
    ReportJob(MainWindow& window, QString path, int delayMs, QString operatorName = {});
    QString prepare() override;   // the format and the target, before the delay
    void start() override;
    // The delay begins once `job` is done (a procedure whose result the report shows).
    void startAfter(BatchJob* job) { m_after = job; }

private:
    void write();

    MainWindow& m_window;
    QString m_path;
    int m_delayMs;
    QString m_operator;
    BatchJob* m_after = nullptr;
};

} // namespace bms
