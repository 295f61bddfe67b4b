// Base of every module window: one instance per kind, attached to the reply router for as long
// as it exists (with the replies its route takes, or none), with access to the application
// context. A window opens fitted to the screen it
// is opened from (see fitWindowGeometry).
#pragma once

#include "appcontext.h"
#include "captions.h"
#include "router.h"
#include "windowkind.h"

#include <QMargins>
#include <QRect>
#include <QSet>
#include <QWidget>
#include <optional>
#include <span>

namespace bms {

// What a window manager adds around a window: a title bar and thin borders. The real decoration
// is known only once the window is on screen, so a window is fitted with room for this much.
inline constexpr QMargins kWindowDecoration{4, 32, 4, 4};

// The geometry (inside the decoration) a window opens with in `available`, a screen's area
// without its panels: the designed size where it fits, otherwise as much as the area holds but
// never less than `minimum`. A window that was placed keeps its place as far as it fits there;
// any other is centred. When even the minimum does not fit, the title bar stays on screen.
QRect fitWindowGeometry(QSize designed, QSize minimum, std::optional<QPoint> placedAt, const QRect& available);

// Puts what a tab page holds into a scroll area filling it, so that a window smaller than the
// page scrolls it instead of squeezing it. Build the page's layout on the widget returned; the
// page stays the tab's own widget, which the captions find by its name.
QWidget* scrolledContent(QWidget* page);

// Publishes the controls under `root` into the link's value model under the window name `name`:
// every push button with an action class as an action, every edit box, combo and check box as an
// input, with what pressing and assigning does; `published` keeps the controls already taken up.
// A module window does it for itself (declareValues); a page of the main window calls it.
void publishControls(QWidget& root, const QString& name, Link& link, QSet<const QObject*>& published);

class ModuleWindow : public QWidget, public ReplyDecoder {
    Q_OBJECT
public:
    // A window that receives the replies `route` describes (its row of the router's walk, or
    // passed on by another window), and one that receives none.
    ModuleWindow(AppContext& context, WindowKind kind, const ReplyRoute& route, QWidget* parent = nullptr);
    ModuleWindow(AppContext& context, WindowKind kind, QWidget* parent = nullptr);
    ~ModuleWindow() override;

    WindowKind kind() const { return m_kind; }
    AppContext& context() { return m_context; }

    void decode(const CanMessage&) override {}

    // Writes the captions of the language: applyCaptions over captionTable(), then
    // languageApplied() for texts that are not in the table. Called at creation by the opener
    // and, for the windows that follow a live switch, by the main window on every switch.
    void applyLanguage(UiLanguage language);
    void applyEnglish() { applyLanguage(UiLanguage::English); }
    // The window's caption table (object name, Chinese, English), for whoever names its controls.
    std::span<const Caption> captions() const { return captionTable(); }
    void applyChinese() { applyLanguage(UiLanguage::Chinese); }

    // The first show fits the window to the screen of the window it is opened from: its designed
    // size (the size its constructor gave, otherwise its size hint) where that fits, otherwise
    // the screen's room; a window whose content cannot get that small scrolls it as a whole.
    void setVisible(bool visible) override;
    // Makes the model's entry of every value label the window holds (its values as unknown until
    // they are set) with its captions in both languages, of every push button with its action
    // class and of every edit box, combo and check box as an input kept current as it changes,
    // and registers with the model what pressing and assigning does. The first show does it, a
    // reader of a window never shown may; controls made later are taken up by calling it again.
    // Once declared, every language applied describes the values again.
    void declareValues();

protected:
    virtual std::span<const Caption> captionTable() const { return {}; }
    virtual void languageApplied(UiLanguage) {}

    Link& link() { return m_context.link(); }
    bool connected() const { return m_context.link().connected(); }
    // A text of our own in the window's language (uilanguage.h), English first; with a language
    // given, in that one.
    QString tr2(const QString& english, const QString& chinese) const { return m_context.tr2(english, chinese); }
    template <class Text> static auto tr2(UiLanguage language, const Text& english, const Text& chinese)
    {
        return bms::tr2(language, english, chinese);
    }
    void raiseError() { m_context.raiseError(); }
    bool sendCan(const QString& canId, const QString& word1, const QString& word2)
    {
        return m_context.link().sendCan(canId, word1, word2);
    }

private:
    void fitToScreen();
    QScreen* openingScreen() const;
    void scrollWholeContent();

    void declareActionsAndInputs();

    AppContext& m_context;
    WindowKind m_kind;
    bool m_fitted = false;
    bool m_declared = false;
    UiLanguage m_language = m_context.language();
    QSet<const QObject*> m_published;   // the controls already published as actions and inputs
};

} // namespace bms
