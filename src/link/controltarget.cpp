/*
 * Turns the first word of a PCS control target into the Chinese text that heads its label.
 */
#include "controltarget.h"

#include "codec.h"

namespace bms {

QString pcsTargetHead(const QString& word1)
{
    const qint64 s = wordField(word1, 1, 2);
    // The mask keeps ten bits, so the SOC reads 102.3 at most.
    return QString(s & 1 ? QStringLiteral("开机，") : QStringLiteral("关机，")) + (s & 2 ? QStringLiteral("并网，") : QStringLiteral("离网，"))
           + QStringLiteral("模式") + word1.mid(3, 1) + QStringLiteral("，") + QStringLiteral("基准SOC=")
           + formatFixed(double(wordField(word1, 5, 4) & 1023) / 10.0, 1);
}

} // namespace bms
