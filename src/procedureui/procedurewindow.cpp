/*
 * Shows a procedure as a table of steps and lets an operator run it, answer its questions and save
 * its result. openProcedure fills the table from a file, start builds a resolver and a
 * ProcedureRunner, and the runner's signals then drive showStep, showTeardown and updateButtons.
 * Once a run has ended, or is about to be replaced, keepRun hands its result to the session and
 * keeps the sealed copy in m_sealed, which showSigned and saveResult read. watch puts a runner
 * made elsewhere on show instead, with the controls that act on a run disabled. Steps and teardown
 * share one index, which rowOf maps to table rows.
 */
#include "procedurewindow.h"
#include "namedwidgets.h"

#include "windowcatalog.h"

#include <QComboBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace bms {

namespace {

// The first column repeats the object names the constructor gives its widgets, so a widget renamed
// there must be renamed here too. The Chinese text comes before the English one, the reverse of
// the argument order of tr2.
constexpr Caption kCaptions[] = {
    {"", "调试流程", "Procedure"},
    {"已安装流程标记标签", "已安装流程", "Installed procedures"},
    {"流程文件标记标签", "流程文件", "Procedure file"},
    {"打开流程按钮", "打开…", "Open…"},
    {"操作员标记标签", "操作员", "Operator"},
    {"开始按钮", "开始", "Start"},
    {"中止按钮", "中止", "Abort"},
    {"重试按钮", "重试", "Retry"},
    {"跳过按钮", "跳过", "Skip"},
    {"回答标记标签", "回答或原因", "Answer or reason"},
    {"是按钮", "是", "Yes"},
    {"否按钮", "否", "No"},
    {"备注回答按钮", "以备注回答", "Answer with the note"},
    {"保存结果按钮", "保存结果…", "Save result…"},
};

// The order must match the header labels in languageApplied and the values array in openProcedure.
// Columns comes last so that it equals the number of columns, 6.
enum Column { Id, Kind, Status, Value, Limit, Time, Columns };

// The button gets no text here; its object name is what ties it to its row in kCaptions.
QPushButton* button(const char* name, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromUtf8(name));
    // the run's own controls: what a step does to the installation is the class of the action it presses
    setActionClass(b, ActionClass::Read);
    return b;
}

QLabel* label(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

} // namespace

