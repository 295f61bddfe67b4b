// The window kind of the power conversion modules (PCS control, MPPT control, charging module):
// register rows on one request identifier, answered on a reply identifier with word 1 echoed, a
// status message that drives the activity label and the fault lamp. Each module is a
// description (identifiers, rows, where they sit, its extras); the window is the same code.
#pragma once

#include "tablewindow.h"

#include <QTimer>
#include <span>

class QBoxLayout;
class QLineEdit;

namespace bms {

class ModuleLamps;
class ValueLabel;
class WindowCatalog;

struct PowerModuleSpec {
    WindowKind kind;
    ReplyRoute route;             // what the router offers it
    const char* shortName;        // --open
    const char* launcherChinese;
    const char* launcherEnglish;
    const char* title;            // window caption (the same in both languages)
    quint32 request;              // register requests
    quint32 reply;                // their answers
    quint32 status;               // the module's status message
    const char* activity;         // caption of the activity label ("PCS_ACT")
    std::span<const RowSpec> rows;
    int tabbedFrom = -1;          // rows from this index on stand on the second of two tab pages
    const char* tabs[2] = {nullptr, nullptr};
    std::span<const char* const> notes;
    bool pcsTarget = false;       // shows the EMS's target for the PCS (09A21041)
    quint32 command = 0;          // the simulated EMS command test sends here (0: no test)
};

class PowerModuleWindow : public TableWindow {
    Q_OBJECT
public:
    static constexpr int kLampTickMs = 200;
    static constexpr int kFaultTickMs = 500;
    static constexpr int kCommandMs = 1000;

    PowerModuleWindow(AppContext& context, const PowerModuleSpec& spec);

    void lampTick();
    void faultTick();
    void commandTick();
    void stopTimers();
    const PowerModuleSpec& spec() const { return m_spec; }
    bool commandRunning() const { return m_command.isActive(); }

protected:
    void decodeMore(const CanMessage& msg) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildCommandTest(QWidget* parent, QBoxLayout* layout);

    const PowerModuleSpec& m_spec;
    ModuleLamps* m_lamps;
    ValueLabel* m_target = nullptr;
    QLineEdit* m_commandCurrent = nullptr;
    QLineEdit* m_commandVoltage = nullptr;
    QTimer m_lampTimer;
    QTimer m_faultTimer;
    QTimer m_command;
};

// The descriptions of the three modules (tests check their request words).
const PowerModuleSpec& pcsModule();
const PowerModuleSpec& mpptModule();
const PowerModuleSpec& chargingModule();

void registerPowerModuleWindows(WindowCatalog& catalog);

} // namespace bms
