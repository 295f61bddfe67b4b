// A module window made of row tables (and whatever else it adds): it builds each table into a
// group or page and hands every answer it is given to all of them.
#pragma once

#include "modulewindow.h"
#include "parameterrow.h"

#include <span>
#include <vector>

class QGridLayout;

namespace bms {

class TableWindow : public ModuleWindow {
    Q_OBJECT
public:
    TableWindow(AppContext& context, WindowKind kind, const ReplyRoute& route, const char* title);
    void decode(const CanMessage& msg) override;

protected:
    // Builds `rows` into `parent` (a new grid unless `grid` is given) from grid row `firstRow`.
    ParameterTable* addTable(std::span<const RowSpec> rows, QWidget* parent, QGridLayout* grid = nullptr, int firstRow = 0);
    // Answers that are not the tables' (called after the tables saw `msg`).
    virtual void decodeMore(const CanMessage&) {}
    std::span<const Caption> captionTable() const override { return m_captions; }
    std::vector<Caption> m_captions;

private:
    std::vector<ParameterTable*> m_tables;
};

} // namespace bms
