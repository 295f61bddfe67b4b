/*
 * Builds the four tabs of the history window and fills them from SQL reads that answer through
 * callbacks. These share read(), which checks for an active store, counts open answers in
 * m_pending and emits readsDone() when the last has been handled. A refresh reads the
 * installations first, and its answer fires the installation box's activated signal, whose handler
 * starts the reads for sessions, events, changes and compare sources. A comparison runs apart from
 * that: readSide() delivers left, then right, from a snapshot, the device or a set file, and
 * showComparison() lays the matched rows out.
 */
#include "historywindow.h"

#include "parametercompare.h"
#include "parameterset.h"
#include "windowcatalog.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace bms {

namespace {

// Apart from the first entry, the first string of each is the object name the constructor gives a
// widget or tab page through named(), so both spellings have to change together.
constexpr Caption kCaptions[] = {
    {"", "历史记录", "History"},
    {"装置标记标签", "装置", "Installation"},
    {"刷新按钮", "刷新", "Refresh"},
    {"会话页面", "会话", "Sessions"},
    {"事件页面", "事件", "Events"},
    {"参数变更页面", "参数变更", "Parameter changes"},
    {"比较页面", "比较", "Compare"},
    {"类型标记标签", "类型", "Kind"},
    {"起始时间标记标签", "从", "From"},
    {"结束时间标记标签", "到", "To"},
    {"文本标记标签", "文本", "Text"},
    {"查询按钮", "查询", "Query"},
    {"导出CSV按钮", "导出CSV", "Export CSV"},
    {"参数标记标签", "参数", "Parameter"},
    {"左侧标记标签", "左", "Left"},
    {"右侧标记标签", "右", "Right"},
    {"左侧打开设定文件按钮", "打开设定文件", "Open set file"},
    {"右侧打开设定文件按钮", "打开设定文件", "Open set file"},
    {"比较按钮", "比较", "Compare"},
};

// Column headings (Chinese, English), per table.
struct Heading {
    const char* chinese;
    const char* english;
};
// Cells are set by position, so the order here must match the SELECT and the cell list that fill
// this table. The arrays below follow the same rule with their own tables.
constexpr Heading kSessionColumns[] = {{"开始", "Start"},   {"结束", "End"},      {"连接", "Transport"}, {"目标", "Target"},
                                       {"操作员", "Operator"}, {"版本", "Version"}, {"回放", "Replay"}};
constexpr Heading kEventColumns[] = {{"时间", "Time"}, {"类型", "Kind"}, {"内容", "Detail"}, {"次数", "Count"},
                                     {"最后一次", "Last"}, {"最后内容", "Last detail"}};
constexpr Heading kChangeColumns[] = {{"时间", "Time"},   {"窗口", "Window"}, {"参数", "Caption"}, {"控件", "Object"},
                                      {"原值", "Before"}, {"设定值", "Sent"}, {"应答", "Answer"}, {"校验", "Verified"}};
constexpr Heading kCompareColumns[] = {{"控件", "Object"}, {"参数", "Caption"}, {"左", "Left"}, {"右", "Right"}, {"差异", "Differs"}};

// The event kinds the tool writes, in the filter's order.
constexpr const char* kEventKinds[] = {"link up",           "link lost",         "reconnect",      "login refused",
                                       "fault",             "warning",           "error",          "recording started",
                                       "recording stopped", "report written",    "parameter set applied"};

// These sit in the compare boxes' item data, where a snapshot has its id, so no snapshot id may
// equal one of them.
constexpr int kDevice = -1;   // the compare sources that are no snapshot
constexpr int kSetFile = -2;

// Turns microseconds since the epoch into UTC text; the division leaves milliseconds, and the
// format drops what is below a second. 1500000 becomes 1500 ms and shows as one second past the
// epoch. A null gives an empty cell instead of the epoch itself.
QString utc(const QVariant& micros)
{
    if (micros.isNull())
        return QString();
    return QDateTime::fromMSecsSinceEpoch(micros.toLongLong() / 1000, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// N is deduced from the array, so the number of labels follows the heading list without a separate
// count.
template <size_t N> void setHeadings(QTableWidget* table, const Heading (&columns)[N], UiLanguage language)
{
    QStringList texts;
    for (const Heading& h : columns)
        texts << QString::fromUtf8(language == UiLanguage::Chinese ? h.chinese : h.english);
    table->setHorizontalHeaderLabels(texts);
}

// Creates an empty read-only table whose column count comes from its heading array. It starts with
// English headings; languageApplied() replaces them later.
template <size_t N> QTableWidget* table(const char* name, const Heading (&columns)[N], QWidget* parent)
{
    auto* t = new QTableWidget(0, int(N), parent);
    t->setObjectName(QString::fromUtf8(name));
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    setHeadings(t, columns, UiLanguage::English);
    // the heading is one line high, whatever an empty table's header would ask for
    t->horizontalHeader()->setMinimumHeight(t->horizontalHeader()->sizeHint().height());
    return t;
}

// Returns the widget with its own type, so that creating, naming and adding it fit in one
// expression.
template <class W> W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromUtf8(name));
    return w;
}

// Quotes a field only if it holds a comma, a quote or a line feed, doubling the quotes inside:
// a,"b" becomes "a,""b""". Other text passes unchanged.
QString csvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

// Creates the widgets, connects them and only then starts the first read. The table and box
// members have no initial values in the class, so nothing that uses them may run before they are
// created here.
HistoryWindow::HistoryWindow(AppContext& context, DeviceReader deviceReader)
    : ModuleWindow(context, WindowKind::History), m_deviceReader(std::move(deviceReader))
{
    setObjectName(QStringLiteral("historyWindow"));
    resize(980, 640);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(named(new QLabel(QStringLiteral("Installation"), this), "装置标记标签"));
    m_installations = named(new QComboBox(this), "装置选择组合框");
    m_installations->setMinimumWidth(260);
    top->addWidget(m_installations);
    auto* refreshButton = named(new QPushButton(QStringLiteral("Refresh"), this), "刷新按钮");
    top->addWidget(refreshButton);
    m_state = named(new QLabel(this), "历史状态值标签");
    top->addWidget(m_state, 1);
    layout->addLayout(top);

    m_tabs = named(new QTabWidget(this), "历史记录项目选择夹");
    layout->addWidget(m_tabs, 1);

    // A tab page: a row of choices (if any) above its table.
    const auto addPage = [this](QWidget* page, QLayout* choices, QTableWidget* rows, const QString& caption) {
        auto* l = new QVBoxLayout(page);
        if (choices)
            l->addLayout(choices);
        l->addWidget(rows);
        // The pages are created without a parent; addTab() puts them under the tab widget, which
        // then owns them and the widgets on them.
        m_tabs->addTab(page, caption);
    };
    auto* sessionsPage = named(new QWidget, "会话页面");
    m_sessions = table("会话表格", kSessionColumns, sessionsPage);
    addPage(sessionsPage, nullptr, m_sessions, QStringLiteral("Sessions"));

    auto* eventsPage = named(new QWidget, "事件页面");
    // kind and time range on one line, text and the buttons on the next
    auto* filters = new QVBoxLayout;
    auto* filter = new QHBoxLayout;
    auto* textFilter = new QHBoxLayout;
    filters->addLayout(filter);
    filters->addLayout(textFilter);
    filter->addWidget(named(new QLabel(QStringLiteral("Kind"), eventsPage), "类型标记标签"));
    m_kind = named(new QComboBox(eventsPage), "类型选择组合框");
    // The filter uses the item data, not the text: empty data means no restriction, and the label
    // can be translated without changing the query.
    m_kind->addItem(QStringLiteral("All"), QString());
    for (const char* kind : kEventKinds)
        m_kind->addItem(QString::fromLatin1(kind), QString::fromLatin1(kind));
    filter->addWidget(m_kind);
    filter->addWidget(named(new QLabel(QStringLiteral("From"), eventsPage), "起始时间标记标签"));
    m_from = named(new QDateTimeEdit(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC), eventsPage), "起始时间设定编辑框");
    // A day ahead, so that events arriving during the first day the window is open still fall
    // inside the default range.
    m_to = named(new QDateTimeEdit(QDateTime::currentDateTimeUtc().addDays(1), eventsPage), "结束时间设定编辑框");
    for (QDateTimeEdit* e : {m_from, m_to}) {
        // Entered times are UTC like those in the tables, so a time read off a row can be used as
        // a limit without conversion.
        e->setTimeSpec(Qt::UTC);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        e->setCalendarPopup(true);
        e->setMinimumHeight(e->sizeHint().height() + 2);   // room for the text box inside its frame
    }
    filter->addWidget(m_from);
    filter->addWidget(named(new QLabel(QStringLiteral("To"), eventsPage), "结束时间标记标签"));
    filter->addWidget(m_to);
    filter->addStretch(1);
    textFilter->addWidget(named(new QLabel(QStringLiteral("Text"), eventsPage), "文本标记标签"));
    m_text = named(new QLineEdit(eventsPage), "文本设定编辑框");
    textFilter->addWidget(m_text, 1);
    auto* queryButton = named(new QPushButton(QStringLiteral("Query"), eventsPage), "查询按钮");
    auto* exportButton = named(new QPushButton(QStringLiteral("Export CSV"), eventsPage), "导出CSV按钮");
    textFilter->addWidget(queryButton);
    textFilter->addWidget(exportButton);
    m_events = table("事件表格", kEventColumns, eventsPage);
    addPage(eventsPage, filters, m_events, QStringLiteral("Events"));

