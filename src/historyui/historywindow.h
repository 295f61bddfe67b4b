// The History window: the installations of the history file, the sessions of the chosen one,
// its events filtered by kind, time range and text (newest first, exported as CSV), its
// parameter changes row by row over time, and two parameter lists side by side (a snapshot, the
// device now, a parameter-set file) with the rows that differ marked. Every read is a query on
// the history's own thread, answered into the tables; the window never waits on the file.
//
// Each table holds a page of rows at first and says how many its selection has; scrolled to its
// end it reads the next page. While the window is shown it asks the file once a second whether
// anything was written (historyquery::stamp) and reads only what changed: new and refolded
// events go into their place, the other tables are read again. "To" follows the clock until it
// is set by hand. Sessions with the simulated installation are marked and can be left out.
// The CSV export writes the whole event selection on a thread of its own. "Team server…" opens
// the dialog that names the team's history server (teamserverdialog.h).
#pragma once

#include "historyquery.h"
#include "historystore.h"
#include "modulewindow.h"
#include "teamserverdialog.h"

#include <QPointer>
#include <QSet>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QTimer;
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
    // Writes rows to the device through the verified writer (each row's Save, then read back),
    // after a backup of them; `done` gets whether every row was verified and the summary.
    using DeviceWriter = std::function<void(QObject* receiver, const QList<HistorySnapshotRow>& rows, const QString& source,
                                            std::function<void(bool ok, const QString& summary)> done)>;
    // Rows read at a time into a table.
    static constexpr int kPageRows = 1000;

    explicit HistoryWindow(AppContext& context, DeviceReader deviceReader = {}, DeviceWriter deviceWriter = {});
    ~HistoryWindow() override;   // stops an export that still runs

    // Reads everything again (installations first).
    void refresh();
    // The events of the filter as it is set now.
    void queryEvents();
    void queryChanges();
    // Reads the next page of a table, where its selection has more rows than it shows.
    void loadMoreEvents();
    void loadMoreSessions();
    void loadMoreChanges();
    // Asks the file whether anything was written and reads what changed (the once-a-second
    // tick while the window is shown).
    void checkForNewRows();
    // What the compare view's two sides are: a snapshot (its id), the device, or a set file.
    enum class Side { Left, Right };
    void setCompareFile(Side side, const QString& path);
    void compare();
    // "Write this snapshot back…": the snapshot chosen (left, else right) beside the device now;
    // the rows that differ are listed in a confirm and, on yes, written through the device
    // writer. Nothing is written on no.
    void writeBack();
    // Every event of the selection shown as CSV (a heading line, then the rows in the table's
    // order, stored kinds and UTC times), written on a thread of its own; `eventsExported` tells
    // how many rows or why it failed. One export at a time.
    void exportEvents(const QString& path);
    // "Team server…": the team's history server and its password (made once, kept hidden between uses).
    void openTeamServer();
    TeamServerDialog* teamServerDialog() const { return m_teamServer; }
    // Answers still out (tests wait for 0).
    int pendingReads() const { return m_pending; }

Q_SIGNALS:
    void readsDone();
    void eventsExported(const QString& path, qint64 rows, const QString& error);
    void writtenBack(bool ok, const QString& summary);

protected:
    std::span<const Caption> captionTable() const override;
    void languageApplied(UiLanguage language) override;

    void showEvent(QShowEvent* event) override;

private:
    // A table read by offset: sessions, parameter changes.
    struct OffsetTable {
        QTableWidget* table = nullptr;
        QLabel* count = nullptr;
        std::function<historyquery::Statement(int offset, int limit)> page;
        std::function<historyquery::Statement()> countSql;
        std::function<QStringList(const QVariantList&)> cells;
        QList<QVariantList> rows;   // as read, for a language switch
        qint64 total = 0;
        int generation = 0;
        bool loading = false;
    };

    void read(const QString& sql, const QVariantList& binds, std::function<void(const HistoryStore::Rows&)> done);
    void read(const historyquery::Statement& s, std::function<void(const HistoryStore::Rows&)> done)
    {
        read(s.sql, s.binds, std::move(done));
    }
    qint64 installation() const;
    historyquery::Scope scope() const;
    void chooseInstallation();
    void readInstallations(bool activate);
    void readChangedObjects();
    void readEvents(const historyquery::EventFilter& filter);
    void addEventRows(const HistoryStore::Rows& rows, bool appended);
    void readNewEvents(qint64 maxId, qint64 maxLast);
    void readOffsetTable(OffsetTable& t, bool keepLoaded);
    void loadMore(OffsetTable& t);
    void showOffsetRows(OffsetTable& t, const HistoryStore::Rows& rows, bool replace);
    void showCount(QLabel* label, qint64 shown, qint64 total) const;
    void showCounts() const;
    QStringList eventCells(const QVariantList& r) const;
    void setToNow();
    void fillSources();
    void readSide(Side side, std::function<void(const QList<HistorySnapshotRow>&)> done);
    void showComparison(const QList<HistorySnapshotRow>& left, const QList<HistorySnapshotRow>& right);
    qint64 chosenSnapshot() const;
    void offerWriteBack(qint64 snapshot, const QList<HistorySnapshotRow>& kept, const QList<HistorySnapshotRow>& device);
    static void fill(QTableWidget* table, const HistoryStore::Rows& rows, const std::function<QStringList(const QVariantList&)>& cells);

    DeviceReader m_deviceReader;
    DeviceWriter m_deviceWriter;
    bool m_writingBack = false;
    UiLanguage m_language;
    QLabel* m_state;
    QCheckBox* m_hideDemo;
    QCheckBox* m_untilNow;
    QLabel* m_eventCount;
    QTimer* m_liveTimer;
    QComboBox* m_installations;
    QComboBox* m_technicians;
    QComboBox* m_laptops;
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

    // the events shown: the filter they were read with, their keys and rows in table order
    historyquery::EventFilter m_eventFilter;
    std::vector<historyquery::EventKey> m_eventKeys;
    QList<QVariantList> m_eventRows;
    QSet<qint64> m_eventIds;
    qint64 m_eventTotal = 0;
    qint64 m_seenId = 0;     // every event up to this id and this last edge was looked at
    qint64 m_seenLast = 0;
    int m_eventGeneration = 0;
    bool m_eventsLoading = false;
    OffsetTable m_sessionTable;
    OffsetTable m_changeTable;
    QVariantList m_stamp;    // the file's stamp when the tables were read
    bool m_polling = false;
    bool m_settingTo = false;

    QPointer<TeamServerDialog> m_teamServer;
    QPointer<QThread> m_export;
    std::shared_ptr<std::atomic<bool>> m_exportCancel;
};

// The History window's catalog entry ("history"; launcher "History" / "历史记录").
void registerHistoryWindows(WindowCatalog& catalog, HistoryWindow::DeviceReader deviceReader = {},
                            HistoryWindow::DeviceWriter deviceWriter = {});

} // namespace bms
