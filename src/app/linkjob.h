// The link of a run that ends by itself (--connect, --demo, --can). A link that never comes up
// (a CAN plugin or interface that is missing, a kernel without CAN sockets, a serial port that is
// not there, a network that refuses) fails the run with one line, "bmsdesk: --can: <reason>",
// the reason the error notice shows (or, where the notice shows none, the console's line with
// what the transport said), and the report's summary names it. It runs alongside the other jobs
// and says nothing when another job has already told why (a parameter job's "not logged in").
#pragma once

#include "batchjob.h"
#include "report.h"

#include <optional>

namespace bms {

class BatchRun;
class Link;

class LinkJob : public BatchJob {
    Q_OBJECT
public:
    // `option`: the option that asked for the link, as typed ("--can", "--connect", "--demo").
    LinkJob(Link& link, QString option);
    void start() override;
    bool endsRun() const override { return false; }
    void wrapUp() override;

    // Why the link never came up; empty while it did, or has not given up yet.
    const QString& reason() const { return m_reason; }
    // The report's part for the link of `run` that never came up; nothing otherwise.
    static std::optional<SummaryPart> summaryPart(const BatchRun& run, UiLanguage language);

private:
    void checkGivenUp();
    void giveUp(const QString& why);
    QString endpoint() const;

    Link& m_link;
    QString m_notice;      // what the error notice said besides its advice
    QString m_transport;   // why the transport would not open or went away
    QString m_lastLog;     // the link's last console line
    QString m_reason;
    bool m_cameUp = false;
    bool m_attempted = false;   // the link has started connecting
};

} // namespace bms
