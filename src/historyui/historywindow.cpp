/*
 * Shows the recorded history of BMS installations in four tabs (sessions, events, parameter
 * changes, compare) and can write a snapshot's differing rows back to the device. Queries go to
 * the history store through read(), and callbacks fill the tables later, so event and paged reads
 * carry a generation number that lets a late answer be dropped. refresh() reads the file's stamp
 * and the chooser rows, and chooseInstallation() then starts the table reads for the current
 * scope. A one-second timer compares the stamp with the last one seen and re-reads just the parts
 * that moved. Event paging continues from a key, while sessions and changes share an offset-based
 * reader. Rows are kept as read, so a language switch redraws them without a new query.
 */
#include "historywindow.h"
#include "namedwidgets.h"

#include "parametercompare.h"
#include "parameterset.h"
#include "valuemodel.h"
#include "windowcatalog.h"

#include <QCheckBox>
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
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace bms {

using namespace historyquery;

namespace {

// The first column is a widget's object name as given through named() in the constructor, followed
// by the Chinese and the English caption. A renamed widget has to be renamed here too or its
// caption is no longer matched. Combo boxes, tables and value labels have no entry, since their
// text comes from data.
constexpr Caption kCaptions[] = {
    {"", "历史记录", "History"},
    {"装置标记标签", "装置", "Installation"},
    {"刷新按钮", "刷新", "Refresh"},
    {"团队服务器按钮", "团队服务器…", "Team server…"},
    {"隐藏演示会话选择框", "隐藏演示会话", "Hide demo sessions"},
    {"技术员标记标签", "技术员", "Technician"},
    {"电脑标记标签", "电脑", "Laptop"},
    {"会话页面", "会话", "Sessions"},
    {"事件页面", "事件", "Events"},
    {"参数变更页面", "参数变更", "Parameter changes"},
    {"比较页面", "比较", "Compare"},
    {"类型标记标签", "类型", "Kind"},
    {"起始时间标记标签", "从", "From"},
    {"结束时间标记标签", "到", "To"},
    {"到现在选择框", "至今", "Now"},
    {"文本标记标签", "文本", "Text"},
    {"查询按钮", "查询", "Query"},
    {"导出CSV按钮", "导出CSV", "Export CSV"},
    {"参数标记标签", "参数", "Parameter"},
    {"左侧标记标签", "左", "Left"},
    {"右侧标记标签", "右", "Right"},
    {"左侧打开设定文件按钮", "打开设定文件", "Open set file"},
    {"右侧打开设定文件按钮", "打开设定文件", "Open set file"},
    {"比较按钮", "比较", "Compare"},
    {"写回快照按钮", "将此快照写回设备…", "Write this snapshot back…"},
};

// Column headings (Chinese, English), per table; the times of the file are UTC.
struct Heading {
    // The order here is Chinese first, while tr2 takes English first. setHeadings swaps the two,
    // so keep to the field order when adding a column.
    const char* chinese;
    const char* english;
};
constexpr Heading kSessionColumns[] = {{"开始 (UTC)", "Start (UTC)"}, {"结束 (UTC)", "End (UTC)"}, {"连接", "Transport"},
                                       {"目标", "Target"},           {"操作员", "Operator"},      {"版本", "Version"},
                                       {"回放", "Replay"},           {"电脑", "Laptop"}};
constexpr Heading kEventColumns[] = {{"时间 (UTC)", "Time (UTC)"}, {"类型", "Kind"},           {"内容", "Detail"},
                                     {"次数", "Count"},           {"最后一次 (UTC)", "Last (UTC)"}, {"最后内容", "Last detail"},
                                     {"技术员", "Technician"},    {"电脑", "Laptop"}};
constexpr Heading kChangeColumns[] = {{"时间 (UTC)", "Time (UTC)"}, {"窗口", "Window"}, {"参数", "Caption"}, {"控件", "Object"},
                                      {"原值", "Before"},           {"设定值", "Sent"}, {"应答", "Answer"}, {"校验", "Verified"},
                                      {"技术员", "Technician"},     {"电脑", "Laptop"}};
constexpr Heading kCompareColumns[] = {{"控件", "Object"}, {"参数", "Caption"}, {"左", "Left"}, {"右", "Right"}, {"差异", "Differs"}};

// Both are negative so that they cannot meet a snapshot id in the same item data: chosenSnapshot()
// accepts values above zero as snapshots and skips these two.
constexpr int kDevice = -1;   // the compare sources that are no snapshot
constexpr int kSetFile = -2;
// Qt::UserRole itself holds the item's ordinary data, which currentData() and findData() work on,
// so the extra roles start one above it.
constexpr int kSourceRole = Qt::UserRole + 1;   // a snapshot's stored source and time, for a language switch
constexpr int kIdentityRole = Qt::UserRole + 2;   // an installation's row as read, for a language switch

// An installation as the chooser names it: its device number, BMC number, firmware, BIC count.
QString installationText(const QVariantList& r, UiLanguage language)
{
    QString text = r.value(1).toString();
    // The row is read with value(), which yields an empty variant for a column that is not there.
    // A row with number 12, BMC 0045, firmware V1 and 8 BICs becomes "12 · BMC 0045 (V1, 8 BICs)".
    if (!r.value(2).toString().isEmpty())   // two units may share a device number
        text += QStringLiteral(" · BMC %1").arg(r.value(2).toString());
    QStringList known;
    if (!r.value(3).toString().isEmpty())
        known << r.value(3).toString();
    // Null means the count was not recorded and is left out, whereas a recorded zero is still
    // shown as "0 BICs".
    if (!r.value(4).isNull())
        known << tr2(language, QStringLiteral("%1 BICs"), QStringLiteral("%1个BIC")).arg(r.value(4).toInt());
    if (!known.isEmpty())
        text += QStringLiteral(" (%1)").arg(known.join(QStringLiteral(", ")));
    return text;
}

// The parts of the stamp (see historyquery::stamp) that say a table changed.
constexpr int kStampEventId = 0, kStampEventLast = 1;
// These numbers are column positions in the row the stamp query returns. If a column is added or
// moved there, the positions here must move with it, or a change would re-read the wrong table.
constexpr int kStampChanges[] = {2, 3, 4};
constexpr int kStampSessions[] = {5, 6, 7};
constexpr int kStampSnapshots = 8;
constexpr int kStampInstallations[] = {9};

// True when at least one of the listed positions differs. With parts {2, 3, 4}, a change at
// position 3 alone is enough. A position past the end of either list reads as an invalid QVariant,
// so a short row does not go out of bounds.
template <size_t N> bool partChanged(const QVariantList& was, const QVariantList& now, const int (&parts)[N])
{
    return std::any_of(std::begin(parts), std::end(parts), [&](int i) { return was.value(i) != now.value(i); });
}

// The array's length is deduced as N, and table() creates its columns from the same arrays, so
// headings and columns agree as long as both calls name the same array.
template <size_t N> void setHeadings(QTableWidget* table, const Heading (&columns)[N], UiLanguage language)
{
    QStringList texts;
    for (const Heading& h : columns)
        texts << tr2(language, h.english, h.chinese);
    table->setHorizontalHeaderLabels(texts);
}

// Builds a read-only table that selects whole rows. The English headings are placeholders until
// languageApplied() sets the chosen language, but they must be there before the header's height is
// measured below.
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

// Returns the widget with its own type, so it can be created, named and added to a layout in one
// expression.
template <class W> W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromUtf8(name));
    return w;
}

