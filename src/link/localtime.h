// Pins the local time zone for the process. With TZ unset, every local-time conversion makes
// the C library stat /etc/localtime again; the virtual CAN bus stamps each frame with the local
// time, so at a full bus that is thousands of system calls a second on the GUI thread. With TZ
// naming the same file the zone is read once (a zone change shows after a restart).
#pragma once

#include <QFile>
#include <QtGlobal>

namespace bms {

inline void pinLocalTimeZone()
{
    if (qEnvironmentVariableIsSet("TZ") || !QFile::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", ":/etc/localtime");
}

} // namespace bms
