/*
 * Turns the link's running totals into displayed counts and lamp states by comparing them with
 * values remembered at the last refresh or clear.
 */
#include "linkcounters.h"

#include "link.h"

namespace bms {

LinkCounters::LinkCounters(const Link& link, QObject* parent)
    : QObject(parent), m_link(link), m_rxBase(link.rxCount()), m_rxAtLamp(link.rxCount()),
      m_sentAtCount(link.sentLines())
{
}

quint64 LinkCounters::rxCount() const { return m_link.rxCount() - m_rxBase; }

void LinkCounters::tickLamps()
{
    // Shows the flash left by the last tickTxCount, then clears it, so the white lasts one refresh
    // unless another send is counted.
    m_txLampWhite = m_txFlash;
    m_txFlash = false;
    const quint64 rx = m_link.rxCount();
    m_rxLampWhite = rx != m_rxAtLamp;
    m_rxAtLamp = rx;
}

void LinkCounters::tickTxCount()
{
    const quint64 sent = m_link.sentLines();
    if (sent == m_sentAtCount)
        return;
    m_sentAtCount = sent;
    // One step per refresh, however many lines went out: 10 to 17 sent still adds 1.
    ++m_txCount;
    m_txFlash = true;
    Q_EMIT txCountChanged(m_txCount);
}

void LinkCounters::clearRx() { m_rxBase = m_link.rxCount(); }

void LinkCounters::clearTx()
{
    m_txCount = 0;
    Q_EMIT txCountChanged(0);
}

} // namespace bms
