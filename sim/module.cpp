/*
 * Routes each CAN request to the register store or to a command handler, and runs the broadcast
 * generators that are due. Register access is tried first, then the commands in the order they
 * were added, and the first match ends the search. An exact register identifier can therefore lie
 * inside a masked command range.
 */
#include "module.h"

namespace bms::sim {

void Module::setRegisterIds(quint32 requestId, quint32 replyId)
{
    m_hasRegisters = true;
    m_registerRequest = requestId;
    m_registerReply = replyId;
}

void Module::onRegisterWrite(int group, quint32 address, WriteHook hook)
{
    m_hooks.push_back({group, address, std::move(hook)});
}

void Module::addCommand(quint32 match, CommandHandler handler, quint32 mask)
{
    // The match is masked once here, so bits outside the mask cannot keep a request from matching.
    m_commands.push_back({match & mask, mask, std::move(handler)});
}

bool Module::handle(const CanFrame& request, Replies* replies)
{
    if (m_hasRegisters && request.id == m_registerRequest) {
        const RegisterCommand command = RegisterCommand::fromWord(request.word1);
        if (command.write) {
            // A refused write still counts as handled, so it does not fall through to the
            // commands.
            if (m_writeGuard && !m_writeGuard(command))
                return true;
            // Stored before the hooks run, so a hook that reads the registers sees the new value.
            m_registers.write(command.group, command.address, command.length, request.word2);
            for (const Hook& h : m_hooks) {
                // A hook fires when its address lies in the written range: four bytes at 0x06
                // cover 0x06 to 0x09, not 0x0A.
                const bool touches = h.group == command.group && h.address >= command.address
                    && h.address < command.address + quint32(command.length);
                if (touches)
                    h.hook(command, request.word2);
            }
            replies->append({m_registerReply, request.word1, request.word2});
        } else {
            const int size = m_readSize ? m_readSize(command.group, command.address) : command.length;
            replies->append({m_registerReply, request.word1, m_registers.read(command.group, command.address, size)});
        }
        return true;
    }
    for (const Command& c : m_commands) {
        if ((request.id & c.mask) == c.match) {
            replies->append(c.handler(request));
            return true;
        }
    }
    return false;
}

void Module::addBroadcast(Generator generator, int periodMs)
{
    // 1000 ms gives 5 ticks. The minimum of 1 also keeps the modulo in broadcast() from dividing
    // by zero.
    const quint64 ticks = quint64(qMax(1, (periodMs + kTickMs / 2) / kTickMs));
    m_broadcasts.push_back({std::move(generator), ticks});
}

Module::Replies Module::broadcast(quint64 tick) const
{
    Replies frames;
    for (const Broadcast& b : m_broadcasts)
        if (tick % b.everyTicks == 0)
            frames.append(b.generator());
    return frames;
}

// Ignores the tick but not a generator's own timer, so a generator that is not yet due may add
// nothing.
Module::Replies Module::allBroadcasts() const
{
    Replies frames;
    for (const Broadcast& b : m_broadcasts)
        frames.append(b.generator());
    return frames;
}

} // namespace bms::sim
