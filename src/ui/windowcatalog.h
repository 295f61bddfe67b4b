// The module windows that the main window can open: one entry per window kind with its
// launcher captions, its short name for --open, how to build it, and the replies it takes from
// the router (the route its window attaches with). Each window family
// registers its entries at start-up (the application's main), so a launcher button exists
// exactly when its window does.
#pragma once

#include "router.h"
#include "windowkind.h"

#include <QString>
#include <functional>
#include <vector>

namespace bms {

class AppContext;
class ModuleWindow;

struct WindowEntry {
    WindowKind kind;
    QString shortName;          // for --open, e.g. "bms", "console"
    QString launcherChinese;    // "" = no launcher button (opened from another window)
    QString launcherEnglish;
    std::function<ModuleWindow*(AppContext&)> create;
    const ReplyRoute* route = nullptr;   // nullptr: the window receives nothing
};

class WindowCatalog {
public:
    void add(WindowEntry entry) { m_entries.push_back(std::move(entry)); }
    const std::vector<WindowEntry>& entries() const { return m_entries; }
    const WindowEntry* find(WindowKind kind) const
    {
        for (const auto& e : m_entries)
            if (e.kind == kind)
                return &e;
        return nullptr;
    }
    const WindowEntry* find(const QString& shortName) const
    {
        for (const auto& e : m_entries)
            if (e.shortName == shortName)
                return &e;
        return nullptr;
    }

private:
    std::vector<WindowEntry> m_entries;
};

} // namespace bms