ProcedureWindow::ProcedureWindow(AppContext& appContext, ResolverFactory resolvers)
    : ModuleWindow(appContext, WindowKind::Procedure), m_resolvers(std::move(resolvers))
{
    setObjectName(QStringLiteral("procedureWindow"));
    auto* top = new QVBoxLayout(this);
    auto* fileRow = new QGridLayout;
    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("流程文件编辑框"));
    // The text is the path of the loaded procedure: start passes it to noteFiles and the list of
    // installed procedures is set back by it. Typing here would part the path from what is loaded.
    m_file->setReadOnly(true);
    m_operator = new QLineEdit(this);
    m_operator->setObjectName(QStringLiteral("操作员编辑框"));
    QPushButton* open = button("打开流程按钮", this);
    m_installed = new QComboBox(this);
    m_installed->setObjectName(QStringLiteral("已安装流程选择组合框"));
    fileRow->addWidget(label("已安装流程标记标签", this), 0, 0);
    fileRow->addWidget(m_installed, 0, 1, 1, 2);
    fileRow->addWidget(label("流程文件标记标签", this), 1, 0);
    fileRow->addWidget(m_file, 1, 1);
    fileRow->addWidget(open, 1, 2);
    fileRow->addWidget(label("操作员标记标签", this), 2, 0);
    fileRow->addWidget(m_operator, 2, 1);
    top->addLayout(fileRow);

    m_steps = new QTableWidget(0, Columns, this);
    m_steps->setObjectName(QStringLiteral("步骤表格"));
    m_steps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_steps->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_steps->horizontalHeader()->setStretchLastSection(true);
    m_steps->horizontalHeader()->setMinimumHeight(m_steps->horizontalHeader()->sizeHint().height());
    m_steps->verticalHeader()->setVisible(false);
    top->addWidget(m_steps, 1);
    m_detail = label("当前步骤详情标签", this);
    m_detail->setWordWrap(true);
    top->addWidget(m_detail);
    m_signed = label("结果签名标签", this);   // whose result was signed, by which key
    top->addWidget(m_signed);

    auto* answerRow = new QHBoxLayout;
    m_answer = new QLineEdit(this);
    m_answer->setObjectName(QStringLiteral("回答编辑框"));
    m_yes = button("是按钮", this);
    m_no = button("否按钮", this);
    m_note = button("备注回答按钮", this);
    answerRow->addWidget(label("回答标记标签", this));
    answerRow->addWidget(m_answer, 1);
    for (QPushButton* b : {m_yes, m_no, m_note})
        answerRow->addWidget(b);
    top->addLayout(answerRow);

    auto* buttons = new QHBoxLayout;
    m_start = button("开始按钮", this);
    m_abort = button("中止按钮", this);
    m_retry = button("重试按钮", this);
    m_skip = button("跳过按钮", this);
    m_save = button("保存结果按钮", this);
    for (QPushButton* b : {m_start, m_abort, m_retry, m_skip})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    top->addLayout(buttons);

    connect(open, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr2(QStringLiteral("Procedure"), QStringLiteral("调试流程")),
                                                          QString(), QStringLiteral("JSON (*.json)"));
        if (!path.isEmpty())
            openProcedure(path);
    });
    // activated fires only when the user picks an entry, so the setCurrentIndex calls in
    // openProcedure and listInstalled do not load a file again.
    connect(m_installed, &QComboBox::activated, this, [this](int index) {
        const QString path = m_installed->itemData(index).toString();
        // By now the box already shows the new pick, so a refused one has to be set back by path.
        // When the loaded file is not in the list, findData gives -1 and nothing is selected.
        if (!path.isEmpty() && !openProcedure(path))   // the one loaded stays
            m_installed->setCurrentIndex(m_installed->findData(m_file->text()));
    });
    connect(m_start, &QPushButton::clicked, this, &ProcedureWindow::start);
    // The run controls go to m_runner, the window's own run, and do nothing without one; a watched
    // run is never reached from here.
    connect(m_abort, &QPushButton::clicked, this, [this] {
        if (m_runner)
            m_runner->abort();
    });
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_runner)
            m_runner->retry();
    });
    connect(m_skip, &QPushButton::clicked, this, [this] {
        if (!m_runner)
            return;
        if (m_answer->text().trimmed().isEmpty()) {
            context().raiseError(tr2(QStringLiteral("A skipped step needs its reason in the answer box"),
                                     QStringLiteral("跳过步骤须在回答框中写明原因")));
            return;
        }
        m_runner->skip(m_answer->text());
        // Cleared so that this reason is not left standing as the answer to a later step.
        m_answer->clear();
    });
    // Yes and No send the fixed word and drop whatever was typed; only the note button sends the
    // text itself.
    const auto answerWith = [this](const QString& text) {
        if (m_runner)
            m_runner->answer(text);
        m_answer->clear();
    };
    connect(m_yes, &QPushButton::clicked, this, [answerWith] { answerWith(QStringLiteral("yes")); });
    connect(m_no, &QPushButton::clicked, this, [answerWith] { answerWith(QStringLiteral("no")); });
    connect(m_note, &QPushButton::clicked, this, [this] {
        // The text is cleared only when the runner took the note, so a refused one stays in the
        // box to be corrected.
        if (m_runner && m_runner->note(m_answer->text()))   // a note, never taken for a yes
            m_answer->clear();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr2(QStringLiteral("Save result"), QStringLiteral("保存结果")),
                                                          QStringLiteral("result.json"), QStringLiteral("JSON (*.json)"));
        if (path.isEmpty())
            return;
        if (const QString why = saveResult(path); !why.isEmpty())
            context().raiseError(tr2(QString(), QStringLiteral("结果无法保存：")) + why);
    });
    resize(860, 560);
    refreshInstalled();
    updateButtons();
}

