// The main window: the three tabs (launcher, password change, about), the language group and
// the connection group bound to the link, the 100 ms status refresh and the error notice.
// It exists for the whole run and opens every module window through the window catalog.
//
// Object names (for tests and tools): startStopButton, serialRadio, networkRadio,
// serialPortCombo, portIdButton, baud9600Radio, baud115200Radio, networkModeCombo, hostEdit,
// portEdit, passwordEdit, deviceNumberEdit, serialLamp, networkLamp, rxLamp, txLamp,
// rxCountLabel, txCountLabel, clearRxButton, clearTxButton, errorLamp, englishRadio,
// chineseRadio, newPasswordEdit, repeatPasswordEdit, passwordStatusLabel, savePasswordButton,
// passwordHintLabel, aboutText, mainTabs, demoBanner, launcher_<short name>; the direct CAN
// adapter: canRadio, canLamp, canPluginCombo, canInterfaceCombo, canRefreshButton, canBitrateCombo.
#pragma once

#include "cantransport.h"
#include "linkhealth.h"
#include "recording.h"
#include "replayer.h"

#include <QElapsedTimer>
#include <functional>

#include "router.h"
#include "settingsfile.h"
#include "uilanguage.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;

namespace bms {

class AppContext;
class ErrorNotice;
class Lamp;
class ModuleWindow;
class SecretStore;
class WindowCatalog;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow(AppContext& context, const WindowCatalog& catalog, SecretStore& secrets,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens the window of `kind` (one instance: an open one is raised), in the current language.
    ModuleWindow* openWindow(WindowKind kind);
    ModuleWindow* openWindow(const QString& shortName);
    // The open window of `kind`, if any.
    ModuleWindow* moduleWindow(WindowKind kind) const;

    // The language radio buttons' handlers (also used by the settings loader).
    void onEnglishClicked();
    void onChineseClicked();
    UiLanguage language() const;

    // The start/stop button (pushes the connection controls to the link first).
    void onStartStop();
    // 100 ms status refresh: lamps, error notice, send counter, receive counter label.
    void statusRefreshTick();
    // Closes the module windows and the error notice in the shutdown order.
    void closeModuleWindows();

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

    // Marks the window as a demonstration (title suffix and banner).
    // Marks the window as a demo: a banner in each language and a title suffix.
    void setDemo(const QString& englishBanner, const QString& chineseBanner);

    ErrorNotice& errorNotice() { return *m_errorNotice; }

    // --- report, recording, replay ----------------------------------------------------------
    // Writes the commissioning report to a path; gives the reason when it could not.
    using ReportWriter = std::function<QString(const QString& path)>;
    void setReportWriter(ReportWriter writer) { m_reportWriter = std::move(writer); }
    QString writeReport(const QString& path);
    bool startRecording(const QString& path, QString* error = nullptr);
    void stopRecording();
    Recorder& recorder() { return *m_recorder; }
    // Loads a recording and plays it (the link must be stopped); speed 0 as fast as possible.
    bool startReplay(const QString& path, double speed, QString* error = nullptr);
    Replayer& replayer() { return *m_replayer; }
    QTimer* statusTimer() const { return m_statusTimer; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildUi();
    QWidget* buildLauncherPage();
    QWidget* buildPasswordPage();
    QWidget* buildAboutPage();
    QWidget* buildLanguageGroup();
    QWidget* buildConnectionGroup();
    void applyMainCaptions(UiLanguage language);
    void applyLanguageToOpenWindows(UiLanguage language);
    void updateStartStopCaption();
    void onLinkStateChanged();
    void setConnectionControlsEnabled(bool enabled);
    void pushControlsToLink();
    void saveCurrentSettings();
    void readFactoryMode();
    void showPortDialog();
    // A stored password that no key of the user opens, or no key to store one with.
    enum class PasswordProblem { None, Unreadable, NoKey };
    void setPasswordProblem(PasswordProblem problem);
    QString passwordProblemText(UiLanguage language) const;
    void showPasswordProblem(UiLanguage language);
    void tellPasswordProblemOnce();
    QWidget* buildToolsRow(QWidget* parent);
    void updateToolButtons();
    void onRecordClicked();
    void onReplayClicked();
    void onReportClicked();
    void showFailure(const QString& message);
    QString healthText() const;

    AppContext& m_context;
    const WindowCatalog& m_catalog;
    SecretStore& m_secrets;
    QTimer* m_statusTimer = nullptr;
    ErrorNotice* m_errorNotice = nullptr;
    QString m_titleSuffix;
    quint64 m_shownRxCount = ~quint64(0);

    QTabWidget* m_tabs = nullptr;
    QLabel* m_demoBanner = nullptr;
    QString m_demoBannerEnglish;
    QString m_demoBannerChinese;
    QRadioButton* m_english = nullptr;
    QRadioButton* m_chinese = nullptr;
    QRadioButton* m_serialRadio = nullptr;
    QRadioButton* m_networkRadio = nullptr;
    QPushButton* m_portIdButton = nullptr;
    QComboBox* m_serialPortCombo = nullptr;
    QRadioButton* m_baud9600 = nullptr;
    QRadioButton* m_baud115200 = nullptr;
    QComboBox* m_networkModeCombo = nullptr;
    QLineEdit* m_hostEdit = nullptr;
    QLineEdit* m_portEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QLineEdit* m_deviceEdit = nullptr;
    QPushButton* m_startStop = nullptr;
    Lamp* m_serialLamp = nullptr;
    Lamp* m_networkLamp = nullptr;
    Lamp* m_rxLamp = nullptr;
    Lamp* m_txLamp = nullptr;
    QLabel* m_rxCountLabel = nullptr;
    QLabel* m_txCountLabel = nullptr;
    QLabel* m_errorLamp = nullptr;
    QLineEdit* m_newPassword = nullptr;
    QLineEdit* m_repeatPassword = nullptr;
    QLabel* m_passwordStatus = nullptr;
    QPlainTextEdit* m_aboutText = nullptr;
    struct LauncherButton {
        QPushButton* button;
        WindowKind kind;
        QString chinese;
        QString english;
    };
    std::vector<LauncherButton> m_launchers;
    QPointer<QWidget> m_portDialog;
    // An index from the settings file that the combo box has no item for (the box then shows
    // no selection). It is written back unchanged, and a port list refresh that brings the
    // item selects it.
    std::optional<int> m_serialIndexWanted;
    std::optional<int> m_modeIndexWanted;
    PasswordProblem m_passwordProblem = PasswordProblem::None;
    bool m_passwordProblemTold = false;
    ReportWriter m_reportWriter;
    Recorder* m_recorder = nullptr;
    Replayer* m_replayer = nullptr;
    QPushButton* m_reportButton = nullptr;
    QPushButton* m_recordButton = nullptr;
    QPushButton* m_replayButton = nullptr;
    QPushButton* m_replayPause = nullptr;
    QLabel* m_replayPosition = nullptr;
    QCheckBox* m_reconnectBox = nullptr;
    QRadioButton* m_canRadio = nullptr;
    bool m_fileSerialTransport = true;   // the connection file's transport while CAN is chosen
    Lamp* m_canLamp = nullptr;
    QComboBox* m_canPluginCombo = nullptr;
    QComboBox* m_canInterfaceCombo = nullptr;
    QPushButton* m_canRefreshButton = nullptr;
    QComboBox* m_canBitrateCombo = nullptr;
    void buildCanRows(QWidget* group, QGridLayout* grid, int& row);
    void saveCanChoice();
    QLabel* m_healthLabel = nullptr;
    LinkHealth m_health;
    QElapsedTimer m_healthClock;
};

} // namespace bms