// Reuses the items already in the row and creates the missing ones. That lets the same function
// fill a new row and rewrite a shown one after a language switch. The row itself must exist
// already.
void setRow(QTableWidget* table, int row, const QStringList& texts)
{
    for (int c = 0; c < texts.size(); ++c) {
        if (QTableWidgetItem* item = table->item(row, c))
            item->setText(texts[c]);
        else
            table->setItem(row, c, new QTableWidgetItem(texts[c]));
    }
}

// "#12 2027-01-03 14:26:52 UTC · before write: --apply-parameters set.json · 22": the id is the
// one --export-snapshot takes
QString snapshotText(const QVariantList& r, UiLanguage language)
{
    // The source is translated first and then wrapped, so the "before write" prefix and the source
    // inside it are both in the chosen language. The kind is read with value(), so a row without
    // that column simply gets no prefix.
    QString source = snapshotSourceCaption(r[2].toString(), language);
    if (r.value(4).toString() == snapshotKindId(SnapshotKind::BeforeWrite))
        source = tr2(language, QStringLiteral("before write: %1"), QStringLiteral("写入前备份：%1")).arg(source);
    return QStringLiteral("#%1 %2 UTC · %3 · %4").arg(r[0].toString(), utcText(r[1]), source, r[3].toString());
}

} // namespace