// Gives the shipped folder, if there is one, and then the user's own. The own folder must stay
// last, since installedProcedures tells it by its position; it is listed even when it does not
// exist, which simply yields no files.
QStringList procedureFolders()
{
    const QDir program(QCoreApplication::applicationDirPath());
    QStringList folders;
    // a portable copy carries its own; an installation (or a build tree) keeps them in share/
    for (const QString& shipped : {program.filePath(QStringLiteral("procedures")),
                                   program.filePath(QStringLiteral("../share/bmsdesk/procedures"))})
        if (QFileInfo(shipped).isDir()) {
            // cleanPath resolves the "..": a program in /opt/app/bin gives
            // /opt/app/share/bmsdesk/procedures. The first folder found wins, so the two shipped
            // places are never both listed.
            folders << QDir::cleanPath(shipped);
            break;
        }
    folders << QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/bmsdesk/procedures");
    return folders;
}

// Lists folder by folder, each sorted by procedure name, so the user's own procedures come after
// the shipped ones whatever they are called. Each file is loaded in full to learn its name.
QList<InstalledProcedure> installedProcedures(const QStringList& folders)
{
    constexpr int kMostPerFolder = 200;   // a folder of thousands is not listed whole
    QList<InstalledProcedure> found;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const bool own = i == folders.size() - 1;
        const QFileInfoList files = QDir(folders[i]).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        QList<InstalledProcedure> here;
        // The limit counts files in file name order, not procedures: with 250 files the last 50
        // are not looked at, even if some of the first 200 fail to load.
        for (const QFileInfo& f : files.mid(0, kMostPerFolder)) {
            QString error;
            if (const std::optional<Procedure> p = Procedure::load(f.filePath(), &error))   // answers, the schema: not procedures
                here.append({f.filePath(), p->name, own});
        }
        // The stable sort leaves procedures of the same name in the file name order of the
        // directory listing.
        std::stable_sort(here.begin(), here.end(), [](const InstalledProcedure& a, const InstalledProcedure& b) {
            return a.name.localeAwareCompare(b.name) < 0;
        });
        found += here;
    }
    return found;
}

// Without a sealed result, or with one whose signature holds no usable public key, the label is
// emptied. The key is only read from the signature here; the signature itself is not checked.
void ProcedureWindow::showSigned(UiLanguage language)
{
    const std::optional<PublicKey> key = m_sealed ? PublicKey::fromJson(m_sealed->signature, nullptr) : std::nullopt;
    // Both values go into one arg() call, so a "%2" typed in an operator's name is not taken for a
    // place marker.
    m_signed->setText(key ? tr2(language, QStringLiteral("Result signed for %1 by key %2"), QStringLiteral("结果已为 %1 以密钥 %2 签名"))
                                .arg(m_sealed->operatorName, key->fingerprint())
                          : QString());
}

void ProcedureWindow::refreshInstalled() { listInstalled(context().language()); }

void ProcedureWindow::listInstalled(UiLanguage language)
{
    // Read before clear() drops it. The path finds the entry again after the rebuild, as its
    // position or its translated text may have changed; an entry that is gone leaves nothing
    // selected.
    const QString current = m_installed->currentData().toString();
    m_installed->clear();
    m_installed->setPlaceholderText(tr2(language, QStringLiteral("Pick a procedure"), QStringLiteral("选择调试流程")));
    for (const InstalledProcedure& p : installedProcedures())
        m_installed->addItem(QStringLiteral("%1 — %2").arg(p.name, p.own ? tr2(language, QStringLiteral("own"), QStringLiteral("自定义"))
                                                                          : tr2(language, QStringLiteral("shipped"), QStringLiteral("随附"))),
                             p.path);
    m_installed->setCurrentIndex(m_installed->findData(current));
}

ProcedureWindow::~ProcedureWindow()
{
    m_runner.reset();   // before what it resolves through
}

// The returned span points at a constant with static storage, so it stays valid for as long as the
// program runs.
std::span<const Caption> ProcedureWindow::captionTable() const { return kCaptions; }

void ProcedureWindow::languageApplied(UiLanguage language)
{
    m_steps->setHorizontalHeaderLabels(tr2(language, QStringList{"Step", "Kind", "Status", "Value", "Limit", "Time"},
                                           QStringList{"步骤", "类型", "状态", "测量值", "限值", "时间"}));
    listInstalled(language);
    showSigned(language);
    // Without a procedure the table has no items, and the item() calls below would give null
    // pointers.
    if (!m_procedure)
        return;
    for (int i = 0; i < stepTotal(); ++i) {
        const ProcedureStep& s = stepAt(i);
        m_steps->item(rowOf(i), Kind)->setText(stepKindText(s.kind, language));
        // With no run to ask, status and limit come from the procedure itself; otherwise showStep
        // below fills them from the step results.
        if (!runner()) {
            m_steps->item(rowOf(i), Status)->setText(stepStatusText(StepStatus::Pending, language));
            m_steps->item(rowOf(i), Limit)->setText(s.limitText(language));
        }
    }
    for (int i = 0; runner() && i < stepTotal(); ++i)
        showStep(i);
    showTeardown(language);
}

