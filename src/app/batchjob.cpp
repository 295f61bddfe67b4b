/*
 * Gives batch jobs their shared output and ending: lines go through the BatchOutput callbacks, and
 * without setOutput() they are dropped while failures and the exit code are still recorded.
 */
#include "batchjob.h"

#include <algorithm>
#include <cstdio>

namespace bms {

namespace {

void writeLine(FILE* stream, const QString& line)
{
    std::fputs(line.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    // Flushed per line, so a program reading a pipe gets the line at once.
    std::fflush(stream);
}

} // namespace

BatchOutput BatchOutput::console()
{
    return {[](const QString& line) { writeLine(stdout, line); }, [](const QString& line) { writeLine(stderr, line); }};
}

BatchJob::BatchJob(QString option, QObject* parent) : QObject(parent), m_option(std::move(option)) {}

void BatchJob::progress(const QString& text)
{
    if (m_output)
        m_output->err(QStringLiteral("bmsdesk: %1: %2").arg(m_option, text));
}

void BatchJob::failure(const QString& reason, int code)
{
    m_failures << reason;
    // The code never falls: 2 followed by a failure with 1 stays 2.
    m_exitCode = std::max(m_exitCode, code);
    progress(reason);
}

void BatchJob::finish(const QString& summary, const QStringList& details)
{
    if (m_finished)
        return;
    // Set before anything is printed or emitted, so a nested finish() returns at once.
    m_finished = true;
    if (!summary.isEmpty() && m_output)
        m_output->out(QStringLiteral("bmsdesk: ") + summary);
    for (const QString& line : details)
        printData(line);
    Q_EMIT finished();
}

void BatchJob::printData(const QString& text)
{
    if (m_output)
        m_output->out(text);
}

} // namespace bms