// Builds the widgets, then the page and count functions of the two offset tables, then the
// connections, and starts the first read last. Either device function may be empty: comparing with
// the device then gives no rows, and writeBack() reports that it cannot write.
HistoryWindow::HistoryWindow(AppContext& context, DeviceReader deviceReader, DeviceWriter deviceWriter)
    : ModuleWindow(context, WindowKind::History), m_deviceReader(std::move(deviceReader)), m_deviceWriter(std::move(deviceWriter)),
      m_language(context.language())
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
    auto* teamServerButton = named(new QPushButton(QStringLiteral("Team server…"), this), "团队服务器按钮");
    top->addWidget(teamServerButton);
    // Demo sessions are shown by default: they are marked "demo", and a demo's own History
    // window (whose file holds nothing else) should not come up empty.
    m_hideDemo = named(new QCheckBox(QStringLiteral("Hide demo sessions"), this), "隐藏演示会话选择框");
    top->addWidget(m_hideDemo);
    m_state = named(new QLabel(this), "历史状态值标签");
    top->addWidget(m_state, 1);
    layout->addLayout(top);
    // whose rows, on a line of their own so that the window fits a small screen: the technician
    // who made a session, the laptop it was made on (a team's history holds every technician's
    // visits)
    auto* whose = new QHBoxLayout;
    whose->addWidget(named(new QLabel(QStringLiteral("Technician"), this), "技术员标记标签"));
    m_technicians = named(new QComboBox(this), "技术员选择组合框");
    whose->addWidget(m_technicians);
    whose->addWidget(named(new QLabel(QStringLiteral("Laptop"), this), "电脑标记标签"));
    m_laptops = named(new QComboBox(this), "电脑选择组合框");
    whose->addWidget(m_laptops);
    whose->addStretch(1);
    for (QComboBox* who : {m_technicians, m_laptops}) {
        who->setMinimumWidth(160);
        // The "All" entry carries an empty string as its data, which scope() passes on as the
        // technician or laptop. It stays at index 0 for good: readInstallations() replaces just
        // the entries after it.
        who->addItem(QStringLiteral("All"), QString());
    }
    layout->addLayout(whose);

    m_tabs = named(new QTabWidget(this), "历史记录项目选择夹");
    layout->addWidget(m_tabs, 1);

    // A tab page: a row of choices (if any) above its table, the count of its rows below.
    const auto addPage = [this](QWidget* page, QLayout* choices, QTableWidget* rows, QLabel* count, const QString& caption) {
        // The page becomes the owner of its layout here, and the tab widget takes over the page,
        // which was created without a parent.
        auto* l = new QVBoxLayout(page);
        if (choices)
            l->addLayout(choices);
        l->addWidget(rows);
        if (count)
            l->addWidget(count);
        m_tabs->addTab(page, caption);
    };
    auto* sessionsPage = named(new QWidget, "会话页面");
    m_sessions = table("会话表格", kSessionColumns, sessionsPage);
    auto* sessionCountLabel = named(new QLabel(sessionsPage), "会话行数值标签");
    addPage(sessionsPage, nullptr, m_sessions, sessionCountLabel, QStringLiteral("Sessions"));

    auto* eventsPage = named(new QWidget, "事件页面");
    // kind and time range on one line, text and the buttons on the next
    auto* filters = new QVBoxLayout;
    auto* filter = new QHBoxLayout;
    auto* textFilter = new QHBoxLayout;
    filters->addLayout(filter);
    filters->addLayout(textFilter);
    filter->addWidget(named(new QLabel(QStringLiteral("Kind"), eventsPage), "类型标记标签"));
    m_kind = named(new QComboBox(eventsPage), "类型选择组合框");
    m_kind->addItem(QStringLiteral("All"), QString());
    // The kind's id is kept as item data beside the text. languageApplied() overwrites the text
    // with a translated caption, while queries go on using the id.
    for (const QString& kind : eventKinds())
        m_kind->addItem(kind, kind);
    filter->addWidget(m_kind);
    filter->addWidget(named(new QLabel(QStringLiteral("From"), eventsPage), "起始时间标记标签"));
    m_from = named(new QDateTimeEdit(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC), eventsPage), "起始时间设定编辑框");
    m_to = named(new QDateTimeEdit(QDateTime::currentDateTimeUtc(), eventsPage), "结束时间设定编辑框");
    // Display and input are both in UTC, like the table columns, so a time read in a row can be
    // typed into the range without converting it.
    for (QDateTimeEdit* e : {m_from, m_to}) {
        e->setTimeSpec(Qt::UTC);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
        e->setCalendarPopup(true);
        e->setMinimumHeight(e->sizeHint().height() + 2);   // room for the text box inside its frame
    }
    filter->addWidget(m_from);
    filter->addWidget(named(new QLabel(QStringLiteral("To"), eventsPage), "结束时间标记标签"));
    filter->addWidget(m_to);
    // "Now": To is the clock, read at every query and followed while the window is live; a
    // time set by hand clears it
    m_untilNow = named(new QCheckBox(QStringLiteral("Now"), eventsPage), "到现在选择框");
    m_untilNow->setChecked(true);
    filter->addWidget(m_untilNow);
    filter->addStretch(1);
    textFilter->addWidget(named(new QLabel(QStringLiteral("Text"), eventsPage), "文本标记标签"));
    m_text = named(new QLineEdit(eventsPage), "文本设定编辑框");
    textFilter->addWidget(m_text, 1);
    auto* queryButton = named(new QPushButton(QStringLiteral("Query"), eventsPage), "查询按钮");
    auto* exportButton = named(new QPushButton(QStringLiteral("Export CSV"), eventsPage), "导出CSV按钮");
    textFilter->addWidget(queryButton);
    textFilter->addWidget(exportButton);
    m_events = table("事件表格", kEventColumns, eventsPage);
    m_eventCount = named(new QLabel(eventsPage), "事件行数值标签");
    addPage(eventsPage, filters, m_events, m_eventCount, QStringLiteral("Events"));

    auto* changesPage = named(new QWidget, "参数变更页面");
    auto* changeFilter = new QHBoxLayout;
    changeFilter->addWidget(named(new QLabel(QStringLiteral("Parameter"), changesPage), "参数标记标签"));
    m_changeObject = named(new QComboBox(changesPage), "参数选择组合框");
    m_changeObject->setMinimumWidth(260);
    changeFilter->addWidget(m_changeObject);
    changeFilter->addStretch(1);
    m_changes = table("参数变更表格", kChangeColumns, changesPage);
    auto* changeCountLabel = named(new QLabel(changesPage), "参数变更行数值标签");
    addPage(changesPage, changeFilter, m_changes, changeCountLabel, QStringLiteral("Parameter changes"));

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
    sides->addWidget(compareButton, 0, 3);
    auto* writeBackButton = named(new QPushButton(QStringLiteral("Write this snapshot back…"), comparePage), "写回快照按钮");
    sides->addWidget(writeBackButton, 1, 3);
    sides->setColumnStretch(1, 1);
    m_comparison = table("比较表格", kCompareColumns, comparePage);
    addPage(comparePage, sides, m_comparison, nullptr, QStringLiteral("Compare"));

    // These functions look up the scope and the chosen parameter each time they are called, not
    // when they are set. A later re-read through the same OffsetTable therefore follows the combo
    // boxes without being told of the new choice.
    m_sessionTable.table = m_sessions;
    m_sessionTable.count = sessionCountLabel;
    m_sessionTable.page = [this](int offset, int limit) { return sessionPage(scope(), offset, limit); };
    m_sessionTable.countSql = [this] { return historyquery::sessionCount(scope()); };
    m_sessionTable.cells = [this](const QVariantList& r) {
        // The cells must come in the order of kSessionColumns. The replay flag is a number in the
        // row and shows as a tick, or as nothing when zero.
        return QStringList{utcText(r[0]), utcText(r[1]), transportCaption(r[2].toString(), m_language), r[3].toString(), r[4].toString(),
                           r[5].toString(), r[6].toInt() ? QStringLiteral("✓") : QString(), r[7].toString()};
    };
    m_changeTable.table = m_changes;
    m_changeTable.count = changeCountLabel;
    m_changeTable.page = [this](int offset, int limit) {
        return changePage(scope(), m_changeObject->currentData().toString(), offset, limit);
    };
    m_changeTable.countSql = [this] { return historyquery::changeCount(scope(), m_changeObject->currentData().toString()); };
    m_changeTable.cells = [this](const QVariantList& r) {
        // Three states come out of one column: null leaves the cell blank because nothing was
        // verified, zero shows "no", and another number shows "yes".
        const QString verified = r[7].isNull() ? QString()
                                 : r[7].toInt() ? tr2(m_language, QStringLiteral("yes"), QStringLiteral("是"))
                                                : tr2(m_language, QStringLiteral("no"), QStringLiteral("否"));
        // a change of a row the device had given no value for has no before
        const QString before = r[4].isNull() ? tr2(m_language, QStringLiteral("not read"), QStringLiteral("未读取")) : r[4].toString();
        return QStringList{utcText(r[0]), r[1].toString(), r[2].toString(),  r[3].toString(),
                           before, r[5].toString(), answerCaption(r[6].toString(), m_language), verified, r[8].toString(), r[9].toString()};
    };

    connect(refreshButton, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(teamServerButton, &QPushButton::clicked, this, &HistoryWindow::openTeamServer);
    connect(m_hideDemo, &QCheckBox::toggled, this, &HistoryWindow::refresh);
    connect(queryButton, &QPushButton::clicked, this, &HistoryWindow::queryEvents);
    // activated is emitted for a choice made by the user, not for setCurrentIndex(). That is why
    // the callbacks can refill these boxes and restore their selection without starting another
    // round of reads.
    connect(m_installations, &QComboBox::activated, this, &HistoryWindow::chooseInstallation);
    connect(m_technicians, &QComboBox::activated, this, &HistoryWindow::chooseInstallation);
    connect(m_laptops, &QComboBox::activated, this, &HistoryWindow::chooseInstallation);
    connect(m_changeObject, &QComboBox::activated, this, &HistoryWindow::queryChanges);
    // setDateTime() emits this signal before it returns, so m_settingTo tells the window's own
    // clock updates from a time set by hand. Without the flag the first tick of the timer would
    // clear "Now".
    connect(m_to, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!m_settingTo)
            m_untilNow->setChecked(false);
    });
    connect(m_untilNow, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            setToNow();
    });
    // Reaching the bottom asks for the next page. The signal also comes when a table is emptied or
    // shortened, where the value equals the maximum as well; the loading flags and totals checked
    // in the load functions keep that from starting a read.
    connect(m_events->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == m_events->verticalScrollBar()->maximum())
            loadMoreEvents();
    });
    connect(m_sessions->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == m_sessions->verticalScrollBar()->maximum())
            loadMoreSessions();
    });
    connect(m_changes->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == m_changes->verticalScrollBar()->maximum())
            loadMoreChanges();
    });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr2(QStringLiteral("Export events"), QStringLiteral("导出事件")),
                                                          QStringLiteral("events.csv"), QStringLiteral("CSV (*.csv)"));
        if (!path.isEmpty())
            exportEvents(path);
    });
    connect(this, &HistoryWindow::eventsExported, exportButton, [this, exportButton](const QString& path, qint64 rows, const QString& error) {
        exportButton->setEnabled(true);
        // The constructor's parameter is also called context, so this-> is needed to reach the
        // member function from inside the lambda.
        if (!error.isEmpty())
            this->context().raiseError(error);
        else
            m_state->setText(tr2(m_language, QStringLiteral("%1 events written to %2").arg(rows).arg(path),
                                             QStringLiteral("已导出 %1 条事件到 %2").arg(rows).arg(path)));
    });
    // The last pending read may finish while an export is still running, and the button then has
    // to stay disabled, hence the test of m_export.
    connect(this, &HistoryWindow::readsDone, exportButton, [this, exportButton] { exportButton->setEnabled(!m_export); });
    // The init-capture copies the side into the lambda, since structured bindings could not be
    // captured by name before C++20.
    for (auto [button, side] : {std::pair{leftFile, Side::Left}, std::pair{rightFile, Side::Right}}) {
        connect(button, &QPushButton::clicked, this, [this, side = side] {
            const QString path = QFileDialog::getOpenFileName(this, tr2(QStringLiteral("Parameter set"), QStringLiteral("参数设定文件")),
                                                              QString(), QStringLiteral("JSON (*.json)"));
            if (!path.isEmpty())
                setCompareFile(side, path);
        });
    }
    connect(compareButton, &QPushButton::clicked, this, &HistoryWindow::compare);
    connect(writeBackButton, &QPushButton::clicked, this, &HistoryWindow::writeBack);

    m_liveTimer = new QTimer(this);
    m_liveTimer->setInterval(1000);
    // The To field follows the clock even while the window is hidden, but the file is polled only
    // when it can be seen. showEvent() makes up for the skipped ticks with a check of its own.
    connect(m_liveTimer, &QTimer::timeout, this, [this] {
        if (m_untilNow->isChecked())
            setToNow();
        if (isVisible())
            checkForNewRows();
    });
    m_liveTimer->start();
    // every button here reads the history file or writes an export of it (or opens the team
    // server's settings), but the write-back, which writes parameter rows to the device
    for (QPushButton* b : findChildren<QPushButton*>())
        setActionClass(b, b == writeBackButton ? ActionClass::Setting : ActionClass::Read);
    setRecordsItsOwnWrites(writeBackButton);   // each row it writes is a change of its own
    // This has to stay last. When no history is active, read() calls its callback at once, and
    // those callbacks use the combo boxes, tables and table functions set up above.
    refresh();
}

// The export thread posts its result to this window, so the window must not go before the thread
// has ended. The flag asks the export to stop early, which shortens the wait. For a thread that
// was created but never started, wait() returns at once.
HistoryWindow::~HistoryWindow()
{
    if (m_export) {
        m_exportCancel->store(true);
        m_export->wait();
    }
}