    auto* changesPage = named(new QWidget, "参数变更页面");
    auto* changeFilter = new QHBoxLayout;
    changeFilter->addWidget(named(new QLabel(QStringLiteral("Parameter"), changesPage), "参数标记标签"));
    m_changeObject = named(new QComboBox(changesPage), "参数选择组合框");
    m_changeObject->setMinimumWidth(260);
    changeFilter->addWidget(m_changeObject);
    changeFilter->addStretch(1);
    m_changes = table("参数变更表格", kChangeColumns, changesPage);
    addPage(changesPage, changeFilter, m_changes, QStringLiteral("Parameter changes"));

    auto* comparePage = named(new QWidget, "比较页面");
    auto* sides = new QGridLayout;
    m_left = named(new QComboBox(comparePage), "左侧选择组合框");
    m_right = named(new QComboBox(comparePage), "右侧选择组合框");
    sides->addWidget(named(new QLabel(QStringLiteral("Left"), comparePage), "左侧标记标签"), 0, 0);
    sides->addWidget(m_left, 0, 1);
    auto* leftFile = named(new QPushButton(QStringLiteral("Open set file"), comparePage), "左侧打开设定文件按钮");
    sides->addWidget(leftFile, 0, 2);
    sides->addWidget(named(new QLabel(QStringLiteral("Right"), comparePage), "右侧标记标签"), 1, 0);
    sides->addWidget(m_right, 1, 1);
    auto* rightFile = named(new QPushButton(QStringLiteral("Open set file"), comparePage), "右侧打开设定文件按钮");
    sides->addWidget(rightFile, 1, 2);
    auto* compareButton = named(new QPushButton(QStringLiteral("Compare"), comparePage), "比较按钮");
    sides->addWidget(compareButton, 0, 3, 2, 1);
    sides->setColumnStretch(1, 1);
    m_comparison = table("比较表格", kCompareColumns, comparePage);
    addPage(comparePage, sides, m_comparison, QStringLiteral("Compare"));