// Takes the runner's numbering: the steps, then the teardown. With 3 steps and 2 teardown steps,
// index 2 is the last step and index 3 is teardown[0]. A procedure must be loaded and the index
// below stepTotal().
const ProcedureStep& ProcedureWindow::stepAt(int index) const
{
    const qsizetype steps = m_procedure->steps.size();
    return index < steps ? m_procedure->steps[index] : m_procedure->teardown[index - steps];
}

int ProcedureWindow::stepTotal() const { return m_procedure ? int(m_procedure->steps.size() + m_procedure->teardown.size()) : 0; }

// The heading takes the row right after the last step, so its row number equals the number of
// steps; -1 means there is no teardown and no heading.
int ProcedureWindow::teardownHeadingRow() const
{
    return m_procedure && !m_procedure->teardown.isEmpty() ? int(m_procedure->steps.size()) : -1;
}

// Teardown steps move down one row to make room for the heading. With 3 steps, indexes 0 to 2 keep
// their rows, the heading is row 3 and index 3 goes to row 4. Item access by step index has to go
// through here.
int ProcedureWindow::rowOf(int index) const
{
    const int heading = teardownHeadingRow();
    return heading >= 0 && index >= heading ? index + 1 : index;
}

void ProcedureWindow::showTeardown(UiLanguage language)
{
    const int row = teardownHeadingRow();
    if (row < 0 || !m_steps->item(row, 0))
        return;
    using T = ProcedureRunner::Teardown;
    const T teardown = runner() ? runner()->teardown() : T::NotRun;
    QString text;
    switch (teardown) {
    case T::None:
    case T::NotRun:
        // Only Done and Aborted are left after these tests. In them a teardown that has not run
        // will not run any more; in the other states the heading says when it would.
        text = runner() && runner()->state() != ProcedureRunner::State::Idle && runner()->state() != ProcedureRunner::State::Running
                       && runner()->state() != ProcedureRunner::State::WaitingForAnswer
                       && runner()->state() != ProcedureRunner::State::Halted
                   ? tr2(language, QStringLiteral("Teardown: not run"), QStringLiteral("收尾步骤：未运行"))
                   : tr2(language, QStringLiteral("Teardown (runs after an Abort, a failure or a lost link)"),
                         QStringLiteral("收尾步骤（中止、失败或断线后运行）"));
        break;
    case T::Running: text = tr2(language, QStringLiteral("Teardown: running"), QStringLiteral("收尾步骤：运行中")); break;
    case T::Passed: text = tr2(language, QStringLiteral("Teardown: passed"), QStringLiteral("收尾步骤：通过")); break;
    case T::Failed: text = tr2(language, QStringLiteral("Teardown: failed"), QStringLiteral("收尾步骤：失败")); break;
    }
    m_steps->item(row, 0)->setText(text);
}

