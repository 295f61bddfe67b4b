// A module's real-time clock: the computer's clock plus an offset that a write sets. Its time
// register holds second, minute, hour, 0 and its date register day of week, day, month and year
// within the century.
#pragma once

#include "canframe.h"

#include <QDateTime>

namespace bms::sim {

struct SimClock {
    qint64 offsetSeconds = 0;

    QDateTime now() const { return QDateTime::currentDateTime().addSecs(offsetSeconds); }
    quint32 timeWord() const
    {
        const QTime t = now().time();
        return packBytes(quint8(t.second()), quint8(t.minute()), quint8(t.hour()), 0);
    }
    quint32 dateWord() const
    {
        const QDate d = now().date();
        return packBytes(quint8(d.dayOfWeek()), quint8(d.day()), quint8(d.month()), quint8(d.year() % 100));
    }
    // A write of the time or the date register; false (nothing changes) when it is no time.
    bool write(bool date, quint32 word)
    {
        const QDateTime t = now();
        const QTime time = date ? t.time() : QTime(wordByte(word, 3), wordByte(word, 2), wordByte(word, 1));
        const QDate day = date ? QDate(2000 + wordByte(word, 4), wordByte(word, 3), wordByte(word, 2)) : t.date();
        if (!time.isValid() || !day.isValid())
            return false;
        offsetSeconds = QDateTime::currentDateTime().secsTo(QDateTime(day, time));
        return true;
    }
};

} // namespace bms::sim
