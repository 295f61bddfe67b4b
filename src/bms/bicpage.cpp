#include "bicpage.h"

#include "bmsdebugwindow.h"
#include "checkedinput.h"
#include "codec.h"
#include "namedwidgets.h"
#include "parametertables.h"
#include "registercommand.h"
#include "valuelabel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace bms {

namespace {

// Grid items: OP and ITEM of the mask requests, and the names of the grid's controls.
struct GridNames {
    // Start of the object names in a grid. buildGrid() appends the channel number and a suffix, so
    // voltage channel 3 gets "电压通道3状态框".
    const char* prefix;   // "电压通道" / "温感通道"
    // Goes between the operation byte and a closing FF in word 1: a voltage read is "00" + "0200"
    // + "FF" = "000200FF". onBicAnswer() compares against the same digits, so the two must change
    // together.
    const char* item;     // "0200" / "0100"
    const char* read;
    const char* save;
};
constexpr GridNames kVoltageNames{"电压通道", "0200", "读取BIC电压通道屏蔽设置按钮", "保存BIC电压通道屏蔽设置按钮"};
constexpr GridNames kTemperatureNames{"温感通道", "0100", "读取BIC温感通道屏蔽设置按钮", "保存BIC温感通道屏蔽设置按钮"};

} // namespace

BicPage::BicPage(BmsDebugWindow& window) : QWidget(nullptr), m_window(window)
{
    setObjectName(QStringLiteral("BIC页"));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = named(new QTabWidget(this), QStringLiteral("BIC分项设置选择夹"));
    tabs->addTab(buildAllBic(), QStringLiteral("所有BIC"));
    tabs->addTab(buildEachBic(), QStringLiteral("每个BIC"));
    layout->addWidget(tabs);

    // The handlers use tables that buildAllBic() and buildEachBic() create, so they are registered
    // after both tabs are built.
    BmsReplyDecoder& d = window.decoder();
    d.addHandler(bmsrow::BicSettings, [this](const CanMessage& m) {
        onCountAnswer(m);
        m_thermistor->handle(m);
    });
    d.addHandler(bmsrow::BicAddress, [this](const CanMessage& m) { onBicAnswer(m); });
}

QWidget* BicPage::buildAllBic()
{
    auto* page = named(new QWidget, QStringLiteral("所有BIC页"));
    auto* l = new QVBoxLayout(page);
    QGroupBox* connection = namedGroup("BIC连接设定分组框", "BIC连接设定", page);
    auto* cg = new QGridLayout(connection);
    m_connection = new ParameterTable(m_window.context(), bicConnectionRows(), this);
    m_connection->build(connection, cg);
    cg->setColumnStretch(7, 1);
    // A callback, because countRequest() reads the protocol flag when it runs; a change of the
    // "旧版本" box then needs no rebuilding of the table.
    m_connection->setCustomRequest([this](int, bool write, double value, const QString&) {
        return countRequest(write, value);
    });
    // The installed count's read answers are the window's BIC count handling; it writes here too.
    m_window.setBicSettingsCountLabel(m_connection->row(0).display);
    // The form's own captions; the Chinese table writes them without the units.
    m_connection->row(0).caption->setText(QStringLiteral("安装BIC数量（个）"));
    m_connection->row(1).caption->setText(QStringLiteral("BIC检测周期（次）"));
    l->addWidget(connection);

    QGroupBox* thermistor = namedGroup("热敏电阻类型设定分组框", "热敏电阻类型设定", page);
    auto* tg = new QGridLayout(thermistor);
    m_thermistor = new ParameterTable(m_window.context(), thermistorRows(), this);
    m_thermistor->build(thermistor, tg);
    tg->setColumnStretch(7, 1);
    l->addWidget(thermistor);
    l->addStretch(1);
    return page;
}

