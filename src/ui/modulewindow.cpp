#include "modulewindow.h"

namespace bms {

ModuleWindow::ModuleWindow(AppContext& context, WindowKind kind, QWidget* parent)
    : QWidget(parent, Qt::Window), m_context(context), m_kind(kind)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_context.router().attach(kind, this);
}

ModuleWindow::~ModuleWindow()
{
    m_context.router().detach(m_kind, this);
}

void ModuleWindow::applyLanguage(UiLanguage language)
{
    applyCaptions(this, captionTable(), language);
    languageApplied(language);
}

} // namespace bms
