// What a procedure reads, sets and presses, found in the tool's own windows: "bms::电流值标签" is
// the control of that object name in the window of short name "bms" (opened when it is not).
// The pack figures come from the BMS window's displays, the insulation reading from the
// insulation monitor's window.
#pragma once

#include "parameterset.h"
#include "procedurerunner.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>

namespace bms {

class AppContext;
class BmsDebugWindow;
class WriteBackup;

class MainWindow;
class ModuleWindow;
struct ValueEntry;
class ValueModel;

class WindowResolver : public QObject, public ProcedureResolver {
    Q_OBJECT
public:
    WindowResolver(MainWindow& window, AppContext& context, QObject* parent = nullptr);
    ~WindowResolver() override;

    bool loggedIn() override;
    qint64 replyClockMs() override;
    std::optional<Reading> read(const ControlName& control) override;
    RunText setText(const ControlName& control, const QString& text) override;
    RunText press(const ControlName& control) override;
    std::optional<ActionClass> actionClass(const ControlName& control, bool set) override;
    std::optional<Reading> figure(const QString& name) override;
    QString insulationType() override;
    QJsonObject identity() override;
    void applyParameters(const QString& file, Done done) override;
    void compareParameters(const QString& file, Done done) override;
    void cancel() override;

private:
    QWidget* find(const ControlName& control);
    // The window of `shortName`, opened once and then only looked at (not raised on every tick).
    ModuleWindow* window(const QString& shortName);
    // The model with the window of `shortName` open and its controls declared; nothing when
    // there is no such window.
    ValueModel* openedModel(const QString& shortName);
    std::optional<Reading> shownNumber(const QString& window, const QString& object, const QString& shownUnit);
    // The entry of a value display once the device has answered it, since the link last changed
    // and since this resolver's last press; nothing before that.
    const ValueEntry* replied(const ControlName& control);
    // The set of `file` and the BMS window, or nullopt once `done` has been told why not.
    std::optional<ParameterSet> setAndWindow(const QString& file, const Done& done, BmsDebugWindow** bms);

    MainWindow& m_window;
    AppContext& m_context;
    void writeParameters(BmsDebugWindow& bms, const std::vector<ParameterSetWriter::Item>& items, WriteBackup* backup,
                         const Done& done);
    QPointer<QObject> m_longStep;   // the parameter writer or reader of the running step
    QElapsedTimer m_identityAsked;
    qint64 m_pressedAtMs = -1;   // the value model's monotonic time of the last press
    QHash<QString, QPointer<ModuleWindow>> m_windows;
};

} // namespace bms