QWidget* BicPage::buildEachBic()
{
    auto* page = named(new QWidget, QStringLiteral("每个BIC页"));
    auto* l = new QVBoxLayout(page);
    // opens the BIC calibration window
    m_calibration = action(named(new QPushButton(QStringLiteral("BIC校准"), page), QStringLiteral("BIC校准按钮")), ActionClass::Read);
    l->addWidget(m_calibration, 0, Qt::AlignLeft);

    QGroupBox* channels = namedGroup("BIC传感器通道设置分组框", "传感器通道", page);
    auto* chl = new QVBoxLayout(channels);
    auto* addressRow = new QHBoxLayout;
    m_specified = named(new QCheckBox(QStringLiteral("指定BIC地址"), channels), QStringLiteral("指定BIC地址选择框"));
    m_specifiedLabel = named(new QLabel(QStringLiteral("地址："), channels), QStringLiteral("指定BIC地址标题标签"));
    m_specifiedEdit = named(new QLineEdit(channels), QStringLiteral("指定BIC地址设定编辑框"));
    m_specifiedEdit->setMaximumWidth(90);
    addressRow->addWidget(m_specified);
    addressRow->addWidget(m_specifiedLabel);
    addressRow->addWidget(m_specifiedEdit);
    addressRow->addStretch(1);
    chl->addLayout(addressRow);
    m_specifiedLabel->setVisible(false);
    m_specifiedEdit->setVisible(false);
    connect(m_specified, &QCheckBox::clicked, this, [this](bool on) {
        m_specifiedLabel->setVisible(on);
        m_specifiedEdit->setVisible(on);
    });

    auto* methods = named(new QTabWidget(channels), QStringLiteral("BIC传感器通道设置方法选择夹"));
    auto* method1 = named(new QWidget, QStringLiteral("方法1页"));
    auto* m1 = new QGridLayout(method1);
    m_counts = new ParameterTable(m_window.context(), bicChannelCountRows(), this);
    m_counts->build(method1, m1);
    m_counts->setTargetId([this] { return bicRequestId(); });
    m1->setRowStretch(m_counts->size(), 1);
    m1->setColumnStretch(7, 1);
    methods->addTab(method1, QStringLiteral("方法1"));
    auto* method2 = named(new QWidget, QStringLiteral("方法2页"));
    auto* m2 = new QVBoxLayout(method2);
    m2->addWidget(buildGrid(m_voltage, true, method2));
    m2->addWidget(buildGrid(m_temperature, false, method2));
    m2->addStretch(1);
    methods->addTab(method2, QStringLiteral("方法2"));
    chl->addWidget(methods);
    l->addWidget(channels);

    QGroupBox* address = namedGroup("BIC地址设定分组框", "地址", page);
    auto* ag = new QGridLayout(address);
    m_address = new ParameterTable(m_window.context(), bicAddressRows(), this);
    m_address->build(address, ag);
    ag->setColumnStretch(7, 1);
    l->addWidget(address);
    l->addStretch(1);
    return page;
}

QWidget* BicPage::buildGrid(Grid& grid, bool voltage, QWidget* parent)
{
    const GridNames& n = voltage ? kVoltageNames : kTemperatureNames;
    const QString prefix = QString::fromUtf8(n.prefix);
    grid.channels = voltage ? kVoltageChannels : kTemperatureChannels;
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->addWidget(named(new QLabel(QStringLiteral("<"), box), prefix + QStringLiteral("标记标签")));
    auto* g = new QGridLayout;
    v->addLayout(g);
    for (int c = 1; c <= grid.channels; ++c) {
        const int column = c;   // channel number above its two boxes
        g->addWidget(new QLabel(QString::number(c), box), 1, column, Qt::AlignCenter);
        grid.status[size_t(c - 1)] = named(new QCheckBox(box), prefix + QString::number(c) + QStringLiteral("状态框"));
        grid.status[size_t(c - 1)]->setEnabled(false);   // shows what was read back
        grid.write[size_t(c - 1)] = named(new QCheckBox(box), prefix + QString::number(c) + QStringLiteral("设定选择框"));
        grid.write[size_t(c - 1)]->setChecked(true);
        g->addWidget(grid.status[size_t(c - 1)], 2, column, Qt::AlignCenter);
        g->addWidget(grid.write[size_t(c - 1)], 3, column, Qt::AlignCenter);
    }
    // All only ticks the boxes; Save writes the ticked channels
    auto* all = action(named(new QPushButton(QStringLiteral("All"), box), prefix + QStringLiteral("All按钮")), ActionClass::Read);
    auto* read = action(named(new QPushButton(QStringLiteral("读取"), box), QString::fromUtf8(n.read)), ActionClass::Read);
    auto* save = action(named(new QPushButton(QStringLiteral("保存"), box), QString::fromUtf8(n.save)), ActionClass::Setting);
    for (int c = 0; c < grid.channels; ++c)
        setSentBy(grid.write[size_t(c)], save->objectName());
    grid.hint = named(new QLabel(QStringLiteral("*"), box), prefix + QStringLiteral("提示标签"));
    grid.hint->setMinimumWidth(60);
    const int after = grid.channels + 1;
    g->addWidget(all, 3, after);
    g->addWidget(read, 2, after + 1);
    g->addWidget(save, 3, after + 1);
    g->addWidget(grid.hint, 2, after + 2, 2, 1);
    g->setColumnStretch(after + 3, 1);
    connect(all, &QPushButton::clicked, this, [this, voltage] { checkAll(voltage); });
    connect(read, &QPushButton::clicked, this, [this, voltage] { readMask(voltage); });
    connect(save, &QPushButton::clicked, this, [this, voltage] { saveMask(voltage); });
    return box;
}

