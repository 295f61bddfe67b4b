// Throughput of the receive path: framing, parsing, device-number step and routing of a
// recorded mix of gateway lines to stand-in decoders, on one core, for about two seconds.
#include "benchoptions.h"
#include "link.h"
#include "router.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace bms;

namespace {
// A decoder that does what real ones do first: compare the identifier and pick a byte.
struct StandIn : ReplyDecoder {
    quint64 seen = 0;
    quint64 matched = 0;
    void decode(const CanMessage& m) override
    {
        ++seen;
        if (m.canId.startsWith(QLatin1String("09A1000")) && m.word1.size() == 8)
            ++matched;
    }
};

QByteArray recordedMix()
{
    // Live BMS broadcasts dominate a busy bus; register replies, module reports and polls mix in.
    const char* lines[] = {
        "T,05F5E100,7,09A10001,01F40BB8,0D0C0CF0,\r\n",
        "T,05F5E100,7,09A10002,0E100D80,00320028,\r\n",
        "T,05F5E100,7,09A10003,1A2B3C4D,5E6F7081,\r\n",
        "T,05F5E100,7,09A10004,00000000,00000000,\r\n",
        "T,05F5E100,7,09A10005,0C800C1C,01020304,\r\n",
        "T,05F5E100,7,09A10006,00FF00FF,00000000,\r\n",
        "T,05F5E100,7,09A1000F,32000000,0000ABCD,\r\n",
        "T,05F5E100,7,09A11101,0CE40CE6,0CE80CEA,\r\n",
        "T,05F5E100,7,09A21021,00001234,00005678,\r\n",
        "T,05F5E100,7,09A20015,01F40258,FFFFFFFF,\r\n",
        "T,05F5E100,S2,\r\n",
        "T,05F5E100,5,\r\n",
    };
    QByteArray mix;
    for (int rep = 0; rep < 64; ++rep)
        for (const char* l : lines)
            mix += l;
    return mix;
}
} // namespace

int main(int argc, char** argv)
{
    bms::bench::BenchArgs args(argc, argv,
                               "Throughput of the receive path: framing, parsing and routing of a recorded mix of "
                               "gateway lines, on one core, for about two seconds. It takes no options.",
                               {});
    if (args.early() >= 0)
        return args.early();
    QCoreApplication app(argc, argv);
    ReplyRouter router;
    StandIn console, bms, meter, env;
    // the register console, the BMS window, the AC meter and the environment window, with their routes
    using M = RouteRule::Match;
    router.attach(RouteKey(0), &console, {{M::Every, {}}, 10});
    router.attach(RouteKey(1), &bms, {{M::Every, {}}, 40});
    router.attach(RouteKey(2), &meter, {{M::Prefix, {"09A2102", "09A2103"}}, 100});
    router.attach(RouteKey(3), &env, {{M::Exact, {"09A20015", nullptr}}, 70});
    Link link(&router);
    link.transport().setTransportKind(TransportKind::Network);

    const QByteArray mix = recordedMix();
    const qsizetype linesPerMix = mix.count('\n');
    // Cut into TCP-sized chunks that split lines at arbitrary places.
    constexpr qsizetype kChunk = 1460;
    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < mix.size(); i += kChunk)
        chunks << mix.mid(i, kChunk);

    // warm up, then measure for about two seconds
    for (int i = 0; i < 50; ++i)
        for (const QByteArray& c : chunks)
            link.transport().onNetworkData(c);
    const quint64 before = link.rxCount();
    QElapsedTimer t;
    t.start();
    quint64 rounds = 0;
    while (t.elapsed() < 2000) {
        for (int i = 0; i < 20; ++i)
            for (const QByteArray& c : chunks)
                link.transport().onNetworkData(c);
        rounds += 20;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    const quint64 lines = link.rxCount() - before;
    if (lines != rounds * quint64(linesPerMix) || bms.matched == 0) {
        return args.fail(QStringLiteral("lost lines: %1 of %2 arrived").arg(lines).arg(rounds * quint64(linesPerMix)));
    }
    const double rate = double(lines) / seconds;
    std::printf("link core: %.0f lines/s (%.0f x the 7,634 lines/s of a full 1 Mbit/s CAN bus)\n",
                rate, rate / 7634.0);
    return 0;
}
