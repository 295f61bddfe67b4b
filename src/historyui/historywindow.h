// The History window: the installations of the history file, the sessions of the chosen one,
// its events filtered by kind, time range and text (newest first, exported as CSV), its
// parameter changes row by row over time, and two parameter lists side by side (a snapshot, the
// device now, a parameter-set file) with the rows that differ marked. Every read is a query on
// the history's own thread, answered into the tables; the window never waits on the file.
#pragma once

#include "historystore.h"
#include "modulewindow.h"

#include <functional>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace bms {

class WindowCatalog;

class HistoryWindow : public ModuleWindow {
    Q_OBJECT
public:
    // Reads the device's parameters now and hands them over (nothing when it cannot: it says why).
    using DeviceReader = std::function<void(QObject* receiver, std::function<void(const QList<HistorySnapshotRow>&)> done)>;
    // At most this many rows per table; the newest.
    static constexpr int kPageRows = 1000;

    explicit HistoryWindow(AppContext& context, DeviceReader deviceReader = {});

    // Reads everything again (installations first).
    void refresh();
    void queryEvents();
    void queryChanges();
    // What the compare view's two sides are: a snapshot (its id), the device, or a set file.
    enum class Side { Left, Right };
    void setCompareFile(Side side, const QString& path);
    void compare();
    // The event table as CSV (a heading line, then the rows as shown); an error text or empty.
    QString exportEvents(const QString& path) const;
    // Answers still out (tests wait for 0).
    int pendingReads() const { return m_pending; }

Q_SIGNALS:
    void readsDone();

protected:
    std::span<const Caption> captionTable() const override;
    void languageApplied(UiLanguage language) override;

private:
    void read(const QString& sql, const QVariantList& binds, std::function<void(const HistoryStore::Rows&)> done);
    qint64 installation() const;
    void fillSources();
    void readSide(Side side, std::function<void(const QList<HistorySnapshotRow>&)> done);
    void showComparison(const QList<HistorySnapshotRow>& left, const QList<HistorySnapshotRow>& right);
    static void fill(QTableWidget* table, const HistoryStore::Rows& rows, const std::function<QStringList(const QVariantList&)>& cells);

    DeviceReader m_deviceReader;
    QLabel* m_state;
    QComboBox* m_installations;
    QTabWidget* m_tabs;
    QTableWidget* m_sessions;
    QComboBox* m_kind;
    QDateTimeEdit* m_from;
    QDateTimeEdit* m_to;
    QLineEdit* m_text;
    QTableWidget* m_events;
    QComboBox* m_changeObject;
    QTableWidget* m_changes;
    QComboBox* m_left;
    QComboBox* m_right;
    QTableWidget* m_comparison;
    QString m_files[2];
    int m_pending = 0;
};

// The History window's catalog entry ("history"; launcher "History" / "历史记录").
void registerHistoryWindows(WindowCatalog& catalog, HistoryWindow::DeviceReader deviceReader = {});

} // namespace bms
