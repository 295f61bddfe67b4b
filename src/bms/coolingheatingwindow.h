// The cooling and heating module's eight settings, stored ("记忆") or as temporary adjustments
// lost at the module's next restart. Opened from the BMS window's temperature page and closed
// with it; it reaches the BMS window only while that window exists.
#pragma once

#include "modulewindow.h"

#include <QPointer>

class QRadioButton;

namespace bms {

class BmsDebugWindow;
class ParameterTable;

class CoolingHeatingWindow : public ModuleWindow {
    Q_OBJECT
public:
    // What the router offers it: passed on by the BMS window: the identifiers 09A1FE11 and 09A1FE13.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Exact, {"09A1FE11", "09A1FE13"}}, 30, WindowKind::Bms};
    static constexpr quint32 kMemoryId = 0x09A0FE10;
    static constexpr quint32 kTemporaryId = 0x09A0FE12;

    CoolingHeatingWindow(AppContext& context, BmsDebugWindow* bms);

    void decode(const CanMessage& msg) override;
    // Memory (stored) or temporary mode: the request identifier, all displays "*", and the
    // stored-only item 07 enabled or not.
    void setMemoryMode(bool memory);
    bool memoryMode() const;
    ParameterTable& table() const { return *m_table; }
    // "切换至运行信息界面": the BMS window's run monitoring page.
    void showRunInfo();

protected:
    std::span<const Caption> captionTable() const override;
    void languageApplied(UiLanguage language) override;

private:
    QPointer<BmsDebugWindow> m_bms;
    ParameterTable* m_table;
    QRadioButton* m_memory;
    QRadioButton* m_temporary;
};

} // namespace bms