    connect(refreshButton, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(queryButton, &QPushButton::clicked, this, &HistoryWindow::queryEvents);
    // Reloads all that depends on the chosen installation. It runs on a user's choice and when
    // refresh() emits the signal itself, so a new table that depends on the installation needs its
    // read started here.
    connect(m_installations, &QComboBox::activated, this, [this] {
        queryEvents();
        queryChanges();
        fillSources();
        // The installation is bound twice: 0 makes the first condition true and lets every session
        // through, any other id leaves the second to select.
        read(QStringLiteral("SELECT start_us, end_us, transport, target, operator, tool_version, replay FROM sessions"
                            " WHERE ? = 0 OR installation_id = ? ORDER BY start_us DESC LIMIT %1")
                 .arg(kPageRows),
             {installation(), installation()}, [this](const HistoryStore::Rows& rows) {
                 fill(m_sessions, rows, [](const QVariantList& r) {
                     return QStringList{utc(r[0]), utc(r[1]), r[2].toString(), r[3].toString(), r[4].toString(), r[5].toString(),
                                        r[6].toInt() ? QStringLiteral("✓") : QString()};
                 });
             });
    });
    connect(m_changeObject, &QComboBox::activated, this, &HistoryWindow::queryChanges);
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr2(QStringLiteral("Export events"), QStringLiteral("导出事件")),
                                                          QStringLiteral("events.csv"), QStringLiteral("CSV (*.csv)"));
        if (path.isEmpty())
            return;
        if (const QString error = exportEvents(path); !error.isEmpty())
            this->context().raiseError(error);
    });
    // Each handler keeps its own copy of side, because the loop variables are gone by the time a
    // button is clicked.
    for (auto [button, side] : {std::pair{leftFile, Side::Left}, std::pair{rightFile, Side::Right}}) {
        connect(button, &QPushButton::clicked, this, [this, side = side] {
            const QString path = QFileDialog::getOpenFileName(this, tr2(QStringLiteral("Parameter set"), QStringLiteral("参数设定文件")),
                                                              QString(), QStringLiteral("JSON (*.json)"));
            if (!path.isEmpty())
                setCompareFile(side, path);
        });
    }
    connect(compareButton, &QPushButton::clicked, this, &HistoryWindow::compare);
    // Has to come last: without an active history read() answers at once, and that answer already
    // emits activated and touches the tables and boxes of every tab.
    refresh();
}

