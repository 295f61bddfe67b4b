/*
 * Builds one group box per Group, with a ParameterTable laid out in its grid, and connects the
 * table to the decoder row that brings its answers. m_tables and m_grids are filled in step, so
 * one index reaches both for a group.
 */
#include "parameterrowspage.h"

#include "bmsdebugwindow.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace bms {

ParameterRowsPage::ParameterRowsPage(BmsDebugWindow& window, const char* objectName,
                                     std::initializer_list<Group> groups)
    : QWidget(nullptr), m_layout(new QVBoxLayout(this))
{
    setObjectName(QString::fromUtf8(objectName));
    for (const Group& g : groups) {
        auto* box = new QGroupBox(QString::fromUtf8(g.chinese), this);
        box->setObjectName(QString::fromUtf8(g.objectName));
        auto* grid = new QGridLayout(box);
        auto* table = new ParameterTable(window.context(), g.rows, this);
        table->build(box, grid);
        grid->setColumnStretch(7, 1);
        m_tables.push_back(table);
        m_grids.push_back(grid);
        m_layout->addWidget(box);
        // Groups may share a dispatch row, as three of PackSetPage's do, so a handler is added for
        // each table.
        window.decoder().addHandler(g.dispatchRow, [table](const CanMessage& m) { table->handle(m); });
    }
    m_layout->addStretch(1);
}

void ParameterRowsPage::languageApplied(UiLanguage language)
{
    for (ParameterTable* t : m_tables)
        t->applyLanguage(language);
}

} // namespace bms
