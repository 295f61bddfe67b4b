// The connection logic: the transport choice (serial, network, CAN adapter) and their rows, the
// connection settings applied, read back and saved, the stored password's problems, Start/Stop,
// and the activity lamps, counters and error lamp.
//
// Object names: connectionGroup, serialRadio, networkRadio, canRadio, portIdButton,
// serialPortCombo, baud9600Radio, baud115200Radio, networkModeCombo, hostEdit, portEdit,
// passwordEdit, deviceNumberEdit, canPluginCombo, canInterfaceCombo, canRefreshButton,
// canBitrateCombo, startStopButton, serialLamp, networkLamp, canLamp, rxLamp, txLamp,
// rxCountLabel, txCountLabel, clearRxButton, clearTxButton, errorLamp.
#pragma once

#include "cantransport.h"
#include "linkcounters.h"
#include "settingsfile.h"
#include "uilanguage.h"

#include <QGroupBox>
#include <QPointer>
#include <optional>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace bms {

class AppContext;
class Lamp;
class SecretStore;

class ConnectionPanel : public QGroupBox {
    Q_OBJECT
public:
    ConnectionPanel(AppContext& context, SecretStore& secrets, QWidget* parent = nullptr);
    ~ConnectionPanel() override;

    // Once, at start-up: reads the settings file into the controls, hands them to the link and
    // follows the link from then on. The language the file stores is the caller's to apply.
    ConnectionSettings loadFromFile();
    // A row under the error lamp, across the panel.
    void addFooter(QWidget* widget);
    void applyLanguage(UiLanguage language);

    // The start/stop button (pushes the connection controls to the link first).
    void onStartStop();
    // The 100 ms refresh: lamps, send counter, receive counter label.
    void refreshTick();

    // The connection controls as the settings file stores them.
    ConnectionSettings currentSettings() const;
    void applySettings(const ConnectionSettings& settings);
    // The serial port the start button opens: the item's port (index < 1: the first port),
    // or the text typed into the box (a device path).
    QString selectedSerialPort() const;
    void refreshSerialPorts();
    // Chooses the CAN adapter transport with these settings (the command line's --can).
    void selectCanAdapter(const CanSettings& settings);
    CanSettings canControls() const;
    void refreshCanInterfaces();
    void updateCanBitrateBox();   // only for plugins that take a bitrate, only while stopped

    QLabel* errorLamp() const { return m_errorLamp; }
    const LinkCounters& counters() const { return m_counters; }
    void closePortDialog();

private:
    void buildCanRows(QGridLayout* grid, int& row);
    void onLinkStateChanged();
    void updateStartStop();
    void setConnectionControlsEnabled(bool enabled);
    void pushControlsToLink();
    void saveCurrentSettings();
    void saveCanChoice();
    void showPortDialog();
    // A stored password that no key of the user opens, or no key to store one with.
    enum class PasswordProblem { None, Unreadable, NoKey };
    void setPasswordProblem(PasswordProblem problem);
    QString passwordProblemText(UiLanguage language) const;
    void showPasswordProblem(UiLanguage language);
    void tellPasswordProblemOnce();

    AppContext& m_context;
    SecretStore& m_secrets;
    UiLanguage m_language;
    QGridLayout* m_grid = nullptr;
    int m_nextRow = 0;
    LinkCounters m_counters;
    quint64 m_shownRxCount = ~quint64(0);

    QRadioButton* m_serialRadio = nullptr;
    QRadioButton* m_networkRadio = nullptr;
    QRadioButton* m_canRadio = nullptr;
    bool m_fileSerialTransport = true;   // the connection file's transport while CAN is chosen
    QPushButton* m_portIdButton = nullptr;
    QComboBox* m_serialPortCombo = nullptr;
    QRadioButton* m_baud9600 = nullptr;
    QRadioButton* m_baud115200 = nullptr;
    QComboBox* m_networkModeCombo = nullptr;
    QLineEdit* m_hostEdit = nullptr;
    QLineEdit* m_portEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QLineEdit* m_deviceEdit = nullptr;
    Lamp* m_canLamp = nullptr;
    QComboBox* m_canPluginCombo = nullptr;
    QComboBox* m_canInterfaceCombo = nullptr;
    QPushButton* m_canRefreshButton = nullptr;
    QComboBox* m_canBitrateCombo = nullptr;
    QPushButton* m_startStop = nullptr;
    Lamp* m_serialLamp = nullptr;
    Lamp* m_networkLamp = nullptr;
    Lamp* m_rxLamp = nullptr;
    Lamp* m_txLamp = nullptr;
    QLabel* m_rxCountLabel = nullptr;
    QLabel* m_txCountLabel = nullptr;
    QLabel* m_errorLamp = nullptr;
    QPointer<QWidget> m_portDialog;
    // An index from the settings file that the combo box has no item for (the box then shows
    // no selection). It is written back unchanged, and a port list refresh that brings the
    // item selects it.
    std::optional<int> m_serialIndexWanted;
    std::optional<int> m_modeIndexWanted;
    PasswordProblem m_passwordProblem = PasswordProblem::None;
    bool m_passwordProblemTold = false;
};

} // namespace bms