std::span<const Caption> HistoryWindow::captionTable() const { return kCaptions; }

// Relabels what the code here has put in: headings, the entries at index 0 that mean all, the
// device entries and the state text. Selections survive, since they rest on item data.
void HistoryWindow::languageApplied(UiLanguage language)
{
    setHeadings(m_sessions, kSessionColumns, language);
    setHeadings(m_events, kEventColumns, language);
    setHeadings(m_changes, kChangeColumns, language);
    setHeadings(m_comparison, kCompareColumns, language);
    const bool zh = language == UiLanguage::Chinese;
    m_kind->setItemText(0, zh ? QStringLiteral("全部") : QStringLiteral("All"));
    // The box is empty until the first answer to refresh() has arrived; there is no entry to
    // rename before that.
    if (m_installations->count() > 0)
        m_installations->setItemText(0, zh ? QStringLiteral("全部装置") : QStringLiteral("All installations"));
    if (m_changeObject->count() > 0)
        m_changeObject->setItemText(0, zh ? QStringLiteral("全部参数") : QStringLiteral("All parameters"));
    for (QComboBox* side : {m_left, m_right}) {
        // The device entry follows the snapshots, so its index varies and it is found by its data.
        for (int i = 0; i < side->count(); ++i) {
            if (side->itemData(i).toInt() == kDevice)
                side->setItemText(i, zh ? QStringLiteral("设备当前值") : QStringLiteral("The device now"));
        }
    }
    // With an active store the label shows the file's path, which needs no translation.
    if (!context().history() || !context().history()->active())
        m_state->setText(zh ? QStringLiteral("没有历史记录") : QStringLiteral("No history is kept"));
}

// Runs one query and passes its rows to done. Without an active store done gets an empty list
// before read() returns, so callers must be ready for an immediate answer; their tables are then
// emptied rather than left with old rows. That path neither counts in m_pending nor emits
// readsDone().
void HistoryWindow::read(const QString& sql, const QVariantList& binds, std::function<void(const HistoryStore::Rows&)> done)
{
    HistoryStore* store = context().history();
    if (!store || !store->active()) {
        m_state->setText(tr2(QStringLiteral("No history is kept"), QStringLiteral("没有历史记录")));
        done({});
        return;
    }
    m_state->setText(store->path());
    ++m_pending;
    store->query(sql, binds, this, [this, done = std::move(done)](const HistoryStore::Rows& rows) {
        // The callback runs before the count goes down, so reads it starts are counted first. The
        // answer to refresh() starts four more: the count goes from 1 to 5 and then to 4, and
        // readsDone() is not emitted between the two stages.
        done(rows);
        if (--m_pending == 0)
            Q_EMIT readsDone();
    });
}

