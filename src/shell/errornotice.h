// The one error notice: raiseError sets a pending flag; the main window's 100 ms status
// refresh turns it into the red "ERR" lamp, one beep and a small self-closing notice window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace bms {

class AppContext;

// The tick rule without widgets, so tests can drive it tick by tick.
class ErrorNoticeLogic {
public:
    struct Step {
        bool openNotice = false;    // open the notice window (it was not open)
        bool beep = false;          // sound the beep (the lamp was just lit)
        bool closeNotice = false;   // close the notice window (auto-close elapsed)
    };
    static constexpr int kLitTicks = 5;
    static constexpr int kAutoCloseTicks = 50;

    void raise() { m_pending = true; }
    // One status refresh tick; `noticeOpen` tells whether the notice window is open now.
    Step tick(bool noticeOpen);

    bool pending() const { return m_pending; }
    bool lampLit() const { return m_lampLit; }
    int tickCounter() const { return m_ticks; }
    int autoCloseCounter() const { return m_autoClose; }

private:
    bool m_pending = false;
    bool m_lampLit = false;
    int m_ticks = 0;
    int m_autoClose = 0;
};

// The notice window: caption, advice and a close button, in the language of its opening; above
// the advice the reason of the failure when one was given (selectable, so that a command in it
// can be copied), for which the window grows.
class ErrorNoticeWindow : public QWidget {
    Q_OBJECT
public:
    ErrorNoticeWindow(bool chinese, QWidget* parent);
    void setReason(const QString& reason);

private:
    QLabel* m_reason;
};

// Binds the logic to the error lamp, the beep and the notice window.
class ErrorNotice : public QObject {
    Q_OBJECT
public:
    ErrorNotice(AppContext& context, QWidget* mainWindow, QLabel* lamp);

    // A reason replaces the one the notice shows; an error without one leaves it.
    void raise(const QString& reason = QString());
    // The error part of the status refresh.
    void tick();
    void closeWindow();

    ErrorNoticeWindow* window() const { return m_window; }
    const ErrorNoticeLogic& logic() const { return m_logic; }
    int beepCount() const { return m_beeps; }

private:
    void showLamp(bool lit);
    AppContext& m_context;
    QWidget* m_mainWindow;
    QLabel* m_lamp;
    QPointer<ErrorNoticeWindow> m_window;
    ErrorNoticeLogic m_logic;
    QString m_reason;   // raised, not yet shown
    int m_beeps = 0;
    bool m_lampShownLit = true;   // forces the first showLamp to paint
};

} // namespace bms
