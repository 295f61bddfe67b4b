/*
 * Loads a parameter set and decides whether it may be used with the connected BMS. prepare() must
 * have succeeded first, since the later steps use m_set unchecked. checkIdentity() asks for the
 * firmware only when the set names one, then decide() either calls the job's continuation or
 * aborts.
 */
#include "parametersetjob.h"

#include "bmsdebugwindow.h"
#include "link.h"

#include "valuelabel.h"

#include <QLabel>
#include <QPointer>

namespace bms {

ParameterSetJob::ParameterSetJob(QString option, MainWindow& window, AppContext& context, QString path, bool anyDevice,
                                 const char* does, const char* doing)
    : BmsJob(std::move(option), window, context), m_path(std::move(path)), m_anyDevice(anyDevice), m_does(does), m_doing(doing)
{
}

QString ParameterSetJob::prepare()
{
    QString error;
    m_set = ParameterSet::read(m_path, &error);
    return m_set ? QString() : error;
}

void ParameterSetJob::checkIdentity(BmsDebugWindow& bms, std::function<void(BmsDebugWindow&)> then)
{
    if (m_set->firmware.isEmpty()) {
        decide(bms, then);
        return;
    }
    // the connected BMS's firmware, to compare with the set's (a read refused leaves it unknown)
    bms.context().link().values().press(modelWindowName(&bms), QStringLiteral("读BMC主机版本按钮"));
    // The window can be closed during the wait, so the callbacks hold it through a QPointer that
    // turns null.
    QPointer<BmsDebugWindow> window(&bms);
    // The outcome flag is ignored: if no firmware came in time, decide() still runs, with the
    // firmware empty.
    whenReady([window] { return window && !window->firmwareGiven().isEmpty(); }, ParameterSetReader::kAnswerTimeoutMs,
              [this, window, then = std::move(then)](bool) {
                  if (window)
                      decide(*window, then);
                  else
                      abort(QStringLiteral("the BMS window closed"));
              });
}

void ParameterSetJob::decide(BmsDebugWindow& bms, const std::function<void(BmsDebugWindow&)>& then)
{
    if (const QString difference = m_set->differenceFrom(link().deviceNumber(), bms.firmwareGiven()); !difference.isEmpty()) {
        if (!m_anyDevice) {
            abort(QStringLiteral("%1: %2 (--any-device %3 it anyway)").arg(m_path, difference, QLatin1String(m_does)), kBadArguments);
            return;
        }
        progress(QStringLiteral("%1 anyway: %2").arg(QLatin1String(m_doing), difference));
    }
    then(bms);
}

} // namespace bms
