// --report FILE: the commissioning report after --report-delay ms, then the run ends.
#pragma once

#include "batchjob.h"

namespace bms {

class MainWindow;

class ReportJob : public BatchJob {
    Q_OBJECT
public:
    ReportJob(MainWindow& window, QString path, int delayMs);
    QString prepare() override;   // the format and the target, before the delay
    void start() override;

private:
    MainWindow& m_window;
    QString m_path;
    int m_delayMs;
};

} // namespace bms