// Nothing on show changes until the new file has loaded, so a refused or broken file leaves the
// current procedure and its results in place. A run halted at a failure does not block the change;
// it is kept first and then dropped.
bool ProcedureWindow::openProcedure(const QString& path)
{
    if (runner() && (runner()->state() == ProcedureRunner::State::Running
                     || runner()->state() == ProcedureRunner::State::WaitingForAnswer)) {
        context().raiseError(tr2(QStringLiteral("Abort the running procedure first"), QStringLiteral("请先中止正在运行的流程")));
        return false;
    }
    QString error, chinese;
    std::optional<Procedure> p = Procedure::load(path, &error, &chinese);
    if (!p) {
        context().raiseError(tr2(error, QStringLiteral("流程文件无法载入：") + chinese));
        return false;
    }
    keepRun();   // one halted at a failure and never ended, as it stands
    m_runner.reset();
    // The handlers connected in watch compare against m_watched, so from here on signals of the
    // earlier runner no longer touch the table.
    m_watched = nullptr;
    m_sealed.reset();
    m_signed->clear();
    m_procedure = std::move(p);
    m_file->setText(path);
    m_installed->setCurrentIndex(m_installed->findData(path));
    // The span of the old heading would otherwise lie over a step's row when the new procedure has
    // a different number of steps.
    m_steps->clearSpans();
    const int heading = teardownHeadingRow();
    m_steps->setRowCount(stepTotal() + (heading >= 0 ? 1 : 0));
    const UiLanguage language = context().language();
    for (int i = 0; i < stepTotal(); ++i) {
        const ProcedureStep& s = stepAt(i);
        const QString values[Columns] = {s.title.isEmpty() ? s.id : s.title, stepKindText(s.kind, language),
                                         stepStatusText(StepStatus::Pending, language), QString(), s.limitText(language), QString()};
        // Every cell of a step gets an item here, because showStep and languageApplied use item()
        // without testing it. The table owns the items and deletes those they replace.
        for (int c = 0; c < Columns; ++c)
            m_steps->setItem(rowOf(i), c, new QTableWidgetItem(values[c]));
    }
    if (heading >= 0) {   // what runs after an Abort, a failure or a lost link, before Start
        auto* item = new QTableWidgetItem;
        // Enabled but not selectable, since the heading is not a step.
        item->setFlags(Qt::ItemIsEnabled);
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
        m_steps->setItem(heading, 0, item);
        m_steps->setSpan(heading, 0, 1, Columns);
        showTeardown(language);
    }
    m_steps->resizeColumnsToContents();
    m_detail->setText(m_procedure->description);
    updateButtons();
    return true;
}

// Checks that nothing is running and that an operator is named, puts away the previous run, then
// builds a fresh resolver and runner. A failed check returns before the previous run is touched.
void ProcedureWindow::start()
{
    if (!m_procedure || (m_watched && (m_watched->state() == ProcedureRunner::State::Running
                                       || m_watched->state() == ProcedureRunner::State::WaitingForAnswer)))
        return;   // the headless run shown here is still going
    // Idle, Done, Aborted and Halted let a new run begin; in any other state the present one is
    // still going.
    if (m_runner && m_runner->state() != ProcedureRunner::State::Done && m_runner->state() != ProcedureRunner::State::Aborted
        && m_runner->state() != ProcedureRunner::State::Halted && m_runner->state() != ProcedureRunner::State::Idle)
        return;
    const QString operatorName = m_operator->text().trimmed();
    if (operatorName.isEmpty()) {   // the signed result names who ran it
        context().raiseError(tr2(QStringLiteral("Name the operator before Start: the signed result names who ran it"),
                                 QStringLiteral("开始前请填写操作员：签名的结果须写明由谁运行")));
        m_operator->setFocus();
        return;
    }
    keepRun();   // one halted at a failure and never ended, as it stands
    m_runner.reset();
    m_watched = nullptr;
    m_sealed.reset();
    m_signed->clear();
    // Must follow the reset of m_runner, which holds a reference to the resolver made for this
    // owner. Each run gets a new owner and a new resolver.
    delete m_resolverOwner;
    m_resolverOwner = new QObject(this);
    ProcedureResolver* resolver = m_resolvers ? m_resolvers(context(), m_resolverOwner) : nullptr;
    if (!resolver) {
        context().raiseError(tr2(QStringLiteral("Nothing to run the procedure on"), QStringLiteral("没有可运行流程的对象")));
        return;
    }
    // The runner takes its own copy of the procedure, but only a reference to the resolver, which
    // has to outlive it.
    m_runner = std::make_unique<ProcedureRunner>(*m_procedure, *resolver);
    // Filled in before the run starts, so that a result sealed at any point already carries the
    // operator, the version and the files.
    m_runner->result().operatorName = operatorName;
    m_runner->result().version = QCoreApplication::applicationVersion();
    m_runner->result().noteFiles(m_file->text(), parameterFilesOf(*m_procedure));
    // The signals are connected before start() is called, so none sent during that call is missed.
    connect(m_runner.get(), &ProcedureRunner::stepChanged, this, [this](int index) {
        showStep(index);
        updateButtons();
    });
    connect(m_runner.get(), &ProcedureRunner::needsAnswer, this, [this](int, const QString& question) {
        m_detail->setText(question);
        updateButtons();
    });
    connect(m_runner.get(), &ProcedureRunner::finished, this, [this] {
        if (m_runner->ended())   // halted at a failure, the run waits for Retry, Skip or Abort
            keepRun();
        // Steps that were never reached sent no stepChanged of their own; this pass turns their
        // "pending" into "not run" once the run is over.
        for (int i = 0; i < stepTotal(); ++i)
            showStep(i);
        // Comes after keepRun, which sets the m_sealed it reads.
        showSigned(context().language());
        showTeardown(context().language());
        updateButtons();
        // The close goes through the event loop, so the runner's signal has returned before the
        // window that owns the runner closes.
        if (m_closeAfterTeardown && m_runner->teardown() != ProcedureRunner::Teardown::Running)
            QTimer::singleShot(0, this, &QWidget::close);   // the close that began the teardown
    });
    m_runner->start();
    updateButtons();
}

