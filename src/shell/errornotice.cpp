/*
 * Turns raised errors into a lamp, a beep and a window that closes itself. Raising only sets a
 * flag and keeps the reason; the next ErrorNotice::tick passes the window's visibility to
 * ErrorNoticeLogic and carries out the step it returns. The logic counts calls, not time, so the
 * real durations follow from the caller's timer. The window deletes itself on closing and is held
 * through a QPointer, so a later error creates a new one.
 */
#include "errornotice.h"

#include "appcontext.h"
#include "valuelabel.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bms {

// After a single raise the lamp is lit on calls 1 to 5, with the beep on call 1, and goes dark on
// call 6. Raising again while it is lit brings no second beep, because m_ticks returns to 0 only
// in a call that finds nothing pending.
ErrorNoticeLogic::Step ErrorNoticeLogic::tick(bool noticeOpen)
{
    Step step;
    if (m_pending) {
        // A notice the user closes while the error is still pending is asked for again on the next
        // call.
        if (!noticeOpen) {
            step.openNotice = true;
            // Lets the auto-close count at the end start in the same call that asks for the
            // window.
            noticeOpen = true;
        }
        m_autoClose = 0;
        if (m_ticks == 0) {
            m_lampLit = true;
            step.beep = true;
        }
        if (m_ticks >= kLitTicks)
            m_pending = false;
        ++m_ticks;
        // The fifth call takes m_ticks from 4 to 5 and ends the pending state; the lamp stays lit
        // until the next call reaches the other branch.
        if (m_ticks >= kLitTicks)
            m_pending = false;
    } else {
        m_ticks = 0;
        m_lampLit = false;
    }
    // The count restarts with every pending call. After a single raise, call 5 leaves it at 1 and
    // call 54 at 50, so call 55 reaches 51 and asks for closing.
    if (noticeOpen && ++m_autoClose > kAutoCloseTicks)
        step.closeNotice = true;
    return step;
}

namespace {
constexpr QSize kNoticeSize(380, 200);
}

ErrorNoticeWindow::ErrorNoticeWindow(bool chinese, QWidget* parent) : QWidget(parent, Qt::Window), m_reason(new QLabel(this))
{
    setObjectName(QStringLiteral("errorNoticeWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(chinese ? QStringLiteral("出现了错误") : QStringLiteral("An error has occurred"));
    const QString advice = chinese
        ? QStringLiteral("1、请检查输入的参数、数值、密码等是否符合要求；\r\n"
                         "2、通信连接出现了问题，比如串口、网络等；\r\n"
                         "3、几秒后本提示窗自动关闭\r\n"
                         "4、请参考说明书进行调试")
        : QStringLiteral("1. Please check whether the input parameters, values and passwords meet the requirements;\r\n"
                         "2. communication connection problems, such as serial port, network, etc.;\r\n"
                         "3. This prompt window will close automatically after a few seconds\r\n"
                         "4. Please refer to the instruction manual for debugging.");
    // A label breaks lines at CR LF as it does at LF, so the advice keeps its exact text.
    auto* label = new QLabel(advice, this);
    label->setObjectName(QStringLiteral("errorAdviceLabel"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* button = new QPushButton(chinese ? QStringLiteral("关闭提示") : QStringLiteral("Close prompt"), this);
    button->setObjectName(QStringLiteral("closePromptButton"));
    connect(button, &QPushButton::clicked, this, &QWidget::close);
    m_reason->setObjectName(QStringLiteral("errorReasonLabel"));
    // Plain text keeps angle brackets in a reason from being taken as markup.
    m_reason->setTextFormat(Qt::PlainText);
    m_reason->setWordWrap(true);
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_reason->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_reason);
    layout->addWidget(label, 1);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    setFixedSize(kNoticeSize);
}

// The size is fixed, so the wrapped height of the reason has to be worked out and added by hand.
// With side margins of 9 the text width is 380 - 18 = 362. An empty reason hides the label and
// restores the basic height.
void ErrorNoticeWindow::setReason(const QString& reason)
{
    m_reason->setText(reason);
    m_reason->setVisible(!reason.isEmpty());
    const QMargins margins = layout()->contentsMargins();
    const int width = kNoticeSize.width() - margins.left() - margins.right();
    const int extra = reason.isEmpty() ? 0 : m_reason->heightForWidth(width) + layout()->spacing();
    setFixedSize(kNoticeSize.width(), kNoticeSize.height() + extra);
}

ErrorNotice::ErrorNotice(AppContext& context, QWidget* mainWindow, QLabel* lamp)
    : QObject(mainWindow), m_context(context), m_mainWindow(mainWindow), m_lamp(lamp)
{
    connect(&context, &AppContext::errorRaised, this, &ErrorNotice::raise);
    showLamp(false);
}

// An error without a reason does not erase one still waiting to be shown.
void ErrorNotice::raise(const QString& reason)
{
    m_logic.raise();
    if (!reason.isEmpty())
        m_reason = reason;
}

void ErrorNotice::showLamp(bool lit)
{
    if (lit == m_lampShownLit)
        return;
    m_lampShownLit = lit;
    setBackground(m_lamp, lit ? colors::red : colors::silver);
    m_lamp->setText(lit ? QStringLiteral("ERR") : QString());
}

void ErrorNotice::tick()
{
    // A closed window may exist until the event loop deletes it, so the pointer alone does not
    // mean that the notice is open.
    const ErrorNoticeLogic::Step step = m_logic.tick(m_window && m_window->isVisible());
    if (step.openNotice) {
        m_window = new ErrorNoticeWindow(m_context.chinese(), m_mainWindow);
        m_window->setReason(m_reason);   // before it is placed: the reason makes it taller
        m_reason.clear();
        // Centres the notice on the main window: with left 100 and width 800, a notice 380 wide
        // starts at 100 + 400 - 190 = 310.
        const QRect main = m_mainWindow->geometry();
        m_window->move(main.left() + main.width() / 2 - m_window->width() / 2,
                       main.top() + main.height() / 2 - m_window->height() / 2);
        m_window->show();
    } else if (!m_reason.isEmpty() && m_window && m_window->isVisible()) {
        m_window->setReason(m_reason);   // a later failure's reason in the notice already open
        m_reason.clear();
    }
    if (step.beep) {
        QApplication::beep();
        ++m_beeps;
    }
    showLamp(m_logic.lampLit());
    if (step.closeNotice)
        closeWindow();
}

void ErrorNotice::closeWindow()
{
    if (m_window && m_window->isVisible())
        m_window->close();
}

} // namespace bms
