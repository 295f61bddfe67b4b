/*
 * Builds a page of launch buttons from the window catalog. The constructor picks the entries that
 * have a caption, sorts them by a fixed order and lays them out in a grid. A click sends the
 * entry's kind out through openRequested, so the page itself opens nothing. Both captions stay
 * with the button, which lets applyLanguage change the text later without the catalog.
 */
#include "launcherpage.h"

#include "panelwidgets.h"
#include "windowcatalog.h"

#include <QGridLayout>
#include <QPushButton>
#include <algorithm>
#include <array>

namespace bms {

namespace {

// Launcher order of the module debugging page.
constexpr std::array kLauncherOrder = {
    WindowKind::Bms,     WindowKind::Room,    WindowKind::Console,  WindowKind::Gps,
    WindowKind::Switch,  WindowKind::Environment, WindowKind::Nrf24, WindowKind::Charger,
    WindowKind::AcMeter, WindowKind::Pcs,     WindowKind::Mppt,     WindowKind::Ems,
    WindowKind::Parallel, WindowKind::DcMeter, WindowKind::DataLogger, WindowKind::Wifi,
};

// A kind missing from the list gets the end position, 16, and so sorts behind the listed ones; Bms
// gives 0 and Gps 3.
int launcherRank(WindowKind kind)
{
    const auto it = std::find(kLauncherOrder.begin(), kLauncherOrder.end(), kind);
    return int(it - kLauncherOrder.begin());
}

} // namespace

LauncherPage::LauncherPage(const WindowCatalog& catalog, QWidget* bottomRow, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("moduleDebugPage"));
    auto* grid = new QGridLayout(this);

    std::vector<const WindowEntry*> entries;
    for (const WindowEntry& e : catalog.entries())
        if (!e.launcherChinese.isEmpty() || !e.launcherEnglish.isEmpty())
            entries.push_back(&e);
    // Stable, so that entries of equal rank, such as unlisted kinds, keep their catalog order.
    std::stable_sort(entries.begin(), entries.end(), [](const WindowEntry* a, const WindowEntry* b) {
        return launcherRank(a->kind) < launcherRank(b->kind);
    });
    constexpr int kColumns = 3;
    int i = 0;
    for (const WindowEntry* e : entries) {
        auto* b = new QPushButton(e->launcherChinese, this);
        b->setObjectName(QStringLiteral("launcher_") + e->shortName);
        b->setMinimumHeight(36);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const WindowKind kind = e->kind;
        connect(b, &QPushButton::clicked, this, [this, kind] { Q_EMIT openRequested(kind); });
        grid->addWidget(b, i / kColumns, i % kColumns);
        m_launchers.push_back({b, e->launcherChinese, e->launcherEnglish});
        ++i;
    }
    auto* logo = makeLabel("logoPicture", QString(), this);
    logo->hide();
    // Rounds up: 16 buttons give (16 + 2) / 3 = 6 rows, 0 to 5, so the logo goes to row 6, the
    // stretch to 7 and the bottom row to 8.
    const int rows = (i + kColumns - 1) / kColumns;
    grid->addWidget(logo, rows, 0, 1, kColumns);
    grid->setRowStretch(rows + 1, 1);
    if (bottomRow)
        grid->addWidget(bottomRow, rows + 2, 0, 1, kColumns);
}

void LauncherPage::applyLanguage(UiLanguage language)
{
    for (const LauncherButton& l : m_launchers)
        l.button->setText(tr2(language, l.english, l.chinese));
}

} // namespace bms