std::optional<quint32> BicPage::bicRequestId() const
{
    if (!m_specified->isChecked())
        return kAllBics;
    // 254 and above are no BIC's address (256 went to the unaddressed identifier, 268 to BIC 12).
    const Checked<qint64> address = checkedUnsigned(m_specifiedEdit->text(), 1, 253);
    // An invalid address gives no identifier at all. Falling back to kAllBics would send a request
    // meant for one BIC to every BIC.
    if (!address)
        return std::nullopt;
    // The address lands in the low byte of the identifier: 12 gives 0x09A02400 + 0x0C =
    // 0x09A0240C.
    return kAllBics + quint32(address.value);
}

std::optional<CanMessage> BicPage::countRequest(bool write, double value) const
{
    // The cast drops any fraction. Both write forms carry the count as the first byte of a word:
    // 16 gives "10", so the old form's word 1 is "10FFFFFF" and the register form's word 2 is
    // "10000000".
    const QString hh = toHex2(qint32(value));
    if (m_window.state().legacyProtocol) {
        if (write)
            return CanMessage{QStringLiteral("09A00102"), hh + QStringLiteral("FFFFFF"), QStringLiteral("FFFFFFFF")};
        return CanMessage{QStringLiteral("09A00100"), QStringLiteral("FFFFFFFF"), QStringLiteral("FFFFFFFF")};
    }
    if (write)
        return CanMessage{QStringLiteral("09A0000F"), buildRegisterCommand(true, 1, 6, 1), hh + QStringLiteral("000000")};
    // The two read forms equal those of BmsDebugWindow::bicCountRequest(), which the poll sends;
    // change them together.
    return CanMessage{QStringLiteral("09A0000F"), buildRegisterCommand(false, 1, 6, 1), QStringLiteral("00000000")};
}

// With channels 1 and 3 unchecked, bits 0 and 2 are set and the mask is 0x0005. All 15 unchecked
// give 0x7FFF, so the top bit stays 0.
quint16 BicPage::voltageMask() const
{
    quint16 mask = 0;
    for (int c = 0; c < kVoltageChannels; ++c)
        if (!m_voltage.write[size_t(c)]->isChecked())
            mask |= quint16(1u << c);
    return mask;
}

// Same rule in one byte: channel 7 alone unchecked gives 0x40, and all seven give 0x7F.
quint8 BicPage::temperatureMask() const
{
    quint8 mask = 0;
    for (int c = 0; c < kTemperatureChannels; ++c)
        if (!m_temperature.write[size_t(c)]->isChecked())
            mask |= quint8(1u << c);
    return mask;
}

// Changes the write boxes only. Nothing is sent until saveMask(), and the status boxes keep what
// was last read.
void BicPage::checkAll(bool voltage)
{
    Grid& g = voltage ? m_voltage : m_temperature;
    for (int c = 0; c < g.channels; ++c)
        g.write[size_t(c)]->setChecked(true);
}

