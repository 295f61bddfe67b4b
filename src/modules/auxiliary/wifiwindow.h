// The WiFi module that lets the installation reach a server by itself: network name, password
// and server address (texts of up to 32 bytes in eight 4-byte registers), the server port
// (its decimal digits in two registers), its purpose, CAN baud rate, firmware and a connection
// test. Requests on 20000000, answers on 20000001. Text registers are read and written one
// word every 100 ms; the pieces of a block are collected with received marks and joined as
// bytes, then read as UTF-8.
#pragma once

#include "tablewindow.h"
#include "stepsequence.h"

#include <QByteArray>
#include <array>
#include <vector>

class QLineEdit;

namespace bms {

class ValueLabel;

class WifiWindow : public TableWindow {
    Q_OBJECT
public:
    // What the router offers it: the identifier 20000001.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Exact, {"20000001", nullptr}}, 170};
    static constexpr int kWordGapMs = 100;
    enum Block { Name, Password, Server, Port, kBlocks };

    explicit WifiWindow(AppContext& context);

    void readBlock(Block b);
    void saveBlock(Block b);
    void test();
    bool busy() const { return m_sequence.running(); }

    // The words of a text: its bytes (UTF-8) as hex, zero bytes up to `bytes`; nothing when
    // it does not fit.
    static std::optional<QStringList> encodeText(const QString& text, int bytes);

protected:
    void decodeMore(const CanMessage& msg) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Collect {
        std::vector<QByteArray> pieces;
        std::vector<bool> got;
        std::vector<bool> acked;
        void reset(int words);
    };
    quint32 address(Block b, int word) const;
    int words(Block b) const { return b == Port ? 2 : 8; }
    void showPassword();

    std::array<ValueLabel*, kBlocks> m_displays{};
    std::array<QLineEdit*, kBlocks> m_edits{};
    std::array<Collect, kBlocks> m_blocks{};
    ValueLabel* m_testFeedback;
    QString m_readPassword;       // the password read back (null: none)
    bool m_showPassword = false;
    StepSequence m_sequence{this, StepSequence::Overlap::Parallel};
};

} // namespace bms
