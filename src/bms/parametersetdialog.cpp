/*
 * Shows a parameter set beside the values in the window's parameter rows and writes the ticked
 * ones. The constructor builds one table row per item, in item order, and that shared index ties a
 * tick to its item. writeSelected() checks the set's identity, freezes the ticked items and their
 * rows, and starts a backup read; when that ends, startWriter() writes the frozen items.
 * showOutcomes() then carries each result back to its row by position. Both stages report through
 * signals, so the buttons and the progress bar are switched as the stages change.
 */
#include "parametersetdialog.h"

#include "appcontext.h"
#include "bmsdebugwindow.h"
#include "parameterrow.h"
#include "valuelabel.h"
#include "writebackup.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace bms {

namespace {
const QColor kDiffers{255, 240, 160};
const QColor kVerified{170, 230, 170};
const QColor kFailed{240, 150, 150};
} // namespace

// m_items is a reference into m_set, and the parameter has been moved from by the time it is
// bound. m_set must therefore stay declared ahead of m_items, and the body must use the members
// and not set.
ParameterSetDialog::ParameterSetDialog(BmsDebugWindow& window, const QString& source, ParameterSet set)
    : QDialog(&window), m_window(window), m_set(std::move(set)), m_items(m_set.items), m_source(source)
{
    setObjectName(QStringLiteral("参数集对话框"));
    // The dialog deletes itself when closed, so it has to be created with new, and its creator
    // must not delete it again or use the pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr2(window.language(), QStringLiteral("Parameter set"), QStringLiteral("参数集")));
    resize(900, 600);
    auto* l = new QVBoxLayout(this);
    auto* head = new QLabel(source, this);
    head->setObjectName(QStringLiteral("参数集来源标签"));
    head->setWordWrap(true);
    l->addWidget(head);
    m_identity = new QLabel(this);
    m_identity->setObjectName(QStringLiteral("参数集设备标签"));
    m_identity->setWordWrap(true);
    l->addWidget(m_identity);
    // the connected firmware, to set beside the set's
    if (!m_set.firmware.isEmpty() && window.context().link().connected())
        if (auto* read = window.findChild<QAbstractButton*>(QStringLiteral("读BMC主机版本按钮")))
            read->click();
    // An answer to the read above that comes later does not reach this label; writeSelected()
    // fills it again before it compares.
    showIdentity();

    // Nothing may sort, insert or remove rows after this: selected() and writeSelected() use the
    // table row as the index into m_items.
    m_table = new QTableWidget(int(m_items.size()), kColumns, this);
    m_table->setObjectName(QStringLiteral("参数集表格"));
    m_table->setHorizontalHeaderLabels(tr2(window.language(),
                                           QStringList{QString(), QStringLiteral("Parameter"), QStringLiteral("File"),
                                                       QStringLiteral("Device"), QStringLiteral("State")},
                                           QStringList{QString(), QStringLiteral("参数"), QStringLiteral("文件"), QStringLiteral("设备"),
                                                       QStringLiteral("状态")}));
    m_table->horizontalHeader()->setSectionResizeMode(Parameter, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    const std::vector<ParameterSetReader::Entry> entries = ParameterSetReader::collect(window);
    for (int i = 0; i < int(m_items.size()); ++i) {
        const ParameterSetWriter::Item& item = m_items[size_t(i)];
        // An entry without a table counts as not found, since the device text below is taken
        // through e->table.
        const auto e = std::find_if(entries.begin(), entries.end(),
                                    [&](const ParameterSetReader::Entry& x) { return x.object == item.object && x.table; });
        auto* select = new QTableWidgetItem;
        auto* parameter = new QTableWidgetItem(e != entries.end() ? e->caption : item.object);
        parameter->setToolTip(item.object);
        auto* file = new QTableWidgetItem(item.value);
        const QString device = e != entries.end() ? e->table->row(e->row).display->text() : QString();
        auto* shown = new QTableWidgetItem(device);
        const bool known = e != entries.end();
        const bool refused = item.outcome == ParameterSetWriter::Outcome::Refused;   // by the set itself
        // A refusal outranks a missing row: an item that is both shows its refusal and the reason.
        auto* state = new QTableWidgetItem(refused ? ParameterSetWriter::outcomeText(item.outcome) + QStringLiteral(": ") + item.reason
                                           : known ? QString()
                                                   : ParameterSetWriter::outcomeText(ParameterSetWriter::Outcome::Missing));
        if (refused)
            state->setBackground(kFailed);
        // The order of the tests matters: e may be the end iterator, and known keeps it from being
        // followed.
        const bool differs = known && !refused && !e->holds(item.value, device);
        // Only the tick decides what is written, so rows that are refused or not found are both
        // unticked and barred from being ticked. A row that already agrees starts unticked but can
        // still be chosen.
        select->setFlags(known && !refused ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled : Qt::NoItemFlags);
        select->setCheckState(differs ? Qt::Checked : Qt::Unchecked);
        for (QTableWidgetItem* it : {parameter, file, shown, state})
            it->setFlags(Qt::ItemIsEnabled);
        if (differs)
            for (QTableWidgetItem* it : {file, shown})
                it->setBackground(kDiffers);
        m_table->setItem(i, Select, select);
        m_table->setItem(i, Parameter, parameter);
        m_table->setItem(i, FileValue, file);
        m_table->setItem(i, DeviceValue, shown);
        m_table->setItem(i, State, state);
    }
    l->addWidget(m_table, 1);

    auto* bottom = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("参数集进度条"));
    m_progress->setValue(0);
    bottom->addWidget(m_progress, 1);
    m_write = new QPushButton(tr2(window.language(), QStringLiteral("Write selected"), QStringLiteral("写入选中项")), this);
    m_write->setObjectName(QStringLiteral("写入选中项按钮"));
    m_cancel = new QPushButton(tr2(window.language(), QStringLiteral("Cancel"), QStringLiteral("取消")), this);
    m_cancel->setObjectName(QStringLiteral("取消写入按钮"));
    m_cancel->setEnabled(false);
    auto* close = new QPushButton(tr2(window.language(), QStringLiteral("Close"), QStringLiteral("关闭")), this);
    close->setObjectName(QStringLiteral("关闭参数集按钮"));
    bottom->addWidget(m_write);
    bottom->addWidget(m_cancel);
    bottom->addWidget(close);
    l->addLayout(bottom);
    connect(m_write, &QPushButton::clicked, this, &ParameterSetDialog::writeSelected);
    // The writer is asked first because the backup object lives on until the write has ended. In a
    // later run m_writer is null again once its deletion has gone through, and the backup gets the
    // cancel.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_writer)
            m_writer->cancel();
        else if (m_backup)
            m_backup->cancel();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

std::vector<ParameterSetWriter::Item> ParameterSetDialog::selected() const
{
    std::vector<ParameterSetWriter::Item> out;
    for (int i = 0; i < m_table->rowCount(); ++i)
        if (m_table->item(i, Select)->checkState() == Qt::Checked)
            out.push_back(m_items[size_t(i)]);
    return out;
}

QString ParameterSetDialog::identityDifference() const
{
    return m_set.differenceFrom(m_window.context().link().deviceNumber(), m_window.firmwareGiven());
}

void ParameterSetDialog::showIdentity()
{
    const auto shown = [](const QString& t) { return t.isEmpty() ? QStringLiteral("-") : t; };
    QString text = tr2(m_window.language(), QStringLiteral("Set: device %1, firmware %2   Connected: device %3, firmware %4"),
                                            QStringLiteral("参数集：设备 %1，固件 %2　已连接：设备 %3，固件 %4"));
    // The four values go in with one call, which replaces the markers in a single pass; chained
    // calls would also replace a %2 that came in with an earlier value.
    text = text.arg(shown(m_set.device), shown(m_set.firmware), shown(m_window.context().link().deviceNumber()),
                    shown(m_window.firmwareGiven()));
    m_identity->setText(text);
    m_identity->setStyleSheet(identityDifference().isEmpty() ? QString() : QStringLiteral("background: rgb(255, 240, 160)"));
}

void ParameterSetDialog::writeSelected()
{
    if (writing())
        return;
    showIdentity();
    if (const QString difference = identityDifference(); !difference.isEmpty()) {
        const QString question = tr2(m_window.language(), QStringLiteral("This set is not of the connected BMS (%1). Write it anyway?").arg(difference),
                                                          QStringLiteral("参数集与已连接的BMS不同（%1）。仍要写入吗？").arg(difference));
        if (!m_window.context().showMessage(this, windowTitle(), question, AppContext::MessageKind::Question))
            return;
    }
    // Same test and same order as in selected(), so m_writtenRows[k] is the row of m_toWrite[k].
    // Ticks on rows 2, 5 and 7 give {2, 5, 7}, and the outcome of item 1 goes to row 5.
    m_writtenRows.clear();
    for (int i = 0; i < m_table->rowCount(); ++i)
        if (m_table->item(i, Select)->checkState() == Qt::Checked)
            m_writtenRows.push_back(i);
    if (m_writtenRows.empty())
        return;
    // what the chosen rows hold now goes into the history before anything is written
    m_toWrite = selected();
    // An object named by two ticked items is read once for the backup, so the bar counts distinct
    // objects here and rows in startWriter().
    QSet<QString> objects;
    for (const ParameterSetWriter::Item& item : m_toWrite)
        objects.insert(item.object);
    // named in the history by its file, or by the preset's chemistry
    const QString name = m_set.chemistry.isEmpty() ? QStringLiteral("parameter set %1").arg(m_source.section(u'\n', 0, 0))
                                                   : QStringLiteral("chemistry preset %1").arg(m_set.chemistry);
    m_backup = new WriteBackup(m_window, name, this);
    m_progress->setRange(0, int(objects.size()));
    m_progress->setValue(0);
    m_write->setEnabled(false);
    m_cancel->setEnabled(true);
    connect(m_backup, &WriteBackup::progressed, this, [this](int done, int) { m_progress->setValue(done); });
    // Three ways on: a good backup, or a failed one that the user accepts, leads to startWriter();
    // a declined question ends the run with nothing written.
    connect(m_backup, &WriteBackup::finished, this, [this](bool ok) {
        WriteBackup* backup = m_backup;
        m_cancel->setEnabled(false);
        if (!ok) {
            const QString why = backup->failure(m_window.language());
            const QString question = tr2(m_window.language(),
                                         QStringLiteral("Before writing, %1. Without that backup this write cannot be undone from "
                                                        "the history. Write anyway?"),
                                         QStringLiteral("写入前未能备份：%1。没有此备份，这次写入无法从历史记录中撤销。仍要写入吗？"))
                                         .arg(why);
            if (!m_window.context().showMessage(this, windowTitle(), question, AppContext::MessageKind::Question)) {
                m_window.context().raiseError(tr2(m_window.language(), QStringLiteral("Nothing written: %1"),
                                                  QStringLiteral("未写入：%1"))
                                                  .arg(why));
                m_write->setEnabled(true);
                // Deleted later and not at once, because this runs inside a signal of the same
                // object.
                backup->deleteLater();
                return;
            }
        }
        startWriter();
    });
    m_backup->start(objects);
}

void ParameterSetDialog::startWriter()
{
    // m_toWrite was copied before the backup began, so ticks changed while it ran have no effect
    // on this write.
    m_writer = new ParameterSetWriter(m_window, m_toWrite, this);
    m_cancel->setEnabled(true);
    m_progress->setRange(0, int(m_writtenRows.size()));
    m_progress->setValue(0);
    connect(m_writer, &ParameterSetWriter::progressed, this, [this](int done, int) {
        m_progress->setValue(done);
        showOutcomes();
    });
    connect(m_writer, &ParameterSetWriter::finished, this, [this](bool) {
        showOutcomes();
        m_write->setEnabled(true);
        m_cancel->setEnabled(false);
        if (m_backup) {
            m_backup->writeEnded();
            m_backup->deleteLater();
        }
        m_writer->deleteLater();
    });
    // writeStarted() here and writeEnded() in the finished handler enclose the write, so this call
    // has to come before start().
    if (m_backup)
        m_backup->writeStarted();
    m_writer->start();
}

void ParameterSetDialog::showOutcomes()
{
    if (!m_writer)
        return;
    const auto& items = m_writer->items();
    for (size_t k = 0; k < items.size() && k < m_writtenRows.size(); ++k) {
        // A pending item has no result yet, so its row keeps what it showed before, which may be
        // from an earlier run.
        if (items[k].outcome == ParameterSetWriter::Outcome::Pending)
            continue;
        const int row = m_writtenRows[k];
        QTableWidgetItem* state = m_table->item(row, State);
        state->setText(items[k].reason.isEmpty() ? ParameterSetWriter::outcomeText(items[k].outcome)
                                                 : ParameterSetWriter::outcomeText(items[k].outcome) + QStringLiteral(": ") + items[k].reason);
        const bool ok = items[k].outcome == ParameterSetWriter::Outcome::Verified;
        state->setBackground(ok ? kVerified : kFailed);
        // The value read back is shown for a failed item too; with none, the earlier device text
        // stays.
        if (!items[k].readBack.isEmpty())
            m_table->item(row, DeviceValue)->setText(items[k].readBack);
        if (ok)
            m_table->item(row, DeviceValue)->setBackground(kVerified);
    }
}

} // namespace bms