void BicPage::readMask(bool voltage)
{
    // The identifier is settled before the hint changes, so a bad address raises the error and
    // leaves the last hint standing.
    const std::optional<quint32> id = bicRequestId();
    if (!id) {
        m_window.context().raiseError();
        return;
    }
    Grid& g = voltage ? m_voltage : m_temperature;
    // "Wait" stays until onBicAnswer() sees a matching answer and writes "Done".
    g.hint->setText(QStringLiteral("Wait"));
    const GridNames& n = voltage ? kVoltageNames : kTemperatureNames;
    m_window.sendRequest(wordText(*id),
                         QStringLiteral("00") + QString::fromLatin1(n.item) + QStringLiteral("FF"), QStringLiteral("FFFFFFFF"));
}

void BicPage::saveMask(bool voltage)
{
    const std::optional<quint32> id = bicRequestId();
    if (!id) {
        m_window.context().raiseError();
        return;
    }
    Grid& g = voltage ? m_voltage : m_temperature;
    g.hint->setText(QStringLiteral("Wait"));
    const GridNames& n = voltage ? kVoltageNames : kTemperatureNames;
    // The mask is filled up with F to eight digits. Voltage channels 1 and 3 unchecked give
    // "0005FFFF"; temperature channel 2 unchecked gives "02FFFFFF". onBicAnswer() reads a mask
    // back from the same leading digits.
    const QString word2 = voltage ? toHex4(voltageMask()) + QStringLiteral("FFFF") : toHex2(temperatureMask()) + QStringLiteral("FFFFFF");
    m_window.sendRequest(wordText(*id),
                         QStringLiteral("01") + QString::fromLatin1(n.item) + QStringLiteral("FF"), word2);
}

void BicPage::showMask(Grid& grid, quint32 bits)
{
    // Every status box checked first, then the masked channels unchecked.
    for (int c = 0; c < grid.channels; ++c)
        grid.status[size_t(c)]->setChecked(true);
    // Bit c stands for channel c + 1, as in voltageMask(): 0x0005 unchecks channels 1 and 3. The
    // loop before this one is what removes the marks of an earlier answer.
    for (int c = 0; c < grid.channels; ++c)
        if ((bits >> c) & 1)
            grid.status[size_t(c)]->setChecked(false);
}

void BicPage::onCountAnswer(const CanMessage& msg)
{
    // The old form's save answer; the register form's comes on the window's count row.
    if (msg.canId != u"09A10103")
        return;
    // The first byte of word 1 decides, in either letter case. Anything but AA, an empty word
    // included, takes the second branch.
    if (msg.word1.left(2).toUpper() == u"AA")
        m_connection->show(0, RowEffect{0, true, {}});
    else
        m_connection->show(0, RowEffect{0, false, {}, true});
}

void BicPage::onBicAnswer(const CanMessage& msg)
{
    // The tables see every message first, because the filter below lets through mask answers
    // alone.
    m_counts->handle(msg);
    m_address->handle(msg);
    const QString& w1 = msg.word1;
    // The last two identifier digits are not compared, so an answer from any address updates the
    // grids. The fourth byte of word 1, sent as FF in the request, must have come back as AA.
    if (msg.canId.size() != 8 || !msg.canId.startsWith(u"09A125") || w1.size() != 8 || w1.mid(6, 2).toUpper() != u"AA")
        return;
    // Operation and item together tell the four answers apart: "000200" answers a voltage read,
    // "010200" a voltage save. A save answer sets the hint only; the status boxes change on a
    // read, so checking a save takes another read.
    const QString opItem = w1.left(6).toUpper();
    if (opItem == u"000100" || opItem == u"010100") {
        m_temperature.hint->setText(QStringLiteral("Done"));
        if (opItem == u"000100")
            showMask(m_temperature, quint32(wordField(msg.word2, 1, 2)) & 0x7F);
    } else if (opItem == u"000200" || opItem == u"010200") {
        m_voltage.hint->setText(QStringLiteral("Done"));
        if (opItem == u"000200")
            showMask(m_voltage, quint32(wordField(msg.word2, 1, 4)) & 0x7FFF);
    }
}

// No null checks are needed, since the constructor has created all four tables by the time a
// language can be applied.
void BicPage::languageApplied(UiLanguage language)
{
    for (ParameterTable* t : {m_connection, m_thermistor, m_counts, m_address})
        t->applyLanguage(language);
}

} // namespace bms
