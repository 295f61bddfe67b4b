// The RX and TX counters and the activity lamps of the main window, refreshed every 100 ms
// from the counts the link keeps (lines received, lines sent). The RX counter shows the lines
// received since its Zero button; the TX counter counts the refreshes during which anything was
// sent; a lamp is white for one refresh after activity. No widget: the connection panel shows
// them.
#pragma once

#include "appcontext.h"

#include <QObject>

namespace bms {

class Link;

class LinkCounters : public QObject, public ShownCounts {
    Q_OBJECT
public:
    explicit LinkCounters(const Link& link, QObject* parent = nullptr);

    // Lamp half of the refresh (TX lamp, then RX lamp) and its counting half: the panel calls
    // tickLamps, then the error notice, then tickTxCount.
    void tickLamps();
    void tickTxCount();
    void clearRx();
    void clearTx();

    quint64 rxCount() const;
    quint64 txCount() const { return m_txCount; }
    bool txLampWhite() const { return m_txLampWhite; }
    bool rxLampWhite() const { return m_rxLampWhite; }

    quint64 shownRx() const override { return rxCount(); }
    quint64 shownTx() const override { return txCount(); }

Q_SIGNALS:
    void txCountChanged(quint64 count);

private:
    const Link& m_link;
    quint64 m_rxBase = 0;       // lines received when Zero was pressed
    quint64 m_rxAtLamp = 0;     // ... at the last lamp refresh
    quint64 m_sentAtCount = 0;  // lines sent at the last counting refresh
    quint64 m_txCount = 0;
    bool m_txFlash = false;     // the last counting refresh counted
    bool m_txLampWhite = false;
    bool m_rxLampWhite = false;
};

} // namespace bms
