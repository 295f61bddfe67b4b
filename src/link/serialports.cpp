/*
 * Lists serial ports from QSerialPortInfo, or from an installed replacement source, sorted so that
 * numbered names follow numeric order. Each system entry also records whether the process may read
 * and write the device node. The replacement source is shared static state; while one is set, its
 * list is returned as is, neither sorted nor checked for access.
 */
#include "serialports.h"

#include <QFile>
#include <QSerialPortInfo>
#include <algorithm>
#include <unistd.h>

namespace bms {

namespace {
// "ttyUSB10" -> ("ttyUSB", 10); a name without a trailing number gets -1.
std::pair<QString, qint64> splitName(const QString& name)
{
    qsizetype i = name.size();
    while (i > 0 && name.at(i - 1).isDigit())
        --i;
    const QString digits = name.mid(i);
    bool ok = false;
    // Eighteen digits fit in a qint64, so this cannot overflow; with no digits the conversion
    // fails and gives -1, which puts "ttyS" before "ttyS0".
    const qint64 n = digits.left(18).toLongLong(&ok);
    return {name.left(i), ok ? n : -1};
}
} // namespace

bool serialPortNameLess(const QString& a, const QString& b)
{
    const auto [pa, na] = splitName(a);
    const auto [pb, nb] = splitName(b);
    if (pa != pb)
        return pa < pb;
    if (na != nb)
        return na < nb;
    // Different names can split alike, such as "ttyS1" and "ttyS01"; the full text then decides.
    return a < b;
}

bool serialDeviceAccessible(const QString& path)
{
    // access() does not open the device, so a port already in use elsewhere can still count as
    // accessible.
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

namespace {
SerialPortSource& portSource()
{
    static SerialPortSource source;
    return source;
}
} // namespace

void setSerialPortSource(SerialPortSource source) { portSource() = std::move(source); }

QList<SerialPortEntry> listSerialPorts()
{
    if (portSource())
        return portSource()();
    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialPortEntry e;
        e.name = info.portName();
        e.path = info.systemLocation();
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        e.accessible = serialDeviceAccessible(e.path);
        ports << e;
    }
    std::sort(ports.begin(), ports.end(), [](const SerialPortEntry& a, const SerialPortEntry& b) {
        return serialPortNameLess(a.name, b.name);
    });
    return ports;
}

QString serialPermissionHint(bool chinese)
{
    return chinese ? QStringLiteral("没有权限：请把当前用户加入 dialout 组（sudo usermod -aG dialout $USER），"
                                    "然后重新登录系统。")
                   : QStringLiteral("No permission: add your user to the 'dialout' group "
                                    "(sudo usermod -aG dialout $USER), then log out and in again.");
}

} // namespace bms