// Replaces the table's contents: the row count is set to the answer's size, so surplus rows vanish
// and an empty answer clears the table. cells turns one result row into texts in column order,
// reading it by SELECT position. setItem() hands each item to the table and deletes the one it
// replaces.
void HistoryWindow::fill(QTableWidget* table, const HistoryStore::Rows& rows, const std::function<QStringList(const QVariantList&)>& cells)
{
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const QStringList texts = cells(rows[r]);
        for (int c = 0; c < texts.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    table->resizeColumnsToContents();
}

// Gives 0, meaning all installations, for the first entry and also while the box is still empty,
// because missing data converts to 0.
qint64 HistoryWindow::installation() const
{
    return m_installations->currentData().toLongLong();
}

// Rebuilds the installation box, most recently used first, and then has the other tabs reload. An
// entry reads as the device, with the firmware in brackets where one is recorded.
void HistoryWindow::refresh()
{
    read(QStringLiteral("SELECT id, device, bmc, firmware FROM installations ORDER BY last_us DESC"), {},
         [this](const HistoryStore::Rows& rows) {
             // Must be taken before clear(), which drops the current entry and its data.
             const qint64 was = installation();
             m_installations->clear();
             m_installations->addItem(tr2(QStringLiteral("All installations"), QStringLiteral("全部装置")), qint64(0));
             for (const QVariantList& r : rows) {
                 QString text = r[1].toString();
                 if (!r[3].toString().isEmpty())
                     text += QStringLiteral(" (%1)").arg(r[3].toString());
                 m_installations->addItem(text, r[0].toLongLong());
             }
             // the one there is, or the one chosen before
             const int keep = m_installations->findData(was);
             // Index 0 is the entry for all, so a keep above 0 means the earlier installation is
             // still listed. Otherwise (-1 when it is gone, 0 when all was chosen) a single
             // installation is selected at index 1, and with none or several the box returns to
             // all.
             m_installations->setCurrentIndex(keep > 0 ? keep : rows.size() == 1 ? 1 : 0);
             // setCurrentIndex() does not emit activated, so without this the other tabs would
             // keep their old contents.
             Q_EMIT m_installations->activated(m_installations->currentIndex());
         });
}

// Reads the filter widgets as they stand now and loads the matching events, the latest activity
// first. It is used by the Query button and by each change of installation.
void HistoryWindow::queryEvents()
{
    const QString kind = m_kind->currentData().toString();
    const QString text = m_text->text().trimmed();
    const QString like = u'%' + text + u'%';
    // The edits give milliseconds while the columns hold microseconds.
    const qint64 from = m_from->dateTime().toMSecsSinceEpoch() * 1000;
    const qint64 to = m_to->dateTime().toMSecsSinceEpoch() * 1000;
    // An event is kept if its span from time_us to last_us overlaps the range: one first seen at
    // 10:00 and last at 10:30 is found by 10:20 to 10:40. The left join keeps events without a
    // session when all installations are shown. Kind and text are bound once more than they are
    // compared, so that an empty one switches its condition off; the bind list must follow the
    // order of the question marks.
    read(QStringLiteral("SELECT e.time_us, e.kind, e.detail, e.count, e.last_us, e.last_detail FROM events e"
                        " LEFT JOIN sessions s ON s.id = e.session_id"
                        " WHERE (? = 0 OR s.installation_id = ?) AND (? = '' OR e.kind = ?) AND e.last_us >= ? AND e.time_us <= ?"
                        " AND (? = '' OR e.detail LIKE ? OR e.last_detail LIKE ?)"
                        " ORDER BY e.last_us DESC, e.id DESC LIMIT %1")
             .arg(kPageRows),
         {installation(), installation(), kind, kind, from, to, text, like, like}, [this](const HistoryStore::Rows& rows) {
             fill(m_events, rows, [](const QVariantList& r) {
                 // A count above 1 stands for repeats held in one row; only then do the last time
                 // and detail say more than the first ones, so a single event leaves those cells
                 // blank.
                 const bool folded = r[3].toInt() > 1;
                 return QStringList{utc(r[0]), r[1].toString(), r[2].toString(), r[3].toString(), folded ? utc(r[4]) : QString(),
                                    folded ? r[5].toString() : QString()};
             });
         });
}

// Loads the parameter changes, grouped by object with the newest first in each group, and rebuilds
// the parameter filter from an unrestricted answer.
void HistoryWindow::queryChanges()
{
    const QString object = m_changeObject->currentData().toString();
    read(QStringLiteral("SELECT p.time_us, p.window, p.caption, p.object, p.before, p.sent, p.answer, p.verified"
                        " FROM parameter_changes p LEFT JOIN sessions s ON s.id = p.session_id"
                        " WHERE (? = 0 OR s.installation_id = ?) AND (? = '' OR p.object = ?)"
                        " ORDER BY p.object, p.time_us DESC, p.id DESC LIMIT %1")
             .arg(kPageRows),
         {installation(), installation(), object, object}, [this, object](const HistoryStore::Rows& rows) {
             fill(m_changes, rows, [this](const QVariantList& r) {
                 // Three states: null leaves the cell blank, as no result was recorded, 0 shows no
                 // and any other number yes.
                 const QString verified = r[7].isNull() ? QString()
                                          : r[7].toInt() ? tr2(QStringLiteral("yes"), QStringLiteral("是"))
                                                         : tr2(QStringLiteral("no"), QStringLiteral("否"));
                 return QStringList{utc(r[0]), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(), r[5].toString(),
                                    r[6].toString(), verified};
             });
             // Tests the object the query was made with, not the box's present choice. A
             // restricted answer holds just that one object, and rebuilding from it would remove
             // the other choices.
             if (!object.isEmpty())
                 return;
             // the rows there are, for the filter
             const QString was = m_changeObject->currentData().toString();
             m_changeObject->clear();
             m_changeObject->addItem(tr2(QStringLiteral("All parameters"), QStringLiteral("全部参数")), QString());
             QStringList seen;
             // Rows of an object come newest first, so the first one met supplies the caption for
             // its entry.
             for (const QVariantList& r : rows) {
                 if (seen.contains(r[3].toString()))
                     continue;
                 seen << r[3].toString();
                 m_changeObject->addItem(QStringLiteral("%1 (%2)").arg(r[2].toString(), r[3].toString()), r[3].toString());
             }
             // The earlier choice is looked up again by object; if it is no longer listed
             // findData() gives -1, which max() turns into 0, the entry for all.
             m_changeObject->setCurrentIndex(std::max(0, m_changeObject->findData(was)));
         });
}

// Refills both compare boxes with up to 200 of the newest snapshots, followed by the device entry.
void HistoryWindow::fillSources()
{
    read(QStringLiteral("SELECT sn.id, sn.time_us, sn.source, sn.row_count FROM snapshots sn LEFT JOIN sessions s ON s.id = sn.session_id"
                        " WHERE ? = 0 OR s.installation_id = ? ORDER BY sn.time_us DESC, sn.id DESC LIMIT 200"),
         {installation(), installation()}, [this](const HistoryStore::Rows& rows) {
             // The first item added to an empty box becomes current, so a side starts on the
             // newest snapshot, or on the device where there is none.
             for (QComboBox* side : {m_left, m_right}) {
                 side->clear();
                 for (const QVariantList& r : rows)
                     side->addItem(QStringLiteral("%1 UTC · %2 · %3").arg(utc(r[1]), r[2].toString(), r[3].toString()), r[0].toLongLong());
                 side->addItem(tr2(QStringLiteral("The device now"), QStringLiteral("设备当前值")), kDevice);
             }
             // clear() also removed the set file entries; the paths live on in m_files, so the
             // entries can be made again.
             for (Side s : {Side::Left, Side::Right}) {
                 if (!m_files[int(s)].isEmpty())
                     setCompareFile(s, m_files[int(s)]);
             }
             // the newest snapshot against the one before it, where there are two
             if (rows.size() >= 2)
                 m_right->setCurrentIndex(1);
         });
}

// Remembers the path and selects the side's set file entry. The file itself is not opened until
// readSide() needs it, so a comparison sees its contents at that time.
void HistoryWindow::setCompareFile(Side side, const QString& path)
{
    QComboBox* box = side == Side::Left ? m_left : m_right;
    m_files[int(side)] = path;
    // A side has at most one set file entry, which a second file takes over instead of adding
    // another.
    int at = box->findData(kSetFile);
    if (at < 0) {
        box->addItem(QString(), kSetFile);
        at = box->count() - 1;
    }
    box->setItemText(at, QFileInfo(path).fileName());
    box->setCurrentIndex(at);
}

// Delivers one side's rows through done, whichever source is selected. A set file answers before
// the call returns, a snapshot goes through read(), and the device is left to the reader given to
// the constructor. compare() makes sure that something is selected.
void HistoryWindow::readSide(Side side, std::function<void(const QList<HistorySnapshotRow>&)> done)
{
    const QComboBox* box = side == Side::Left ? m_left : m_right;
    const qint64 source = box->currentData().toLongLong();
    if (source == kSetFile) {
        QString error;
        const std::optional<ParameterSet> set = ParameterSet::read(m_files[int(side)], &error);
        QList<HistorySnapshotRow> rows;
        // An unreadable file is reported and still answered with no rows, so the comparison goes
        // on and shows the other side's rows as one-sided.
        if (!set)
            context().raiseError(error);
        else
            for (const ParameterSetWriter::Item& item : set->items)
                rows.append({item.object, QString(), item.value});
        done(rows);
    } else if (source == kDevice) {
        // The reader is optional; without one the device side counts as empty and the comparison
        // can still finish.
        if (m_deviceReader)
            m_deviceReader(this, std::move(done));
        else
            done({});
    } else {
        // The order matters beyond this list, because the comparison keeps the left side's row
        // order.
        read(QStringLiteral("SELECT object, caption, value FROM snapshot_rows WHERE snapshot_id = ? ORDER BY rowid"), {source},
             [done = std::move(done)](const HistoryStore::Rows& rows) {
                 QList<HistorySnapshotRow> out;
                 for (const QVariantList& r : rows)
                     out.append({r[0].toString(), r[1].toString(), r[2].toString()});
                 done(out);
             });
    }
}

// Reads the sides one after the other: the right one starts from the left one's answer, and the
// table is filled once both are there. The inner callback holds a copy of left, since the
// reference is valid only during the outer call.
void HistoryWindow::compare()
{
    if (m_left->currentIndex() < 0 || m_right->currentIndex() < 0)
        return;
    readSide(Side::Left, [this](const QList<HistorySnapshotRow>& left) {
        readSide(Side::Right, [this, left](const QList<HistorySnapshotRow>& right) { showComparison(left, right); });
    });
}

// Shows the matched rows in the order compareParameterRows() gives them. A set file's rows carry
// no captions, so a caption there comes from the other side, if it has one.
void HistoryWindow::showComparison(const QList<HistorySnapshotRow>& left, const QList<HistorySnapshotRow>& right)
{
    const QList<ParameterComparison> rows = compareParameterRows(left, right);
    m_comparison->setRowCount(int(rows.size()));
    const QColor marked(255, 214, 214);
    for (int r = 0; r < int(rows.size()); ++r) {
        const ParameterComparison& c = rows[r];
        // A dash means that the side lacks the row, while an empty cell means that it has the row
        // with an empty value.
        const QStringList texts{c.object, c.caption, c.inLeft ? c.left : QStringLiteral("—"), c.inRight ? c.right : QStringLiteral("—"),
                                c.differs() ? QStringLiteral("≠") : QString()};
        for (int col = 0; col < texts.size(); ++col) {
            auto* item = new QTableWidgetItem(texts[col]);
            if (c.differs())
                item->setBackground(marked);
            m_comparison->setItem(r, col, item);
        }
    }
    m_comparison->resizeColumnsToContents();
}

// Writes the table's current contents without a new query, so the file has the rows and filters of
// the last answered read. Headings are in English whatever the window's language.
QString HistoryWindow::exportEvents(const QString& path) const
{
    QFile f(path);
    // Truncate replaces an existing file, and Text turns each line feed into the platform's line
    // ending.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return QStringLiteral("%1: %2").arg(path, f.errorString());
    QStringList heading;
    for (const Heading& h : kEventColumns)
        heading << QString::fromLatin1(h.english);
    QByteArray out = heading.join(u',').toUtf8() + '\n';
    for (int r = 0; r < m_events->rowCount(); ++r) {
        QStringList cells;
        // A cell without an item becomes an empty field, which keeps the later columns in place.
        for (int c = 0; c < m_events->columnCount(); ++c)
            cells << csvField(m_events->item(r, c) ? m_events->item(r, c)->text() : QString());
        out += cells.join(u',').toUtf8() + '\n';
    }
    // QFile buffers its writes, so an error such as a full disk may show up only at the flush.
    if (f.write(out) != out.size() || !f.flush())
        return QStringLiteral("%1: %2").arg(path, f.errorString());
    return QString();
}

// Adds a factory rather than a window: each call creates a new HistoryWindow, and the factory
// keeps its own copy of the device reader to pass to each.
void registerHistoryWindows(WindowCatalog& catalog, HistoryWindow::DeviceReader deviceReader)
{
    catalog.add({WindowKind::History, QStringLiteral("history"), QStringLiteral("历史记录"), QStringLiteral("History"),
                 [deviceReader](AppContext& context) -> ModuleWindow* { return new HistoryWindow(context, deviceReader); }});
}

} // namespace bms
