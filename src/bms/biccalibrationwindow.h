// Calibration of one BIC's voltage reference: write REF directly (method 1) or tell the BIC a
// cell's measured voltage (method 2). The BIC is the one the BMS window's cell page shows; a
// 100 ms timer follows it while the BMS window exists. Factory mode only; no English captions.
#pragma once

#include "modulewindow.h"

#include <QPointer>
#include <QTimer>
#include <optional>

class QLabel;
class QLineEdit;

namespace bms {

class BmsDebugWindow;
class ValueLabel;

class BicCalibrationWindow : public ModuleWindow {
    Q_OBJECT
public:
    // What the router offers it: passed on by the BMS window: identifiers beginning 09A12D or 09A12F.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Prefix, {"09A12D", "09A12F"}}, 20, WindowKind::Bms};
    static constexpr int kTickMs = 100;
    static constexpr int kRefMin = 2400;   // what "+", "-" and "复制" keep REF within
    static constexpr int kRefMax = 2600;
    static constexpr int kRefDefault = 2495;

    BicCalibrationWindow(AppContext& context, BmsDebugWindow* bms);

    void decode(const CanMessage& msg) override;
    void tick();
    void readRef();
    void saveRef();
    void calibrateCell();
    void stepRef(int delta);
    void copyRef();
    void showCellPage();
    QTimer& timer() { return m_timer; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The BIC the BMS window is showing (its current-BIC label), 1..255.
    std::optional<int> currentBic() const;
    void sendToBic(quint32 base, int bic, const QString& word1);

    QPointer<BmsDebugWindow> m_bms;
    ValueLabel* m_ref;
    QLineEdit* m_refEdit;
    QLineEdit* m_cell;
    QLineEdit* m_voltage;
    QLabel* m_current;
    QLabel* m_planned;
    QTimer m_timer;
    int m_askedBic = -1;   // the BIC whose answers count
};

} // namespace bms