std::span<const Caption> HistoryWindow::captionTable() const { return kCaptions; }

void HistoryWindow::languageApplied(UiLanguage language)
{
    // Set before the tables are redrawn, because eventCells() and the cells functions take the
    // language from this member and not from the argument.
    m_language = language;
    setHeadings(m_sessions, kSessionColumns, language);
    setHeadings(m_events, kEventColumns, language);
    setHeadings(m_changes, kChangeColumns, language);
    setHeadings(m_comparison, kCompareColumns, language);
    m_kind->setItemText(0, tr2(language, QStringLiteral("All"), QStringLiteral("全部")));
    for (int i = 1; i < m_kind->count(); ++i)
        m_kind->setItemText(i, eventKindCaption(m_kind->itemData(i).toString(), language));
    // The count is checked because this box is filled by a query and may still be empty here. The
    // technician and laptop boxes get their first entry in the constructor and need no such check.
    if (m_installations->count() > 0)
        m_installations->setItemText(0, tr2(language, QStringLiteral("All installations"), QStringLiteral("全部装置")));
    // The label is rebuilt from the row stored under kIdentityRole, as its words depend on the
    // language and the old text cannot be turned back into values.
    for (int i = 1; i < m_installations->count(); ++i)
        m_installations->setItemText(i, installationText(m_installations->itemData(i, kIdentityRole).toList(), language));
    for (QComboBox* who : {m_technicians, m_laptops})
        who->setItemText(0, tr2(language, QStringLiteral("All"), QStringLiteral("全部")));
    if (m_changeObject->count() > 0)
        m_changeObject->setItemText(0, tr2(language, QStringLiteral("All parameters"), QStringLiteral("全部参数")));
    for (QComboBox* side : {m_left, m_right}) {
        for (int i = 0; i < side->count(); ++i) {
            // An entry for an opened set file matches neither test, so it keeps its file name in
            // both languages.
            if (side->itemData(i).toInt() == kDevice)
                side->setItemText(i, tr2(language, QStringLiteral("The device now"), QStringLiteral("设备当前值")));
            else if (side->itemData(i, kSourceRole).isValid())
                side->setItemText(i, snapshotText(side->itemData(i, kSourceRole).toList(), language));
        }
    }
    // the rows shown, in the new language
    for (int r = 0; r < int(m_eventRows.size()); ++r)
        setRow(m_events, r, eventCells(m_eventRows[r]));
    // The raw rows are formatted again in place. Scroll position, selection and the loaded pages
    // stay as they are, and nothing is read from the file.
    for (OffsetTable* t : {&m_sessionTable, &m_changeTable}) {
        for (int r = 0; r < int(t->rows.size()); ++r)
            setRow(t->table, r, t->cells(t->rows[r]));
    }
    showCounts();
    if (!context().history() || !context().history()->active())
        m_state->setText(tr2(language, QStringLiteral("No history is kept"), QStringLiteral("没有历史记录")));
}

void HistoryWindow::showEvent(QShowEvent* event)
{
    ModuleWindow::showEvent(event);
    checkForNewRows();
}

// The common way to the store for the tables and choosers. done gets the rows, or an empty list at
// once when no history is active, so a caller must be ready for its callback to run before read()
// returns. The path shown in the state label also replaces an earlier message there.
void HistoryWindow::read(const QString& sql, const QVariantList& binds, std::function<void(const HistoryStore::Rows&)> done)
{
    HistoryStore* store = context().history();
    if (!store || !store->active()) {
        m_state->setText(tr2(m_language, QStringLiteral("No history is kept"), QStringLiteral("没有历史记录")));
        done({});
        return;
    }
    m_state->setText(store->path());
    ++m_pending;
    store->query(sql, binds, this, [this, done = std::move(done)](const HistoryStore::Rows& rows) {
        // done runs before the count goes down, so reads it starts are counted first. For example,
        // when the installations answer with one read pending and chooseInstallation() queues nine
        // more, the count goes from 10 to 9 and not through 0, and readsDone waits for the last of
        // them.
        done(rows);
        if (--m_pending == 0)
            Q_EMIT readsDone();
    });
}

qint64 HistoryWindow::installation() const
{
    // Gives 0 for "All installations" and also while the box is empty, since an invalid QVariant
    // converts to 0.
    return m_installations->currentData().toLongLong();
}

Scope HistoryWindow::scope() const
{
    return {installation(), m_hideDemo->isChecked(), m_technicians->currentData().toString(), m_laptops->currentData().toString()};
}

void HistoryWindow::showCount(QLabel* label, qint64 shown, qint64 total) const
{
    const QLocale digits(QLocale::English);   // 12,345 in both languages, whatever the machine's locale
    // With 500 rows shown of 12345 the label says "500 of 12,345 rows shown"; once the shown rows
    // reach the total, only the total is given.
    if (shown >= total)
        label->setText(tr2(m_language, QStringLiteral("%1 rows").arg(digits.toString(total)),
                                       QStringLiteral("共 %1 行").arg(digits.toString(total))));
    else
        label->setText(tr2(m_language, QStringLiteral("%1 of %2 rows shown (scroll down for more)").arg(digits.toString(shown), digits.toString(total)),
                                       QStringLiteral("显示 %1 行，共 %2 行（向下滚动读取更多）").arg(digits.toString(shown), digits.toString(total))));
}

void HistoryWindow::showCounts() const
{
    // The event count comes from the key list and the others from their tables. Callers update the
    // totals first, as this just prints what is stored.
    showCount(m_eventCount, qint64(m_eventKeys.size()), m_eventTotal);
    for (const OffsetTable* t : {&m_sessionTable, &m_changeTable})
        showCount(t->count, t->table->rowCount(), t->total);
}

void HistoryWindow::refresh()
{
    // the file's stamp first: whatever is written after it is found by the next check
    HistoryStore* store = context().history();
    // Until this answer is in, m_stamp may be empty, and checkForNewRows() does nothing with an
    // empty stamp. Without an active store it is not asked for, so polling stays off.
    if (store && store->active())
        read(stamp(), [this](const HistoryStore::Rows& rows) { m_stamp = rows.value(0); });
    readInstallations(true);
}

// Refills the choosers and keeps each choice where it still exists. With activate set, the tables
// are read again in any case; without it, only if the installation selected afterwards differs
// from the one before, so that a background update does not reset tables the user is reading.
void HistoryWindow::readInstallations(bool activate)
{
    for (QComboBox* who : {m_technicians, m_laptops}) {
        read(people(who == m_laptops), [who](const HistoryStore::Rows& rows) {
            const QString was = who->currentData().toString();
            // Entry 0 is "All" and is kept, with its translated text.
            while (who->count() > 1)
                who->removeItem(1);
            for (const QVariantList& r : rows)
                who->addItem(r[0].toString(), r[0].toString());
            // A person who is no longer listed gives -1 from findData(), which becomes 0 and so
            // falls back to "All".
            who->setCurrentIndex(std::max(0, who->findData(was)));
        });
    }
    read(installations(m_hideDemo->isChecked()), [this, activate](const HistoryStore::Rows& rows) {
        // Taken before clear(), after which installation() would return 0 and the choice would be
        // lost.
        const qint64 was = installation();
        m_installations->clear();
        m_installations->addItem(tr2(m_language, QStringLiteral("All installations"), QStringLiteral("全部装置")),
                                 qint64(0));
        for (const QVariantList& r : rows) {
            m_installations->addItem(installationText(r, m_language), r[0].toLongLong());
            m_installations->setItemData(m_installations->count() - 1, r, kIdentityRole);
        }
        // the one there is, or the one chosen before
        const int keep = m_installations->findData(was);
        // Index 0 is "All installations", so a kept choice counts only above it. With a single
        // installation in the file, that one is selected even if "All" was chosen before. With two
        // or more, an unknown or "All" choice gives index 0.
        m_installations->setCurrentIndex(keep > 0 ? keep : rows.size() == 1 ? 1 : 0);
        if (activate || installation() != was)
            chooseInstallation();
    });
}

