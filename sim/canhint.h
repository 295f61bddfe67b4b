// What to do about a CAN adapter that would not open, in the words the tool uses for the same
// failure (the tool's canOpenHint; the simulator shares no code with it, so this is a copy, and a
// test keeps the two giving the same text). Empty when there is nothing to add. For socketcan it
// follows the interface's flags under `sysNet` and `reason`, what the plugin said.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace bms::sim {

inline QString canOpenHint(const QString& plugin, const QString& interface, int bitrate, const QString& reason,
                           const QString& sysNet = QStringLiteral("/sys/class/net"))
{
    if (plugin == QLatin1String("peakcan"))
        return QStringLiteral("the PEAK plugin needs the vendor's PCAN-Basic library installed");
    if (plugin != QLatin1String("socketcan"))
        return {};
    const QString& i = interface;
    const bool vcan = i.startsWith(QLatin1String("vcan"));
    QStringList hints;
    if (reason.contains(QLatin1String("Address family not supported")))
        hints << QStringLiteral("this kernel has no CAN sockets loaded: `sudo modprobe can_raw`");
    QString flags;
    QFile file(QStringLiteral("%1/%2/flags").arg(sysNet, i));
    if (file.open(QIODevice::ReadOnly))
        flags = QString::fromLatin1(file.readAll()).trimmed();
    bool ok = false;
    const uint value = flags.toUInt(&ok, 16);
    if (flags.isEmpty() && vcan)
        hints << QStringLiteral("there is no interface %1 (`ip link show type vcan` lists the virtual ones): make it with "
                                "`sudo modprobe vcan`, `sudo ip link add dev %1 type vcan` and `sudo ip link set %1 up`")
                     .arg(i);
    else if (flags.isEmpty())
        hints << QStringLiteral("there is no interface %1: is the adapter plugged in and its driver loaded? "
                                "`ip -details link show type can` lists the CAN interfaces")
                     .arg(i);
    else if (ok && !(value & 0x1) && vcan)   // IFF_UP clear; a virtual bus has no bitrate
        hints << QStringLiteral("%1 is down: bring it up with `sudo ip link set %1 up`").arg(i);
    else if (ok && !(value & 0x1))
        hints << QStringLiteral("%1 is down: bring it up with `sudo ip link set %1 up type can bitrate %2`")
                     .arg(i)
                     .arg(bitrate > 0 ? bitrate : 500000);
    return hints.join(QStringLiteral("; "));
}

} // namespace bms::sim
