// What the replay tests share: a decoder that keeps what the router hands it, a replayer on a link
// that routes to one, a file written in one go, and the time their recordings start at.
#pragma once

#include "link.h"
#include "replayer.h"
#include "router.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace bms::test {

struct Collector : ReplyDecoder {
    QList<CanMessage> frames;
    void decode(const CanMessage& msg) override { frames << msg; }
    // "ID:WORD1" of each frame
    QStringList words() const
    {
        QStringList out;
        for (const CanMessage& m : frames)
            out << m.canId + u':' + m.word1;
        return out;
    }
};

// A link whose BMS window is a Collector, and a replayer on the link.
struct ReplayRig {
    ReplyRouter router;
    Collector bms;
    Link link{&router};
    Replayer replayer{link};
    ReplayRig() { router.attach(RouteKey(0), &bms, ReplyRoute{}); }   // every message
};

inline QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& text)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    return path;
}

inline constexpr qint64 kNewYear2026 = 1767225600LL * 1000000;   // 2026-01-01T00:00:00Z in microseconds

} // namespace bms::test
