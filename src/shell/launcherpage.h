// The module debugging page: one button per window of the catalog that has launcher captions,
// in the launcher's order, three to a row, and a row at the bottom for the session tools.
//
// Object names: moduleDebugPage, launcher_<short name>, logoPicture.
#pragma once

#include "windowkind.h"
#include "uilanguage.h"

#include <QWidget>
#include <vector>

class QPushButton;

namespace bms {

class WindowCatalog;

class LauncherPage : public QWidget {
    Q_OBJECT
public:
    // `bottomRow` (may be null) goes under the buttons, across the page.
    LauncherPage(const WindowCatalog& catalog, QWidget* bottomRow, QWidget* parent = nullptr);
    void applyLanguage(UiLanguage language);

Q_SIGNALS:
    void openRequested(bms::WindowKind kind);

private:
    struct LauncherButton {
        QPushButton* button;
        QString chinese;
        QString english;
    };
    std::vector<LauncherButton> m_launchers;
};

} // namespace bms
