// One module on the installation's CAN bus, described as data: its register-access identifier
// pair with a register store, a table of command identifiers with their handlers, the
// generators of its periodic broadcasts, and a step function that advances its model.
// New module kinds are added by filling one of these in (see bmsmodule.cpp).
#pragma once

#include "canframe.h"
#include "registerstore.h"

#include <QList>
#include <QString>
#include <functional>
#include <vector>

namespace bms::sim {

class Module {
public:
    using Replies = QList<CanFrame>;
    using CommandHandler = std::function<Replies(const CanFrame& request)>;
    using WriteHook = std::function<void(const RegisterCommand& command, quint32 value)>;
    using Generator = std::function<Replies()>;
    using Stepper = std::function<void(double seconds)>;

    // Broadcasts are generated on the installation's clock, whose tick is this long.
    static constexpr int kTickMs = 200;

    explicit Module(QString name) : m_name(std::move(name)) {}
    virtual ~Module() = default;

    const QString& name() const { return m_name; }

    // Register access: a request on `requestId` is answered on `replyId`. A read returns
    // word 1 unchanged and the stored bytes in word 2; a write stores word 2 and is answered
    // with both words echoed (the write flag in word 1 marks the acknowledgement).
    void setRegisterIds(quint32 requestId, quint32 replyId);
    RegisterStore& registers() { return m_registers; }
    const RegisterStore& registers() const { return m_registers; }
    // Called after a write that touches `address` of `group` has been stored.
    void onRegisterWrite(int group, quint32 address, WriteHook hook);
    // The size a read answers with, when the module knows its registers better than the
    // request's length code says (a four-byte value read with length code 0).
    void setReadSize(std::function<int(int group, quint32 address)> size) { m_readSize = std::move(size); }
    // Decides whether a register write is taken; a refused one is neither stored nor answered.
    void setWriteGuard(std::function<bool(const RegisterCommand&)> guard) { m_writeGuard = std::move(guard); }

    // Commands: requests whose identifier satisfies (id & mask) == match.
    void addCommand(quint32 match, CommandHandler handler, quint32 mask = 0xFFFFFFFFu);
    // A broadcast every `periodMs` (rounded to whole ticks, at least one).
    void addBroadcast(Generator generator, int periodMs = kTickMs);
    void setStepper(Stepper stepper) { m_stepper = std::move(stepper); }

    // True when the request was meant for this module; its replies are appended.
    bool handle(const CanFrame& request, Replies* replies);
    // The broadcasts due at clock tick `tick` (tick 0 has them all).
    Replies broadcast(quint64 tick) const;
    Replies allBroadcasts() const;
    void step(double seconds) { if (m_stepper) m_stepper(seconds); }

private:
    struct Command { quint32 match; quint32 mask; CommandHandler handler; };
    struct Hook { int group; quint32 address; WriteHook hook; };
    struct Broadcast { Generator generator; quint64 everyTicks; };

    QString m_name;
    bool m_hasRegisters = false;
    quint32 m_registerRequest = 0;
    quint32 m_registerReply = 0;
    RegisterStore m_registers;
    std::vector<Hook> m_hooks;
    std::vector<Command> m_commands;
    std::vector<Broadcast> m_broadcasts;
    Stepper m_stepper;
    std::function<bool(const RegisterCommand&)> m_writeGuard;
    std::function<int(int, quint32)> m_readSize;
};

} // namespace bms::sim
