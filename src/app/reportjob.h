// --report FILE: the commissioning report after --report-delay ms, then the run ends. With the
// BMS window open, the link up and the BIC count known it first reads every BIC's cells once
// (bounded by the installed BICs times the per-BIC time-out); without the count it does not wait.
// With a baseline it reads the parameter set first.
#pragma once

#include "batchjob.h"

class QTimer;

namespace bms {

class BmsDebugWindow;
class MainWindow;

class ReportJob : public BatchJob {
    Q_OBJECT
public:
    // `operatorName` (--operator), when given, goes into the main window's operator field.
    ReportJob(MainWindow& window, QString path, int delayMs, QString operatorName = {});
    QString prepare() override;   // the format and the target, before the delay
    void start() override;
    // The delay begins once `job` is done (a procedure whose result the report shows).
    void startAfter(BatchJob* job) { m_after = job; }
    // Reads the BMS's parameter set before the report (with --baseline: the summary compares
    // what the device gave, not displays never asked).
    void setReadParameters(bool on) { m_readParameters = on; }

private:
    void readParametersThenWrite(BmsDebugWindow& bms);
    void sweepThenWrite();
    void write();

    MainWindow& m_window;
    QString m_path;
    int m_delayMs;
    QString m_operator;
    BatchJob* m_after = nullptr;
    bool m_readParameters = false;
    static constexpr int kLoginWaitMs = 15000;
    QTimer* m_loginWait = nullptr;
};

} // namespace bms