// Starts fresh reads of everything that depends on the scope. The tables go back to their first
// page, since rows loaded for another installation say nothing about how far to read in this one.
void HistoryWindow::chooseInstallation()
{
    queryEvents();
    // The change table below is first read with the parameter chosen so far. If the answer to this
    // query shows that the parameter is absent from the new scope, the callback reads the table
    // once more without it.
    readChangedObjects();
    readOffsetTable(m_changeTable, false);
    fillSources();
    readOffsetTable(m_sessionTable, false);
}

// ---- events -------------------------------------------------------------------------------------

QStringList HistoryWindow::eventCells(const QVariantList& r) const
{
    // A row may stand for several equal events folded together. Its last time and last detail are
    // filled in only for a count above 1; for a single event they would repeat the first ones.
    const bool folded = r[4].toInt() > 1;
    const QString kind = r[2].toString();
    return {utcText(r[1]),
            eventKindCaption(kind, m_language),
            eventDetailCaption(kind, r[3].toString(), m_language),
            r[4].toString(),
            folded ? utcText(r[5]) : QString(),
            folded ? eventDetailCaption(kind, r[6].toString(), m_language) : QString(),
            r.value(7).toString(),
            r.value(8).toString()};
}

// Moves the To field to the clock without clearing "Now". The flag is needed only during the call
// because the change signal is delivered within it.
void HistoryWindow::setToNow()
{
    m_settingTo = true;
    m_to->setDateTime(QDateTime::currentDateTimeUtc());
    m_settingTo = false;
}

// Takes the filter from the fields. Typing a text or picking a kind has no effect until this runs,
// because later pages and live updates use the stored m_eventFilter and not the fields.
void HistoryWindow::queryEvents()
{
    EventFilter f;
    f.scope = scope();
    f.kind = m_kind->currentData().toString();
    f.text = m_text->text().trimmed();
    f.fromUs = m_from->dateTime().toMSecsSinceEpoch() * 1000;
    // With "Now" the upper limit is left unset and the field is only brought up to date for
    // display. A limit fixed here would shut out the events that arrive after the query, and the
    // live update would never add them.
    if (m_untilNow->isChecked())
        setToNow();
    else
        f.toUs = m_to->dateTime().toMSecsSinceEpoch() * 1000 + 999999;   // the whole second shown
    readEvents(f);
}

// Starts the event table over with the given filter. Three reads are queued: the newest id and
// time in the file, the first page, and the count.
void HistoryWindow::readEvents(const EventFilter& filter)
{
    m_eventFilter = filter;
    // Each restart takes a new number, and callbacks that carry an older one return without
    // touching the table. Two quick queries therefore end with the rows of the second, even though
    // the answers to the first still arrive.
    const int generation = ++m_eventGeneration;
    // Must be set before the reads. With no active history they call back immediately, and the
    // count's callback has to be the one that leaves this false. While it is true, scrolling and
    // live updates start no further event reads.
    m_eventsLoading = true;
    // what the file holds now, then the first page and the count: nothing is written between
    // these, since every write is queued from this thread
    read(QStringLiteral("SELECT MAX(id), MAX(last_us) FROM events"), {}, [this, generation](const HistoryStore::Rows& rows) {
        if (generation != m_eventGeneration)
            return;
        // These marks cover the whole table and not just the filtered rows. An empty table gives
        // null for both, which reads as 0.
        m_seenId = rows.value(0).value(0).toLongLong();
        m_seenLast = rows.value(0).value(1).toLongLong();
    });
    read(eventPage(filter, std::nullopt, kPageRows), [this, generation](const HistoryStore::Rows& rows) {
        if (generation != m_eventGeneration)
            return;
        m_events->scrollToTop();   // a table read anew starts at its top, and does not read on as if scrolled
        m_events->setRowCount(0);
        m_eventKeys.clear();
        m_eventRows.clear();
        m_eventIds.clear();
        addEventRows(rows, true);
        m_events->resizeColumnsToContents();
    });
    read(eventCount(filter), [this, generation](const HistoryStore::Rows& rows) {
        if (generation != m_eventGeneration)
            return;
        m_eventTotal = rows.value(0).value(0).toLongLong();
        m_eventsLoading = false;
        showCounts();
    });
}

// Puts rows into the table, either appended in the order the query gave or, for live rows, sorted
// in by key. m_eventKeys and m_eventRows must stay in step with the table's rows, so that index n
// means the same event in all three; m_eventIds holds the same ids for quick lookup.
void HistoryWindow::addEventRows(const HistoryStore::Rows& rows, bool appended)
{
    // in place: below the last row only when every row of the selection is read already
    const bool complete = qint64(m_eventKeys.size()) >= m_eventTotal;
    for (const QVariantList& r : rows) {
        // The key starts with the time of the last occurrence, followed by the id. An event that
        // is folded into again gets a new key and may have to move, while its id stays the same.
        const EventKey key{r[5].toLongLong(), r[0].toLongLong()};
        // a row shown already (folded into since): out of its old place
        if (m_eventIds.contains(key.id)) {
            const auto shown = std::find_if(m_eventKeys.begin(), m_eventKeys.end(), [&](const EventKey& k) { return k.id == key.id; });
            const int at = int(shown - m_eventKeys.begin());
            m_eventKeys.erase(shown);
            m_eventRows.removeAt(at);
            m_eventIds.remove(key.id);
            m_events->removeRow(at);
        }
        // Computed after a possible removal above, as the erase has shifted the positions.
        int at = int(m_eventKeys.size());
        if (!appended) {
            // The binary search relies on the keys being sorted by EventKey::before. Appended rows
            // are not checked against that order; they have to come from a page that continues
            // after the last key.
            at = int(std::lower_bound(m_eventKeys.begin(), m_eventKeys.end(), key,
                                      [](const EventKey& a, const EventKey& b) { return a.before(b); })
                     - m_eventKeys.begin());
            // below the last row read, where rows not read yet come first: the next page has it
            if (at == int(m_eventKeys.size()) && !complete)
                continue;
        }
        m_eventKeys.insert(m_eventKeys.begin() + at, key);
        m_eventRows.insert(at, r);
        m_eventIds.insert(key.id);
        m_events->insertRow(at);
        setRow(m_events, at, eventCells(r));
    }
}

void HistoryWindow::loadMoreEvents()
{
    // Nothing to do while a read is running or when all rows are loaded. The test for an empty
    // list also protects the back() below, which needs at least one key.
    if (m_eventsLoading || qint64(m_eventKeys.size()) >= m_eventTotal || m_eventKeys.empty())
        return;
    const int generation = m_eventGeneration;
    m_eventsLoading = true;
    // The page continues after the last key shown instead of at a row number, so events inserted
    // at the top in the meantime do not shift it and no row is skipped.
    read(eventPage(m_eventFilter, m_eventKeys.back(), kPageRows), [this, generation](const HistoryStore::Rows& rows) {
        if (generation != m_eventGeneration)
            return;
        m_eventsLoading = false;
        HistoryStore::Rows fresh;   // a row that came in live already has its place
        for (const QVariantList& r : rows) {
            if (!m_eventIds.contains(r[0].toLongLong()))
                fresh.append(r);
        }
        addEventRows(fresh, true);
        showCounts();
    });
}

