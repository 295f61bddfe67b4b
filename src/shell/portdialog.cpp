/*
 * Fills a table with the serial ports the system lists and writes a hint below it that depends on
 * what was found. The constructor builds the widgets and then runs the first refresh; the Refresh
 * button runs it again and afterwards emits a signal, so that listeners act once the table is
 * current. The language is fixed at construction, so an open dialog keeps its captions when the
 * program's language changes. The dialog deletes itself on closing, so it must be created with new
 * and not be used through a plain pointer afterwards.
 */
#include "portdialog.h"

#include "serialports.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace bms {

PortDialog::PortDialog(bool chinese, QWidget* parent)
    : QDialog(parent), m_chinese(chinese), m_table(new QTableWidget(this)), m_hint(new QLabel(this))
{
    setObjectName(QStringLiteral("portDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(chinese ? QStringLiteral("串口号") : QStringLiteral("Port ID"));
    m_table->setObjectName(QStringLiteral("portTable"));
    m_table->setColumnCount(5);
    m_table->setHorizontalHeaderLabels(
        chinese ? QStringList{QStringLiteral("序号"), QStringLiteral("设备"), QStringLiteral("描述"),
                              QStringLiteral("制造商"), QStringLiteral("可打开")}
                : QStringList{QStringLiteral("Item"), QStringLiteral("Device"), QStringLiteral("Description"),
                              QStringLiteral("Manufacturer"), QStringLiteral("May open")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_hint->setObjectName(QStringLiteral("portPermissionHint"));
    m_hint->setWordWrap(true);
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Close has the reject role, so the box reports it as rejected. Refresh is added with the
    // action role, which neither accepts nor rejects, and the dialog stays open.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // No translator is loaded: the standard button gets its caption here.
    buttons->button(QDialogButtonBox::Close)->setText(chinese ? QStringLiteral("关闭") : QStringLiteral("Close"));
    auto* refreshButton = buttons->addButton(chinese ? QStringLiteral("刷新") : QStringLiteral("Refresh"),
                                             QDialogButtonBox::ActionRole);
    refreshButton->setObjectName(QStringLiteral("portRefreshButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    // The signal is emitted for the button alone; the first fill and direct calls of refresh()
    // stay silent.
    connect(refreshButton, &QPushButton::clicked, this, [this] {
        refresh();
        Q_EMIT refreshed();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_hint);
    layout->addWidget(buttons);
    resize(720, 300);
    // This comes last because refresh() writes into the table and the hint set up above.
    refresh();
}

void PortDialog::refresh()
{
    const QList<SerialPortEntry> ports = listSerialPorts();
    // A shorter list drops the surplus rows here, while rows that stay get new items below; the
    // table owns its items and deletes the ones replaced.
    m_table->setRowCount(int(ports.size()));
    bool anyDenied = false;
    for (int i = 0; i < ports.size(); ++i) {
        const SerialPortEntry& p = ports.at(i);
        // One denied port is enough. With three ports and the second denied, rows 1 to 3 are
        // listed, row 2 reads "no (permission)" and the permission hint is added once.
        anyDenied = anyDenied || !p.accessible;
        const QString access = p.accessible ? (m_chinese ? QStringLiteral("是") : QStringLiteral("yes"))
                                            : (m_chinese ? QStringLiteral("否（无权限）") : QStringLiteral("no (permission)"));
        const QStringList cells{QString::number(i + 1), p.path, p.description, p.manufacturer, access};
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(i, c, new QTableWidgetItem(cells.at(c)));
    }
    m_table->resizeColumnsToContents();
    QString hint = m_chinese ? QStringLiteral("序号即串口下拉框中的位置；也可以在下拉框中直接输入设备路径（例如 /dev/pts/3）。")
                             : QStringLiteral("The item number is the position in the port box; a device path "
                                              "(e.g. /dev/pts/3) may also be typed into the box.");
    // An empty list leaves anyDenied false, so this sentence and the permission hint do not appear
    // together.
    if (ports.isEmpty())
        hint.prepend(m_chinese ? QStringLiteral("没有找到串口。") : QStringLiteral("No serial port found. "));
    if (anyDenied)
        hint += u'\n' + serialPermissionHint(m_chinese);
    m_hint->setText(hint);
}

} // namespace bms
