/*
 * Shows running times and energy counters in three groups, driven by kRecordTable. The constructor
 * builds the controls for a table row and enters its read and clear replies in m_slots, which
 * leads an incoming identifier back to the row. read() and clear() mark the row's value as waiting
 * and send a request; onReply() later fills in the number or confirms the clearing. Clearing
 * demands the window's confirmation code first.
 */
#include "datarecordpage.h"
#include "namedwidgets.h"

#include "bmsdebugwindow.h"
#include "codec.h"
#include "confirmation.h"
#include "valuelabel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace bms {

using K = RecordRow::Kind;

// The position in this table is the row index that read(), clear() and m_slots work with, and it
// sets the order on screen within a group. Groups count from 1. A clearId of 0 marks a counter
// that cannot be cleared; its clear button, hint and code names are then left empty.
const std::array<RecordRow, kRecordRows> kRecordTable = {{
    {1, "本次运行时间标题", "本次运行时间（秒）", "This time running sec", "本次运行时间值标签",
     "读本次运行时间按钮", "", "", "", 0x09A00022, 0, K::Seconds},
    {1, "BMS累计运行时间标题", "BMS累计运行时间（秒）", "Cumulative running sec", "BMS累计运行时间值标签",
     "读BMS累计运行时间按钮", "", "", "", 0x09A00024, 0, K::Seconds},
    {1, "运行时间小计1标题", "运行时间小计1（秒）", "Subtotal 1 running sec", "运行时间小计1值标签",
     "读运行时间小计1按钮", "清时间小计1按钮", "运行时间小计1提示标签", "运行时间小计1确认码输入框",
     0x09A00026, 0x09A00028, K::Seconds},
    {1, "运行时间小计2标题", "运行时间小计2（秒）", "Subtotal 2 running sec", "运行时间小计2值标签",
     "读运行时间小计2按钮", "清时间小计2按钮", "运行时间小计2提示标签", "运行时间小计2确认码输入框",
     0x09A0002A, 0x09A0002C, K::Seconds},
    {2, "总累计充电电量标题", "总累计充电电量（kWh）", "Cumulative charge kWh", "总累计充电电量值标签",
     "读总累计充电电量按钮", "", "", "", 0x09A0002E, 0, K::Energy},
    {2, "充电电量小计1标题", "充电电量小计1（kWh）", "Subtotal 1 charge kWh", "充电电量小计1值标签",
     "读充电电量小计1按钮", "清充电电量小计1按钮", "充电电量小计1提示标签", "充电电量小计1确认码输入框",
     0x09A00030, 0x09A00032, K::Energy},
    {2, "充电电量小计2标题", "充电电量小计2（kWh）", "Subtotal 2 charge kWh", "充电电量小计2值标签",
     "读充电电量小计2按钮", "清充电电量小计2按钮", "充电电量小计2提示标签", "充电电量小计2确认码输入框",
     0x09A00034, 0x09A00036, K::Energy},
    {3, "总累计放电电量标题", "总累计放电电量（kWh）", "Cumulative discharge kWh", "总累计放电电量值标签",
     "读总累计放电电量按钮", "", "", "", 0x09A00038, 0, K::Energy},
    {3, "放电电量小计1标题", "放电电量小计1（kWh）", "Subtotal 1 discharge kWh", "放电电量小计1值标签",
     "读放电电量小计1按钮", "清放电电量小计1按钮", "放电电量小计1提示标签", "放电电量小计1确认码输入框",
     0x09A0003A, 0x09A0003C, K::Energy},
    {3, "放电电量小计2标题", "放电电量小计2（kWh）", "Subtotal 2 discharge kWh", "放电电量小计2值标签",
     "读放电电量小计2按钮", "清放电电量小计2按钮", "放电电量小计2提示标签", "放电电量小计2确认码输入框",
     0x09A0003E, 0x09A00040, K::Energy},
}};

namespace {
const QString kFiller = QStringLiteral("FFFFFFFF");
// Padded to eight digits, since 0x09A00022 would otherwise lose its leading zero and come out as
// "9A00022".
QString idText(quint32 id) { return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper(); }
// Looks at the low byte alone, so it serves both readId + 1 here and the received identifier,
// whose upper digits differ. Tail 23 gives slot 0 and tail 41 gives (0x41 - 0x23) / 2 = 15. An
// even tail would share a slot with the odd one below it, and a tail under 23 wraps around to a
// huge number that onReply() turns away.
int slotOf(quint32 replyId) { return int(((replyId & 0xFF) - 0x23) / 2); }
} // namespace

QString DataRecordPage::clearHint(const QString& code, UiLanguage language) { return confirmationHint(code, language); }

