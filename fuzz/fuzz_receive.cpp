// The receive path from bytes to decoders: framing in both modes, parsing, the device-number
// step, the received-type actions and routing. The first byte picks the mode.
#include "link.h"
#include "settingsfile.h"
#include "router.h"

#include <QCoreApplication>

using namespace bms;

namespace {
struct Sink : ReplyDecoder {
    quint64 n = 0;
    void decode(const CanMessage& m) override { n += quint64(m.canId.size() + m.word1.size() + m.word2.size()); }
};

struct Rig {
    int argc = 1;
    char name[8] = "fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    ReplyRouter router;
    // one receiver of every kind of rule
    static constexpr ReplyRoute kRoutes[] = {
        {{RouteRule::Match::Every, {}}, 10},
        {{RouteRule::Match::Exact, {"09A20015", "20000001"}}, 20},
        {{RouteRule::Match::Prefix, {"09A2102", "09A1FB"}}, 30},
        {{RouteRule::Match::RegisterGroup7OrPrefix, {"09A1000F", "09A130"}}, 40},
    };
    Sink sinks[std::size(kRoutes)];
    Link link{&router};
    Rig()
    {
        for (size_t k = 0; k < std::size(kRoutes); ++k)
            router.attach(RouteKey(int(k)), &sinks[k], kRoutes[k]);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    if (size == 0)
        return 0;
    const bool serial = data[0] & 1;
    rig.link.transport().setTransportKind(serial ? TransportKind::Serial : TransportKind::Network);
    rig.link.session().setNetworkMode(networkModeOfIndex(data[0] >> 1 & 3));
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // split into a few chunks so lines cross chunk boundaries
    const qsizetype cut = bytes.size() / 3;
    for (const QByteArray& part : {bytes.left(cut), bytes.mid(cut, cut), bytes.mid(2 * cut)})
        serial ? rig.link.transport().onSerialData(part) : rig.link.transport().onNetworkData(part);
    if (rig.link.connected())
        __builtin_trap();   // nothing a peer sends may start the link
    return 0;
}
