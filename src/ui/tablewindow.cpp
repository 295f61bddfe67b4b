/*
 * Builds parameter tables into a window's grids and passes each incoming message to all of them,
 * then to the subclass's hook.
 */
#include "tablewindow.h"

#include <QGridLayout>

namespace bms {

TableWindow::TableWindow(AppContext& context, WindowKind kind, const ReplyRoute& route, const char* title)
    : ModuleWindow(context, kind, route)
{
    m_captions = {{"", title, title}};
}

ParameterTable* TableWindow::addTable(std::span<const RowSpec> rows, QWidget* parent, QGridLayout* grid, int firstRow)
{
    if (!grid)
        grid = new QGridLayout(parent);
    auto* table = new ParameterTable(context(), rows, this);
    table->build(parent, grid, firstRow);
    grid->setColumnStretch(7, 1);
    m_tables.push_back(table);
    return table;
}

void TableWindow::decode(const CanMessage& msg)
{
    // The result of handle() is ignored, so one answer can update rows in several tables.
    for (ParameterTable* t : m_tables)
        t->handle(msg);
    decodeMore(msg);
}

} // namespace bms
