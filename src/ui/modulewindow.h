// Base of every module window: one instance per kind, attached to the reply router for as long
// as it exists, with access to the application context.
#pragma once

#include "appcontext.h"
#include "captions.h"
#include "router.h"

#include <QWidget>
#include <span>

namespace bms {

class ModuleWindow : public QWidget, public ReplyDecoder {
    Q_OBJECT
public:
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
    void applyChinese() { applyLanguage(UiLanguage::Chinese); }

protected:
    virtual std::span<const Caption> captionTable() const { return {}; }
    virtual void languageApplied(UiLanguage) {}

    Link& link() { return m_context.link(); }
    bool connected() const { return m_context.link().connected(); }
    const QString& tr2(const QString& english, const QString& chinese) const
    {
        return m_context.tr2(english, chinese);
    }
    void raiseError() { m_context.raiseError(); }
    bool sendCan(const QString& canId, const QString& word1, const QString& word2)
    {
        return m_context.link().sendCan(canId, word1, word2);
    }

private:
    AppContext& m_context;
    WindowKind m_kind;
};

} // namespace bms
