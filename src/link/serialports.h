// The system's serial ports in a stable order (ttyACM*, ttyS*, ttyUSB* ... by name, numbers
// compared as numbers), with what the user needs to know to pick one.
#pragma once

#include <QList>
#include <functional>
#include <QString>

namespace bms {

struct SerialPortEntry {
    QString name;           // system name, e.g. "ttyUSB0"
    QString path;           // device node, e.g. "/dev/ttyUSB0"
    QString description;
    QString manufacturer;
    bool accessible = false;   // the user may open it for reading and writing
};

QList<SerialPortEntry> listSerialPorts();

// Replaces the system's list (tests stand in adapters that come and go); empty = the system's.
using SerialPortSource = std::function<QList<SerialPortEntry>()>;
void setSerialPortSource(SerialPortSource source);

// Orders port names: by the letters before the trailing number, then by the number.
bool serialPortNameLess(const QString& a, const QString& b);

// Whether the current user may open the device node (read and write).
bool serialDeviceAccessible(const QString& path);

// The fix for a serial port the user may not open (membership of the "dialout" group).
QString serialPermissionHint(bool chinese);

} // namespace bms
