// The main window: the three tabs (launcher, password change, about) beside the language group
// and the connection panel, composed of the panels that hold the logic; it routes the language
// switch to them and to the open module windows, runs the 100 ms status refresh and owns the
// session (link, recording, replay, reconnect) and the error notice. It exists for the whole run
// and opens every module window through the window catalog.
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
#include "connectionpanel.h"
#include "router.h"
#include "runningsession.h"
#include "sessiontoolspanel.h"
#include "settingsfile.h"
#include "uilanguage.h"
#include "windowkind.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;
class QTimer;

namespace bms {

class AppContext;
class ErrorNotice;
class LauncherPage;
class LinkHealthPanel;
class ModuleWindow;
class PasswordPage;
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
    // Closes the module windows and the error notice in the shutdown order.
    void closeModuleWindows();

    // The language radio buttons' handlers (also used by the settings loader).
    void onEnglishClicked();
    void onChineseClicked();
    UiLanguage language() const;

    // 100 ms status refresh: lamps, error notice, send counter, receive counter label, health.
    void statusRefreshTick();
    QTimer* statusTimer() const { return m_statusTimer; }

    // Marks the window as a demo: a banner in each language and a title suffix.
    void setDemo(const QString& englishBanner, const QString& chineseBanner);

    RunningSession& session() { return *m_session; }
    ConnectionPanel& connection() { return *m_connection; }
    SessionToolsPanel& tools() { return *m_tools; }
    ErrorNotice& errorNotice() { return *m_errorNotice; }

    // --- the connection panel's calls, as the command line, the report and the tests use them --
    void onStartStop() { m_connection->onStartStop(); }
    ConnectionSettings currentSettings() const;
    // The settings' controls and their language.
    void applySettings(const ConnectionSettings& settings);
    QString selectedSerialPort() const { return m_connection->selectedSerialPort(); }
    void refreshSerialPorts() { m_connection->refreshSerialPorts(); }
    void selectCanAdapter(const CanSettings& settings) { m_connection->selectCanAdapter(settings); }
    CanSettings canControls() const { return m_connection->canControls(); }

    // --- the session's and the tools' calls ----------------------------------------------------
    using ReportWriter = SessionToolsPanel::ReportWriter;
    void setReportWriter(ReportWriter writer) { m_tools->setReportWriter(std::move(writer)); }
    QString writeReport(const QString& path) { return m_tools->writeReport(path); }
    QString reportOperator() const { return m_tools->operatorName(); }
    void setReportOperator(const QString& name) { m_tools->setOperatorName(name); }
    bool startRecording(const QString& path, QString* error = nullptr) { return m_session->startRecording(path, error); }
    void stopRecording() { m_session->stopRecording(); }
    Recorder& recorder() { return m_session->recorder(); }
    // Loads a recording and plays it (the link must be stopped); speed 0 as fast as possible.
    bool startReplay(const QString& path, double speed, QString* error = nullptr)
    {
        return m_session->startReplay(path, speed, error);
    }
    Replayer& replayer() { return m_session->replayer(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildAboutPage();
    QWidget* buildLanguageGroup();
    void switchLanguage(UiLanguage language);
    void applyMainCaptions(UiLanguage language);
    void readFactoryMode();

    AppContext& m_context;
    const WindowCatalog& m_catalog;
    RunningSession* m_session = nullptr;
    QTimer* m_statusTimer = nullptr;
    ErrorNotice* m_errorNotice = nullptr;
    QString m_titleSuffix;

    QTabWidget* m_tabs = nullptr;
    QLabel* m_demoBanner = nullptr;
    QString m_demoBannerEnglish;
    QString m_demoBannerChinese;
    QRadioButton* m_english = nullptr;
    QRadioButton* m_chinese = nullptr;
    QPlainTextEdit* m_aboutText = nullptr;
    ConnectionPanel* m_connection = nullptr;
    LinkHealthPanel* m_health = nullptr;
    SessionToolsPanel* m_tools = nullptr;
    LauncherPage* m_launcher = nullptr;
    PasswordPage* m_password = nullptr;
};

} // namespace bms