// Fetches events added or folded into since the last look and merges them into the shown table.
// maxId and maxLast are the values from the stamp that led to this call.
void HistoryWindow::readNewEvents(qint64 maxId, qint64 maxLast)
{
    if (m_eventsLoading)
        return;   // the rows being read are newer than the stamp; the next check looks again
    const int generation = m_eventGeneration;
    const qint64 seenId = m_seenId;
    m_eventsLoading = true;
    // One row more than a page is requested, so that a result above kPageRows tells "more than a
    // page" apart from "exactly a page".
    read(eventsSince(m_eventFilter, m_seenId, m_seenLast, kPageRows + 1), [this, generation, seenId, maxId, maxLast](const HistoryStore::Rows& rows) {
        if (generation != m_eventGeneration)
            return;
        m_eventsLoading = false;
        if (rows.size() > kPageRows)
            return readEvents(m_eventFilter);   // more came than a page: read the table again
        qint64 added = 0;
        // The marks move up to the stamp's values even if no row matched the filter. Otherwise the
        // same unmatched events would be searched again at the next change.
        m_seenId = std::max(m_seenId, maxId);
        m_seenLast = std::max(m_seenLast, maxLast);
        for (const QVariantList& r : rows) {
            // Only ids above the old mark are new rows. An older id came back because something
            // was folded into it, and it is in the total already. With a mark of 40, rows 38, 41
            // and 42 add 2.
            added += r[0].toLongLong() > seenId ? 1 : 0;
            m_seenId = std::max(m_seenId, r[0].toLongLong());
            m_seenLast = std::max(m_seenLast, r[5].toLongLong());
        }
        // Must run before the total is raised, because addEventRows() compares the keys with the
        // total to see whether the table is complete. With 3 of 3 rows shown, raising the total to
        // 4 first would make it look incomplete, and a new row that sorts last would be left out.
        addEventRows(rows, false);
        m_eventTotal += added;
        showCounts();
    });
}

void HistoryWindow::checkForNewRows()
{
    HistoryStore* store = context().history();
    // One stamp query at a time: a slow answer makes the following ticks return here instead of
    // queuing more. An empty stamp means that refresh() has not had its first answer yet.
    if (m_polling || m_stamp.isEmpty() || !store || !store->active())
        return;
    m_polling = true;
    // not one of the reads a caller waits for: the rows it brings are
    store->query(stamp().sql, {}, this, [this](const HistoryStore::Rows& rows) {
        m_polling = false;
        const QVariantList now = rows.value(0);
        if (now.isEmpty() || now == m_stamp)
            return;
        const QVariantList was = m_stamp;
        m_stamp = now;
        // The new stamp was stored above. Putting the two old event values back makes the next
        // comparison differ again, so the events are not forgotten just because a page was loading
        // during this check.
        if (m_eventsLoading) {
            // a page is being read: the events are looked at again on the next check
            m_stamp[kStampEventId] = was.value(kStampEventId);
            m_stamp[kStampEventLast] = was.value(kStampEventLast);
        }
        // Passing false leaves the tables alone unless the selected installation itself changed.
        if (partChanged(was, now, kStampInstallations))
            readInstallations(false);
        if (partChanged(was, now, kStampSessions)) {
            // a new, ended or newly placed session: every table may hold other rows now
            readOffsetTable(m_sessionTable, true);
            readEvents(m_eventFilter);
            readOffsetTable(m_changeTable, true);
            readChangedObjects();
        } else {
            // Events get the cheaper merge here because the sessions are unchanged, so rows
            // already shown still belong to the selection. For the same reason the branch above
            // needs a full read instead.
            if (was.value(kStampEventId) != now.value(kStampEventId) || was.value(kStampEventLast) != now.value(kStampEventLast))
                readNewEvents(now.value(kStampEventId).toLongLong(), now.value(kStampEventLast).toLongLong());
            if (partChanged(was, now, kStampChanges)) {
                readOffsetTable(m_changeTable, true);
                readChangedObjects();
            }
        }
        if (was.value(kStampSnapshots) != now.value(kStampSnapshots))
            fillSources();
    });
}

// ---- sessions and parameter changes -------------------------------------------------------------

void HistoryWindow::readOffsetTable(OffsetTable& t, bool keepLoaded)
{
    const int generation = ++t.generation;
    // A background re-read asks for at least as many rows as are shown, so a user who has scrolled
    // through three pages gets three pages back and not one.
    const int limit = keepLoaded ? std::max(kPageRows, t.table->rowCount()) : kPageRows;
    // Stays true until the count has arrived. The old total and the new rows do not belong
    // together before that, and a scroll event must not load a page based on them.
    t.loading = true;
    read(t.page(0, limit), [this, &t, generation, keepLoaded](const HistoryStore::Rows& rows) {
        if (generation != t.generation)
            return;
        if (!keepLoaded)
            t.table->scrollToTop();
        showOffsetRows(t, rows, true);
    });
    read(t.countSql(), [this, &t, generation](const HistoryStore::Rows& rows) {
        if (generation != t.generation)
            return;
        t.total = rows.value(0).value(0).toLongLong();
        t.loading = false;
        showCounts();
    });
}

void HistoryWindow::loadMore(OffsetTable& t)
{
    if (t.loading || t.table->rowCount() >= t.total)
        return;
    const int generation = t.generation;
    t.loading = true;
    // The number of rows shown is the offset of the next page. If the table is read anew before
    // the answer comes, the generation no longer matches and this page is dropped, as its offset
    // belonged to the earlier rows.
    read(t.page(t.table->rowCount(), kPageRows), [this, &t, generation](const HistoryStore::Rows& rows) {
        if (generation != t.generation)
            return;
        t.loading = false;
        showOffsetRows(t, rows, false);
        showCounts();
    });
}

// Replaces or extends the rows of an offset table. The raw rows go into t.rows in the same order
// as the table's, which languageApplied() depends on when it formats them again.
void HistoryWindow::showOffsetRows(OffsetTable& t, const HistoryStore::Rows& rows, bool replace)
{
    if (replace) {
        t.rows.clear();
        t.table->setRowCount(0);
    }
    // Read after the possible clearing above, so it is 0 for a replacement. With 200 rows shown
    // and 50 more, the new ones take indexes 200 to 249.
    const int first = t.table->rowCount();
    t.table->setRowCount(first + int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r)
        setRow(t.table, first + r, t.cells(rows[r]));
    t.rows += rows;
    // Widths are fitted on a replacement only, so loading a further page does not move the columns
    // under the user.
    if (replace)
        t.table->resizeColumnsToContents();
}

void HistoryWindow::loadMoreSessions() { loadMore(m_sessionTable); }
void HistoryWindow::loadMoreChanges() { loadMore(m_changeTable); }

void HistoryWindow::queryChanges()
{
    readOffsetTable(m_changeTable, false);
}

void HistoryWindow::readChangedObjects()
{
    // every row ever changed in the scope, not only those of the rows read
    read(changedObjects(scope()), [this](const HistoryStore::Rows& rows) {
        // The choice is remembered by its object name, since the entries are built again and their
        // positions may change.
        const QString was = m_changeObject->currentData().toString();
        m_changeObject->clear();
        m_changeObject->addItem(tr2(m_language, QStringLiteral("All parameters"), QStringLiteral("全部参数")), QString());
        for (const QVariantList& r : rows)
            m_changeObject->addItem(QStringLiteral("%1 (%2)").arg(r[1].toString(), r[0].toString()), r[0].toString());
        const int keep = m_changeObject->findData(was);
        m_changeObject->setCurrentIndex(std::max(0, keep));
        // The table was read with a parameter that is gone, and the box now shows "All
        // parameters", so the rows are read again to agree with it. If "All" was chosen before,
        // nothing has changed and no second read is needed.
        if (!was.isEmpty() && keep < 0)
            queryChanges();   // the row chosen is not in this scope
    });
}