// Hands the run to the session at most once: with m_sealed set a further call does nothing, so
// both the end of a run and its replacement may call it. A run that never started is not kept, nor
// is any run when the session offers no place for results.
void ProcedureWindow::keepRun()
{
    if (!m_runner || m_sealed || m_runner->state() == ProcedureRunner::State::Idle)
        return;
    ProcedureResults* results = context().procedures();
    if (!results)
        return;
    m_sealed = results->add(m_runner->result());
    // The result has been added all the same; a missing signer is only reported.
    if (!results->signer())
        context().raiseError(tr2(QStringLiteral("The result is not signed: "), QStringLiteral("结果未签名："))
                             + results->signerProblem());
}

void ProcedureWindow::showStep(int index)
{
    const ProcedureRunner* shown = runner();
    if (!shown || !m_procedure || index < 0 || index >= stepTotal() || index >= shown->stepCount())
        return;
    const StepResult& r = shown->stepResult(index);
    const int row = rowOf(index);
    StepStatus status = r.status;
    // Only the display changes; the stored result keeps its own status.
    if (status == StepStatus::Pending && (shown->state() == ProcedureRunner::State::Done
                                          || shown->state() == ProcedureRunner::State::Aborted))
        status = StepStatus::NotRun;
    const UiLanguage language = context().language();
    m_steps->item(row, Status)->setText(stepStatusText(status, language));
    // A confirm's answer takes the place of the measured value in this column.
    m_steps->item(row, Value)->setText(r.answer.isEmpty() ? r.shownValue(language) : answerText(r.answer, language));
    m_steps->item(row, Limit)->setText(r.shownLimit(language));
    m_steps->item(row, Time)->setText(r.time.isValid() ? r.time.toLocalTime().toString(QStringLiteral("HH:mm:ss")) : QString());
    showTeardown(language);
    // Only the step the runner is at moves the selection and the detail text, so a pass over all
    // steps leaves both at the current one.
    if (index == shown->current()) {
        const ProcedureStep& s = stepAt(index);
        const QString what = s.kind == StepKind::Confirm ? s.question : (s.title.isEmpty() ? s.id : s.title);
        const QString detail = r.shownDetail(language);
        m_detail->setText(detail.isEmpty() ? what : what + tr2(QStringLiteral(": "), QStringLiteral("：")) + detail);
        m_steps->selectRow(row);
    }
}

// Derives which controls are usable from the state of the run on show alone, so it has to be
// called after each change of state or of runner.
void ProcedureWindow::updateButtons()
{
    using S = ProcedureRunner::State;
    const S state = runner() ? runner()->state() : S::Idle;
    const bool running = state == S::Running || state == S::WaitingForAnswer;
    // the operator named at Start is the one the result names
    m_operator->setReadOnly(m_watched || running || state == S::Halted);
    if (m_watched) {   // a headless run goes by its answers file; nothing here acts on it
        // Once the watched run has stopped, start() may replace it with a run of the window's own.
        m_start->setEnabled(!running);
        for (QPushButton* b : {m_abort, m_retry, m_skip, m_yes, m_no, m_note, m_save})
            b->setEnabled(false);
        return;
    }
    // A halted run has to be retried, skipped or aborted before Start comes back.
    m_start->setEnabled(m_procedure && !running && state != S::Halted);
    const bool halted = state == S::Halted && !runner()->ended();   // Retry and Skip may take it on
    m_abort->setEnabled(running || state == S::Halted);
    m_retry->setEnabled(halted);
    // Also open while a confirm waits, so a question can be passed over with a reason instead of
    // an answer.
    m_skip->setEnabled(halted || state == S::WaitingForAnswer);
    for (QPushButton* b : {m_yes, m_no, m_note})
        b->setEnabled(state == S::WaitingForAnswer);
    // Halted counts too, since saveResult can seal a run that has not ended.
    m_save->setEnabled(m_runner && (state == S::Done || state == S::Aborted || state == S::Halted));
}