DataRecordPage::DataRecordPage(BmsDebugWindow& window, QWidget* parent) : QWidget(parent), m_window(window)
{
    setObjectName(QStringLiteral("数据记录页"));
    auto* layout = new QHBoxLayout(this);
    std::array<QGridLayout*, 3> grids{};
    std::array<int, 3> nextRow{};
    for (int g = 0; g < 3; ++g) {
        auto* box = new QGroupBox(QStringLiteral("%1#").arg(g + 1), this);
        box->setObjectName(QStringLiteral("数据记录%1分组框").arg(g + 1));
        grids[size_t(g)] = new QGridLayout(box);
        layout->addWidget(box);
    }
    layout->addStretch(1);

    for (int i = 0; i < kRecordRows; ++i) {
        const RecordRow& r = kRecordTable[size_t(i)];
        QGridLayout* grid = grids[size_t(r.group - 1)];
        // A reference, so that the group's row count carries over to its next record. A record
        // takes two grid rows, or three when it has a code field and a hint.
        int& row = nextRow[size_t(r.group - 1)];
        Controls& c = m_rows[size_t(i)];

        auto* title = new QLabel(QString::fromUtf8(r.chinese), grid->parentWidget());
        title->setObjectName(QString::fromUtf8(r.titleName));
        c.value = new ValueLabel(QString::fromUtf8(r.valueName), grid->parentWidget());
        c.value->setMinimumWidth(120);
        auto* readButton = new QPushButton(QStringLiteral("读取"), grid->parentWidget());
        readButton->setObjectName(QString::fromUtf8(r.readButton));
        setActionClass(readButton, ActionClass::Read);
        grid->addWidget(title, row, 0, 1, 3);
        ++row;
        grid->addWidget(c.value, row, 0);
        grid->addWidget(readButton, row, 1);
        connect(readButton, &QPushButton::clicked, this, [this, i] { read(i); });
        if (r.clearId) {
            auto* clearButton = new QPushButton(QStringLiteral("清零"), grid->parentWidget());
            clearButton->setObjectName(QString::fromUtf8(r.clearButton));
            setActionClass(clearButton, ActionClass::Setting);   // clears the record on the BMS
            grid->addWidget(clearButton, row, 2);
            ++row;
            c.code = new QLineEdit(grid->parentWidget());
            c.code->setObjectName(QString::fromUtf8(r.codeEditName));
            setSentBy(c.code, clearButton->objectName());
            c.code->setMaximumWidth(80);
            c.hint = new QLabel(grid->parentWidget());
            c.hint->setObjectName(QString::fromUtf8(r.hintName));
            c.hint->setWordWrap(true);
            grid->addWidget(c.code, row, 0);
            grid->addWidget(c.hint, row, 1, 1, 2);
            connect(clearButton, &QPushButton::clicked, this, [this, i] { clear(i); });
            // A reply's identifier ends one above its request's: clearing with 28 is answered by
            // 29, which is slot 3. The flag true marks it as an acknowledgement without a value.
            m_slots[size_t(slotOf(r.clearId + 1))] = {i, true};
        }
        ++row;
        m_slots[size_t(slotOf(r.readId + 1))] = {i, false};
    }
    // rowCount() is the first row past the content, so the stretch falls on an empty row and
    // pushes the records to the top.
    for (QGridLayout* g : grids)
        g->setRowStretch(g->rowCount(), 1);

    // Registered last, when the slots are filled. The handler captures this page, so the page must
    // exist for as long as the decoder may call it.
    window.decoder().addHandler(bmsrow::Records, [this](const CanMessage& m) { onReply(m); });
}

void DataRecordPage::read(int row)
{
    const RecordRow& r = kRecordTable[size_t(row)];
    m_rows[size_t(row)].value->setWait();
    m_window.sendRequest(idText(r.readId), kFiller, kFiller);
}

void DataRecordPage::clear(int row)
{
    const RecordRow& r = kRecordTable[size_t(row)];
    Controls& c = m_rows[size_t(row)];
    // Rows that cannot be cleared have neither an identifier nor a code field, which the lines
    // below rely on.
    if (!r.clearId || !c.code)
        return;
    // The text has to match exactly, blanks included. On a mismatch nothing is sent, and the entry
    // and the shown value stay as they are.
    if (c.code->text() != m_window.confirmationCode()) {
        m_window.context().raiseError();
        m_window.context().logReceived(tr2(m_window.language(), QStringLiteral("Please enter the correct confirmation code"),
                                                                QStringLiteral("请输入正确的确认码")));
        return;
    }
    // Emptied after use, so that another clearing needs the code typed again.
    c.code->clear();
    c.value->setWait();
    m_window.sendRequest(idText(r.clearId), kFiller, kFiller);
}

void DataRecordPage::onReply(const CanMessage& msg)
{
    // The dispatch row guarantees "09A100" + an odd tail 23..41.
    const int slot = slotOf(quint32(hexToUint(msg.canId)));
    // Slots no table row has claimed keep a negative row and are dropped here along with tails out
    // of range.
    if (slot < 0 || slot >= int(m_slots.size()) || m_slots[size_t(slot)].row < 0)
        return;
    const Slot s = m_slots[size_t(slot)];
    ValueLabel* label = m_rows[size_t(s.row)].value;
    // A clear reply carries no counter: AA marks the label as done, anything else leaves it
    // waiting. The new value appears after the next read.
    if (s.ack) {
        if (wordField(msg.word1, 1, 2) == 0xAA)
            label->setDone();
        return;
    }
    // Seconds are a plain integer in word 1: "00000E10" shows 3600. Energy has whole kWh in word 1
    // and a float in thousandths of a kWh in word 2: "0000007B" and "43E40000" are 123 and 456.0,
    // shown as 123.456. The sum is made in double because a float would lose the decimals of large
    // counters.
    if (kRecordTable[size_t(s.row)].kind == K::Seconds)
        label->setValue(QString::number(hexToUint(msg.word1)));
    else
        label->setValue(formatMeasured(double(hexToUint(msg.word1)) + double(hexToFloat(msg.word2)) / 1000.0, 3));
}

void DataRecordPage::languageApplied(UiLanguage language)
{
    const QString hint = clearHint(m_window.confirmationCode(), language);
    // Rows without a clear button have no hint label, hence the null check.
    for (Controls& c : m_rows)
        if (c.hint)
            c.hint->setText(hint);
}

} // namespace bms
