// The switch (relay output) module: outputs 0..7 and one output chosen by number switched on,
// off or on for a time, and the module's settings. Requests on 09A20010, answers on 09A20011.
#pragma once

#include "tablewindow.h"

#include <array>
#include <optional>

class QLineEdit;

namespace bms {

class ValueLabel;

class SwitchWindow : public TableWindow {
    Q_OBJECT
public:
    // What the router offers it: the identifier 09A20011.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Exact, {"09A20011", nullptr}}, 80};
    static constexpr int kRows = 9;    // outputs 0..7 and the one typed
    static constexpr int kTyped = 8;
    static constexpr qint64 kMaxSeconds = 4294967;

    explicit SwitchWindow(AppContext& context);

    enum class Command { On, Off, Timed };
    void command(int row, Command c);
    // The second word of a timed command: t seconds in milliseconds (computed in 64 bits).
    static QString timedWord(qint64 seconds);

protected:
    void decodeMore(const CanMessage& msg) override;
    void languageApplied(UiLanguage language) override;
    std::span<const Caption> captionTable() const override;

private:
    std::optional<int> typedOutput() const;
    void refuse();
    std::array<QLineEdit*, kRows> m_times{};
    std::array<ValueLabel*, kRows> m_feedback{};
    QLineEdit* m_number;
};

} // namespace bms