// ---- compare ------------------------------------------------------------------------------------

void HistoryWindow::fillSources()
{
    // Rebuilds both source boxes with the snapshots of the scope, then the device, then the set
    // file opened for that side, if there is one.
    read(snapshots(scope(), 200), [this](const HistoryStore::Rows& rows) {
        // Noted before the boxes are cleared, since afterwards an earlier fill could no longer be
        // told from the first one.
        const bool first = m_left->count() == 0;
        const QVariant was[2] = {m_left->currentData(), m_right->currentData()};
        for (QComboBox* side : {m_left, m_right}) {
            side->clear();
            for (const QVariantList& r : rows) {
                side->addItem(snapshotText(r, m_language), r[0].toLongLong());
                side->setItemData(side->count() - 1, r, kSourceRole);
            }
            side->addItem(tr2(m_language, QStringLiteral("The device now"), QStringLiteral("设备当前值")), kDevice);
        }
        for (Side s : {Side::Left, Side::Right}) {
            // clear() removed the file entries, so they are added again from the remembered paths.
            // This also selects them, which is why the earlier choices are restored only
            // afterwards.
            if (!m_files[int(s)].isEmpty())
                setCompareFile(s, m_files[int(s)]);
        }
        if (first || rows.size() < 2) {
            // the newest snapshot against the one before it, where there are two
            m_left->setCurrentIndex(0);
            if (rows.size() >= 2)
                m_right->setCurrentIndex(1);
            return;
        }
        // a new snapshot keeps the two chosen
        for (int s = 0; s < 2; ++s) {
            QComboBox* box = s == 0 ? m_left : m_right;
            // Found by data and not by position, because a new snapshot shifts the others. If the
            // earlier choice is no longer in the list, the current selection is left alone.
            if (const int at = box->findData(was[s]); at >= 0)
                box->setCurrentIndex(at);
        }
    });
}

void HistoryWindow::setCompareFile(Side side, const QString& path)
{
    QComboBox* box = side == Side::Left ? m_left : m_right;
    m_files[int(side)] = path;
    // A box has at most one entry for a set file. Opening another file renames that entry and
    // replaces the path, and the file itself is read only when the comparison runs.
    int at = box->findData(kSetFile);
    if (at < 0) {
        box->addItem(QString(), kSetFile);
        at = box->count() - 1;
    }
    box->setItemText(at, QFileInfo(path).fileName());
    box->setCurrentIndex(at);
}

// Delivers one side's rows to done from a set file, the device or a stored snapshot. done may run
// before this returns (for a file) or later (for a query), so callers must not count on either.
void HistoryWindow::readSide(Side side, std::function<void(const QList<HistorySnapshotRow>&)> done)
{
    const QComboBox* box = side == Side::Left ? m_left : m_right;
    const qint64 source = box->currentData().toLongLong();
    if (source == kSetFile) {
        QString error;
        const std::optional<ParameterSet> set = ParameterSet::read(m_files[int(side)], &error);
        QList<HistorySnapshotRow> rows;
        // A file that cannot be read is reported, and done still gets an empty list, so the
        // comparison goes on with this side missing. Set files bring no caption here, hence the
        // empty string in each row.
        if (!set)
            context().raiseError(error);
        else
            for (const ParameterSetWriter::Item& item : set->items)
                rows.append({item.object, QString(), item.value});
        done(rows);
    } else if (source == kDevice) {
        if (m_deviceReader)
            m_deviceReader(this, std::move(done));
        else
            done({});
    } else {
        read(QStringLiteral("SELECT object, caption, value FROM snapshot_rows WHERE snapshot_id = ? ORDER BY position"), {source},
             [done = std::move(done)](const HistoryStore::Rows& rows) {
                 QList<HistorySnapshotRow> out;
                 for (const QVariantList& r : rows)
                     out.append({r[0].toString(), r[1].toString(), r[2].toString()});
                 done(out);
             });
    }
}

void HistoryWindow::compare()
{
    if (m_left->currentIndex() < 0 || m_right->currentIndex() < 0)
        return;
    // The right side is read only after the left one has arrived. With the device chosen on both
    // sides, its reader is therefore not started twice at the same time.
    readSide(Side::Left, [this](const QList<HistorySnapshotRow>& left) {
        readSide(Side::Right, [this, left](const QList<HistorySnapshotRow>& right) { showComparison(left, right); });
    });
}

void HistoryWindow::showComparison(const QList<HistorySnapshotRow>& left, const QList<HistorySnapshotRow>& right)
{
    const QList<ParameterComparison> rows = compareParameterRows(left, right);
    m_comparison->setRowCount(int(rows.size()));
    const QColor marked(255, 214, 214);
    for (int r = 0; r < int(rows.size()); ++r) {
        const ParameterComparison& c = rows[r];
        // A dash marks an object that this side does not have, which keeps it apart from an object
        // whose value is an empty text.
        const QStringList texts{c.object, c.caption, c.inLeft ? c.left : QStringLiteral("—"), c.inRight ? c.right : QStringLiteral("—"),
                                c.differs() ? QStringLiteral("≠") : QString()};
        for (int col = 0; col < texts.size(); ++col) {
            // New items replace the old ones, which the table deletes. Reusing them would carry
            // the red background of an earlier comparison into rows that are now equal.
            auto* item = new QTableWidgetItem(texts[col]);
            if (c.differs())
                item->setBackground(marked);
            m_comparison->setItem(r, col, item);
        }
    }
    m_comparison->resizeColumnsToContents();
}

qint64 HistoryWindow::chosenSnapshot() const
{
    // The left box goes first, so with a snapshot on both sides the left one is written back. The
    // device and set file entries are negative and are passed over; 0 means no snapshot is chosen
    // on either side.
    for (const QComboBox* box : {m_left, m_right})
        if (box->currentIndex() >= 0 && box->currentData().toLongLong() > 0)
            return box->currentData().toLongLong();
    return 0;
}

void HistoryWindow::writeBack()
{
    const qint64 snapshot = chosenSnapshot();
    if (snapshot <= 0) {
        context().raiseError(tr2(m_language, QStringLiteral("Choose a snapshot to write back (left or right)"),
                                 QStringLiteral("请先在左侧或右侧选择要写回的快照")));
        return;
    }
    // A second press during a running write-back is ignored without a message. The message appears
    // only when the reader or writer function was not supplied.
    if (m_writingBack || !m_deviceReader || !m_deviceWriter) {
        if (!m_writingBack)
            context().raiseError(tr2(m_language, QStringLiteral("This build cannot write to the device from here"),
                                     QStringLiteral("此版本无法从这里写入设备")));
        return;
    }
    // Held while the snapshot and then the device are read. The paths that end early have to clear
    // it, or the button would do nothing from then on.
    m_writingBack = true;
    // the snapshot's rows beside what the device holds now
    read(QStringLiteral("SELECT object, caption, value FROM snapshot_rows WHERE snapshot_id = ? ORDER BY rowid"), {snapshot},
         [this, snapshot](const HistoryStore::Rows& rows) {
             QList<HistorySnapshotRow> kept;
             for (const QVariantList& r : rows)
                 kept.append({r[0].toString(), r[1].toString(), r[2].toString()});
             if (kept.isEmpty()) {
                 m_writingBack = false;
                 context().raiseError(tr2(m_language, QStringLiteral("Snapshot #%1 has no rows"), QStringLiteral("快照 #%1 没有参数"))
                                          .arg(snapshot));
                 return;
             }
             // The device is read now and not taken from an earlier comparison, so that the
             // question to the user and the rows to write rest on its present values.
             m_deviceReader(this, [this, snapshot, kept](const QList<HistorySnapshotRow>& device) {
                 offerWriteBack(snapshot, kept, device);
             });
         });
}