// Gives an empty string on success and the reason otherwise, which the save button's handler shows
// to the user.
QString ProcedureWindow::saveResult(const QString& path)
{
    if (!m_runner)
        return tr2(QStringLiteral("No procedure has run"), QStringLiteral("尚未运行流程"));
    // the run as the session keeps it once it has ended; one halted at a failure signed as it stands
    const ProcedureResults* results = context().procedures();
    // A kept run is saved exactly as the session has it. Otherwise a copy is sealed for this file
    // only and m_sealed stays unset, so a halted run can go on and be kept later; without a
    // results store the plain result is written.
    const ProcedureResult r = m_sealed  ? *m_sealed
                              : results ? results->sealed(m_runner->result())
                                        : m_runner->result();
    QString error;
    return r.save(path, &error) ? QString() : error;
}

// The path must be the file the runner was made from, because its step indexes are used on the
// table that file fills. The window only listens: it does not own the runner, and keepRun does not
// concern itself with it.
void ProcedureWindow::watch(const QString& path, ProcedureRunner* runner, const QString& operatorName)
{
    if (!runner || !openProcedure(path))
        return;
    // Set after openProcedure, which clears m_watched.
    m_watched = runner;
    m_operator->setText(operatorName);
    connect(runner, &ProcedureRunner::stepChanged, this, [this, runner](int index) {
        if (m_watched == runner) {
            showStep(index);
            updateButtons();
        }
    });
    connect(runner, &ProcedureRunner::needsAnswer, this, [this, runner](int, const QString& question) {
        if (m_watched == runner)
            m_detail->setText(question);
    });
    connect(runner, &ProcedureRunner::finished, this, [this, runner] {
        if (m_watched != runner)
            return;
        for (int i = 0; i < stepTotal(); ++i)
            showStep(i);
        showTeardown(context().language());
        updateButtons();
    });
    // The runner may have moved on before the signals were connected, so the table is brought up
    // to its present state once.
    for (int i = 0; i < stepTotal(); ++i)
        showStep(i);
    showTeardown(context().language());
    updateButtons();
}

void ProcedureWindow::closeEvent(QCloseEvent* event)
{
    // The window's own run must not be left where a failure (or the close) stopped it: the close
    // aborts it, so its teardown runs (a teardown confirm is asked here as any other), and the
    // window closes once the teardown has ended. A run without a teardown ends there, aborted,
    // and is kept as such.
    if (m_runner && m_runner->state() != ProcedureRunner::State::Idle && !m_runner->ended()
        && m_runner->teardown() != ProcedureRunner::Teardown::Running)
        m_runner->abort();
    // Asked afresh, since the abort above may have begun the teardown or ended the run at once. A
    // further close during the teardown lands here without a second abort, which would cut the
    // teardown short.
    if (m_runner && m_runner->teardown() == ProcedureRunner::Teardown::Running) {
        // Read by the finished handler in start(), which closes the window once the teardown no
        // longer runs.
        m_closeAfterTeardown = true;
        event->ignore();
        return;
    }
    ModuleWindow::closeEvent(event);
}

// The entry keeps its own copy of the factory and passes it to each window it makes.
void registerProcedureWindows(WindowCatalog& catalog, ProcedureWindow::ResolverFactory resolvers)
{
    catalog.add({WindowKind::Procedure, QStringLiteral("procedure"), QStringLiteral("调试流程"), QStringLiteral("Procedure"),
                 [resolvers](AppContext& context) -> ModuleWindow* { return new ProcedureWindow(context, resolvers); }});
}

} // namespace bms
