// A parameter page made of groups of rows only ("单体电压", "温度"): each group is one
// ParameterTable, fed by the dispatch row that carries its answers.
#pragma once

#include "parameterrow.h"
#include "uilanguage.h"

#include <QWidget>
#include <initializer_list>
#include <vector>

class QGridLayout;
class QVBoxLayout;

namespace bms {

class BmsDebugWindow;

class ParameterRowsPage : public QWidget {
    Q_OBJECT
public:
    struct Group {
        const char* objectName;   // e.g. "单体电芯极限保护分组框"
        const char* chinese;      // the form caption (the window's caption table switches it)
        std::span<const RowSpec> rows;
        int dispatchRow;          // bmsrow:: number whose answers the rows take
    };

    ParameterRowsPage(BmsDebugWindow& window, const char* objectName, std::initializer_list<Group> groups);

    ParameterTable& table(int group) const { return *m_tables[size_t(group)]; }
    QGridLayout* grid(int group) const { return m_grids[size_t(group)]; }
    QVBoxLayout* pageLayout() const { return m_layout; }
    void languageApplied(UiLanguage language);

private:
    std::vector<ParameterTable*> m_tables;
    std::vector<QGridLayout*> m_grids;
    QVBoxLayout* m_layout;
};

} // namespace bms