// Shows the differences, asks for confirmation and hands the differing rows to the writer. kept is
// the left side of the comparison and device the right one, so c.left is the value to write and
// c.right the present one.
void HistoryWindow::offerWriteBack(qint64 snapshot, const QList<HistorySnapshotRow>& kept, const QList<HistorySnapshotRow>& device)
{
    m_writingBack = false;
    if (device.isEmpty())
        return;   // the reader said why
    showComparison(kept, device);
    // only the rows the device gave a value for and that hold another one now
    QList<HistorySnapshotRow> differing;
    QStringList lines;
    // A row is skipped if one side lacks it, if both are equal, or if the device's text is no
    // value or says that it gave no answer. A row without a reading cannot be shown to differ and
    // so is not written.
    for (const ParameterComparison& c : compareParameterRows(kept, device)) {
        if (!c.inLeft || !c.inRight || !c.differs() || !ValueModel::isValueText(c.right)
            || c.right == QLatin1String(ParameterSetReader::kNoAnswer))
            continue;
        differing.append({c.object, c.caption, c.left});
        lines << QStringLiteral("%1: %2 → %3").arg(c.caption.isEmpty() ? c.object : c.caption, c.right, c.left);
    }
    const QString title = tr2(m_language, QStringLiteral("Write this snapshot back"), QStringLiteral("将此快照写回设备"));
    if (differing.isEmpty()) {
        context().showMessage(this, title, tr2(m_language, QStringLiteral("The device holds snapshot #%1 already: no row differs."),
                                               QStringLiteral("设备当前值与快照 #%1 一致，没有不同的参数。"))
                                               .arg(snapshot));
        return;
    }
    // Keeps the message box at a readable height. With 23 differing rows, 20 are listed and a last
    // line says "and 3 more"; all 23 are written if the user agrees.
    constexpr int kListed = 20;
    QString list = lines.mid(0, kListed).join(u'\n');
    if (lines.size() > kListed)
        list += u'\n' + tr2(m_language, QStringLiteral("and %1 more"), QStringLiteral("另有 %1 项")).arg(lines.size() - kListed);
    // The list is inserted by the last arg() call on purpose. A percent sign with a digit in a
    // caption or value would otherwise be taken as a placeholder by a following call. The Chinese
    // text uses %2 before %1, but the numbers still mean the same arguments.
    const QString question = tr2(m_language, QStringLiteral("Write the %1 rows that differ from snapshot #%2 back to the device "
                                                            "(now → snapshot)?\n\n%3"),
                                 QStringLiteral("将与快照 #%2 不同的 %1 项写回设备（当前值 → 快照值）？\n\n%3"))
                                 .arg(differing.size())
                                 .arg(snapshot)
                                 .arg(list);
    if (!context().showMessage(this, title, question, AppContext::MessageKind::Question))
        return;
    m_writingBack = true;
    m_deviceWriter(this, differing, QStringLiteral("history snapshot %1 written back").arg(snapshot),
                   [this, title](bool ok, const QString& summary) {
                       m_writingBack = false;
                       Q_EMIT writtenBack(ok, summary);
                       if (ok)
                           context().showMessage(this, title, summary);
                       else
                           context().raiseError(summary);
                       // Done after a failure too, since some rows may have been written before
                       // it, and the new changes should appear in the tables.
                       refresh();
                   });
}

// Writes the selected events to a CSV file on a thread of its own. Every outcome, including a
// refusal to start, is reported through eventsExported with an error text that is empty on
// success.
void HistoryWindow::exportEvents(const QString& path)
{
    HistoryStore* store = context().history();
    if (!store || !store->active()) {
        Q_EMIT eventsExported(path, 0, tr2(m_language, QStringLiteral("No history is kept"), QStringLiteral("没有历史记录")));
        return;
    }
    if (m_export) {
        Q_EMIT eventsExported(path, 0, tr2(m_language, QStringLiteral("The last export has not finished"),
                                                       QStringLiteral("上一次导出尚未完成")));
        return;
    }
    // Found by its object name because the constructor keeps the button in a local variable only.
    // The name must match the one given there.
    if (auto* button = findChild<QPushButton*>(QStringLiteral("导出CSV按钮")))
        button->setEnabled(false);
    // the selection as shown; with "Now", up to the moment the export starts
    EventFilter filter = m_eventFilter;
    if (!filter.toUs)
        filter.toUs = HistoryStore::nowMicros();
    // started once the store has written what was queued before the press (a read comes after it)
    const QString history = store->path();
    // The flag is shared: the thread holds its own reference, so it remains valid for the export
    // however the window's member changes.
    m_exportCancel = std::make_shared<std::atomic<bool>>(false);
    m_export = QThread::create([this, history, filter, path, cancel = m_exportCancel] {
        const ExportResult result = exportEventsCsv(history, filter, path, cancel.get());
        // the window waits for this thread before it goes, so it is there to take the result
        QMetaObject::invokeMethod(
            this,
            [this, path, result] {
                // Cleared before the signal goes out, so a receiver sees that no export is running
                // and may start the next one. The queued call makes this run on the window's
                // thread, where the widgets may be used.
                m_export.clear();
                Q_EMIT eventsExported(path, result.rows, result.error);
            },
            Qt::QueuedConnection);
    });
    m_export->setObjectName(QStringLiteral("history export"));
    m_export->setParent(this);
    connect(m_export, &QThread::finished, m_export, &QObject::deleteLater);
    QPointer<QThread> thread = m_export;
    // This goes to the store directly and not through read(), so it neither counts as a pending
    // read nor changes the state label. The thread pointer is a QPointer and turns null if the
    // thread object is deleted before the answer comes.
    store->query(QStringLiteral("SELECT 1"), {}, this, [thread](const HistoryStore::Rows&) {
        if (thread)
            thread->start(QThread::LowPriority);
    });
}

void HistoryWindow::openTeamServer()
{
    SecretStore* secrets = context().secrets();
    if (!secrets) {
        context().raiseError(tr2(m_language, QStringLiteral("This run has no secret store: the team server's password cannot be kept"),
                                 QStringLiteral("本次运行没有密码库：无法保存团队服务器的密码")));
        return;
    }
    // Created at the first use and then kept as a child of this window, so opening it again shows
    // the same dialog.
    if (!m_teamServer)
        m_teamServer = new TeamServerDialog(context(), *secrets, this);
    m_teamServer->open();   // window-modal, no event loop of its own
}

void registerHistoryWindows(WindowCatalog& catalog, HistoryWindow::DeviceReader deviceReader, HistoryWindow::DeviceWriter deviceWriter)
{
    // The factory keeps copies of both functions and passes copies on, so it can create more than
    // one window. Moving them out would leave the second window without access to the device.
    catalog.add({WindowKind::History, QStringLiteral("history"), QStringLiteral("历史记录"), QStringLiteral("History"),
                 [deviceReader, deviceWriter](AppContext& context) -> ModuleWindow* {
                     return new HistoryWindow(context, deviceReader, deviceWriter);
                 }});
}

} // namespace bms
