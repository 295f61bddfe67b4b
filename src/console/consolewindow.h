// The register console ("Debug message"): the receive and send logs of the link (70 lines
// each, with the counters), and the register page that composes register reads and writes,
// sends raw CAN frames and decodes the replies on one identifier.
//
// Object names: consoleTabs, receiveLog, sendLog, clearReceiveButton, clearSendButton,
// clearBothButton, pauseButton, tallButton, sendIdEdit, writeCombo, lengthCombo, groupCombo,
// addressEdit, addressHexRadio, addressDecRadio, valueEdit, valueHexRadio, valueSignedRadio,
// valueUnsignedRadio, valueFloatRadio, composeLog, composeSendButton, receiveIdEdit,
// decodeLine1Label, decodeLine2Label, rawGroup, rawIdEdit, rawWord1Edit, rawWord2Edit,
// rawSendButton, rawCButton.
#pragma once

#include "boundedlog.h"
#include "modulewindow.h"

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;

namespace bms {

class WindowCatalog;

class ConsoleWindow : public ModuleWindow {
    Q_OBJECT
public:
    // What the router offers it: every message, first in the walk.
    static constexpr ReplyRoute kRoute{{RouteRule::Match::Every, {}}, 10};
    static constexpr int kLogLines = 70;
    static constexpr int kComposeLogLines = 500;
    static constexpr int kRepaintMs = 50;

    explicit ConsoleWindow(AppContext& context, QWidget* parent = nullptr);
    ~ConsoleWindow() override;

    // The two logs of the link (the link's logReceivedLine / logSentLine signals).
    void logReceived(const QString& line);
    void logSent(const QString& line);
    void decode(const CanMessage& msg) override;

    void composeAndSend();
    void rawSend();
    void togglePause();
    bool paused() const { return m_paused; }
    void makeTall();

    // Writes what is pending into the views now (the repaint timer does it otherwise).
    void flushLogs();
    const BoundedLog& receiveLog() const { return *m_rxLog; }
    const BoundedLog& sendLog() const { return *m_txLog; }
    const BoundedLog& composeLog() const { return *m_composeLog; }

protected:
    std::span<const Caption> captionTable() const override;
    void languageApplied(UiLanguage language) override;

private:
    QWidget* buildLogPage();
    QWidget* buildRegisterPage();
    void appendLog(BoundedLog& log, quint64 counter, const QString& line);
    void scheduleRepaint();
    void onLengthChosen(int index);
    void markWrong(QWidget* w, bool wrong);

    std::unique_ptr<BoundedLog> m_rxLog;
    std::unique_ptr<BoundedLog> m_txLog;
    std::unique_ptr<BoundedLog> m_composeLog;
    QTimer* m_repaint = nullptr;
    bool m_paused = false;
    QString m_decode1;
    QString m_decode2;
    bool m_decodeDirty = false;
    qint64 m_receiveId = 0;

    QTabWidget* m_tabs = nullptr;
    QPushButton* m_pause = nullptr;
    QLineEdit* m_sendId = nullptr;
    QComboBox* m_write = nullptr;
    QComboBox* m_length = nullptr;
    QComboBox* m_group = nullptr;
    QLineEdit* m_address = nullptr;
    QRadioButton* m_addressHex = nullptr;
    QRadioButton* m_addressDec = nullptr;
    QLineEdit* m_value = nullptr;
    QRadioButton* m_valueHex = nullptr;
    QRadioButton* m_valueSigned = nullptr;
    QRadioButton* m_valueUnsigned = nullptr;
    QRadioButton* m_valueFloat = nullptr;
    QLineEdit* m_receiveIdEdit = nullptr;
    QLabel* m_decodeLine1 = nullptr;
    QLabel* m_decodeLine2 = nullptr;
    QLineEdit* m_rawId = nullptr;
    QLineEdit* m_rawWord1 = nullptr;
    QLineEdit* m_rawWord2 = nullptr;
};

// Adds the console to the catalog (short name "console", launcher "Data Debug").
void registerConsoleWindows(WindowCatalog& catalog);

} // namespace bms
