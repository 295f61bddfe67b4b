/*
 * Builds the connection controls and keeps them in step with the link. Settings flow from the
 * connection file and the system settings into the controls in loadFromFile, from the controls to
 * the link in pushControlsToLink, and back to storage once the link reports that it has started.
 * The link's signals drive the lamps, the button and which controls may be edited, while
 * refreshTick repaints the activity lamps and the receive count. Saved choices that do not fit the
 * present lists are remembered apart, so that a save does not lose them. loadFromFile has to run
 * before the controls follow the link.
 */
#include "connectionpanel.h"

#include "appcontext.h"
#include "captions.h"
#include "link.h"
#include "panelwidgets.h"
#include "portdialog.h"
#include "secretstore.h"
#include "serialports.h"
#include "valuelabel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace bms {

namespace {

const Caption kGroupCaption = {"connectionGroup", "连接设置", "Setup connection"};

// The first text of each row repeats the name given to the widget in the constructor, so a rename
// has to be made in both places. The group's own title is set separately in applyLanguage.
const Caption kConnectionCaptions[] = {
    {"portIdButton", "串口号", "Port ID"},
    {"deviceLabel", "设备编号", "Dev.ID"},
    {"serialRadio", "串口/485/CAN", "COM/485/CAN"},
    {"networkRadio", "网络/IP", "Network/IP"},
    {"clearTxButton", "清零", "Zero"},
    {"clearRxButton", "清零", "Zero"},
    {"hostLabel", "网络地址", "Network address"},
    {"portLabel", "端口", "Port"},
    {"passwordLabel", "密码", "Password"},
};

// The direct CAN adapter's rows (beside the two transports of the connection file).
const Caption kCanCaptions[] = {
    {"canRadio", "CAN 适配器", "CAN adapter"},
    {"canInterfaceLabel", "接口", "Interface"},
    {"canBitrateLabel", "波特率", "Bitrate"},
    {"canRefreshButton", "刷新", "Refresh"},
};

} // namespace

// Lays out a grid of four columns, with `row` running down it, and leaves the controls at defaults
// until loadFromFile fills them. The counters belong to this panel, but the context is given a
// pointer to them, which the destructor takes back.
ConnectionPanel::ConnectionPanel(AppContext& context, SecretStore& secrets, QWidget* parent)
    : QGroupBox(QStringLiteral("连接设置"), parent), m_context(context), m_secrets(secrets),
      m_language(context.language()), m_counters(context.link())
{
    context.setShownCounts(&m_counters);
    setObjectName(QStringLiteral("connectionGroup"));
    auto* grid = new QGridLayout(this);
    m_grid = grid;
    int row = 0;

    m_serialRadio = new QRadioButton(QStringLiteral("串口/485/CAN"), this);
    m_serialRadio->setObjectName(QStringLiteral("serialRadio"));
    m_networkRadio = new QRadioButton(QStringLiteral("网络/IP"), this);
    m_networkRadio->setObjectName(QStringLiteral("networkRadio"));
    auto* transport = new QButtonGroup(this);
    transport->addButton(m_serialRadio);
    transport->addButton(m_networkRadio);
    // Together with the network handler below, this remembers the last of the two transports that
    // the connection file can hold. Choosing the CAN adapter only switches one of them off, which
    // both handlers ignore, so the memory survives for currentSettings.
    connect(m_serialRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_fileSerialTransport = true;
    });
    connect(m_networkRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_fileSerialTransport = false;
    });
    // Made here rather than in buildCanRows because it has to join the same exclusive group as the
    // other two transports; buildCanRows only places it in the grid.
    m_canRadio = new QRadioButton(QStringLiteral("CAN 适配器"), this);
    m_canRadio->setObjectName(QStringLiteral("canRadio"));
    transport->addButton(m_canRadio);
    // Checked after the handlers are connected, so that m_fileSerialTransport is set to true along
    // with it.
    m_serialRadio->setChecked(true);

    m_serialLamp = new Lamp(QStringLiteral("serialLamp"), QString(), this);
    m_networkLamp = new Lamp(QStringLiteral("networkLamp"), QString(), this);
    for (Lamp* l : {m_serialLamp, m_networkLamp}) {
        l->setFixedSize(18, 18);
        l->setColor(colors::black);
    }

    // Serial row.
    grid->addWidget(m_serialRadio, row, 0);
    grid->addWidget(m_serialLamp, row, 3, Qt::AlignCenter);
    ++row;
    m_portIdButton = new QPushButton(QStringLiteral("串口号"), this);
    m_portIdButton->setObjectName(QStringLiteral("portIdButton"));
    m_serialPortCombo = new QComboBox(this);
    m_serialPortCombo->setObjectName(QStringLiteral("serialPortCombo"));
    m_serialPortCombo->setEditable(true);
    // Typed text does not become a list entry. refreshSerialPorts and selectedSerialPort rely on
    // this when they tell a typed device from a listed one by comparing the text with the current
    // item.
    m_serialPortCombo->setInsertPolicy(QComboBox::NoInsert);
    m_serialPortCombo->setMinimumContentsLength(12);
    grid->addWidget(m_portIdButton, row, 0);
    grid->addWidget(m_serialPortCombo, row, 1, 1, 3);
    ++row;
    m_baud9600 = new QRadioButton(QStringLiteral("9600"), this);
    m_baud9600->setObjectName(QStringLiteral("baud9600Radio"));
    m_baud115200 = new QRadioButton(QStringLiteral("115200"), this);
    m_baud115200->setObjectName(QStringLiteral("baud115200Radio"));
    // A group of its own keeps the baud choice independent of the transport choice; radio buttons
    // in one group would switch each other off.
    auto* baud = new QButtonGroup(this);
    baud->addButton(m_baud9600);
    baud->addButton(m_baud115200);
    m_baud115200->setChecked(true);
    grid->addWidget(m_baud9600, row, 1);
    grid->addWidget(m_baud115200, row, 2, 1, 2);
    ++row;

    // Network rows.
    grid->addWidget(m_networkRadio, row, 0);
    m_networkModeCombo = new QComboBox(this);
    m_networkModeCombo->setObjectName(QStringLiteral("networkModeCombo"));
    m_networkModeCombo->addItems({QStringLiteral("Remote network"), QStringLiteral("Direct network")});
    grid->addWidget(m_networkModeCombo, row, 1, 1, 2);
    grid->addWidget(m_networkLamp, row, 3, Qt::AlignCenter);
    ++row;
    m_hostEdit = makeEdit("hostEdit", this);
    grid->addWidget(makeLabel("hostLabel", QStringLiteral("网络地址"), this), row, 0);
    grid->addWidget(m_hostEdit, row, 1, 1, 3);
    ++row;
    m_portEdit = makeEdit("portEdit", this);
    grid->addWidget(makeLabel("portLabel", QStringLiteral("端口"), this), row, 0);
    grid->addWidget(m_portEdit, row, 1, 1, 3);
    ++row;
    m_passwordEdit = makeEdit("passwordEdit", this);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    grid->addWidget(makeLabel("passwordLabel", QStringLiteral("密码"), this), row, 0);
    grid->addWidget(m_passwordEdit, row, 1, 1, 3);
    ++row;
    m_deviceEdit = makeEdit("deviceNumberEdit", this);
    grid->addWidget(makeLabel("deviceLabel", QStringLiteral("设备编号"), this), row, 0);
    grid->addWidget(m_deviceEdit, row, 1, 1, 3);
    ++row;

    // Takes `row` by reference and moves it three rows on, so the start button lands below the CAN
    // rows.
    buildCanRows(grid, row);

    m_startStop = new QPushButton(QStringLiteral("开始"), this);
    m_startStop->setObjectName(QStringLiteral("startStopButton"));
    m_startStop->setMinimumHeight(34);
    grid->addWidget(m_startStop, row, 0, 1, 4);
    ++row;

    // Activity lamps and counters.
    m_rxLamp = new Lamp(QStringLiteral("rxLamp"), QStringLiteral("RX"), this);
    m_txLamp = new Lamp(QStringLiteral("txLamp"), QStringLiteral("TX"), this);
    m_rxCountLabel = makeLabel("rxCountLabel", QStringLiteral("0"), this);
    m_txCountLabel = makeLabel("txCountLabel", QStringLiteral("0"), this);
    auto* clearRx = new QPushButton(QStringLiteral("清零"), this);
    clearRx->setObjectName(QStringLiteral("clearRxButton"));
    auto* clearTx = new QPushButton(QStringLiteral("清零"), this);
    clearTx->setObjectName(QStringLiteral("clearTxButton"));
    for (Lamp* l : {m_rxLamp, m_txLamp}) {
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(36);
    }
    m_rxLamp->setColor(colors::green);
    m_txLamp->setColor(colors::red);
    for (QLabel* l : {m_rxCountLabel, m_txCountLabel}) {
        l->setMinimumWidth(90);
        l->setFrameShape(QFrame::StyledPanel);
    }
    grid->addWidget(m_rxLamp, row, 0);
    grid->addWidget(m_rxCountLabel, row, 1, 1, 2);
    grid->addWidget(clearRx, row, 3);
    ++row;
    grid->addWidget(m_txLamp, row, 0);
    grid->addWidget(m_txCountLabel, row, 1, 1, 2);
    grid->addWidget(clearTx, row, 3);
    ++row;
    m_errorLamp = makeLabel("errorLamp", QString(), this);
    m_errorLamp->setAlignment(Qt::AlignCenter);
    m_errorLamp->setMinimumHeight(24);
    grid->addWidget(m_errorLamp, row, 0, 1, 4);
    ++row;
    // The first free row, where addFooter carries on.
    m_nextRow = row;
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    // The list is filled before the saved settings arrive, because applySettings checks the saved
    // index against the number of entries.
    refreshSerialPorts();
    connect(m_startStop, &QPushButton::clicked, this, &ConnectionPanel::onStartStop);
    connect(m_portIdButton, &QPushButton::clicked, this, &ConnectionPanel::showPortDialog);
    // The shown count has to be reset with the counter. Otherwise, with 5 shown, a clear followed
    // by 5 new counts before the next refresh would look unchanged to refreshTick, and the label
    // would stay at 0.
    connect(clearRx, &QPushButton::clicked, this, [this] {
        m_counters.clearRx();
        m_shownRxCount = 0;
        m_rxCountLabel->setText(QStringLiteral("0"));
    });
    // No shown copy to reset here: the transmit label follows the counter's txCountChanged signal.
    connect(clearTx, &QPushButton::clicked, this, [this] {
        m_counters.clearTx();
        m_txCountLabel->setText(QStringLiteral("0"));
    });
}

// The counters die with the panel, so the context must not keep its pointer to them.
ConnectionPanel::~ConnectionPanel() { m_context.setShownCounts(nullptr); }

// Puts the widget across all four columns below everything placed so far. Each call takes the next
// row, so footers stack in the order they are added.
void ConnectionPanel::addFooter(QWidget* widget)
{
    m_grid->addWidget(widget, m_nextRow++, 0, 1, 4);
}

// Fills the controls from defaults, then the connection file, then the system settings, hands the
// result to the link, and only then connects the signals. Call it once: a second call would
// connect everything again and run each handler twice. Returns what the file held, which can
// differ from the controls when the CAN adapter is chosen.
ConnectionSettings ConnectionPanel::loadFromFile()
{
    const SystemSettings& sys = m_context.settings();
    // The edit boxes' texts before the file is applied; the file replaces all of them.
    m_hostEdit->setText(sys.defaultHost);
    m_portEdit->setText(QStringLiteral("8000"));
    m_passwordEdit->setText(sys.defaultPassword);
    m_deviceEdit->setText(QStringLiteral("100000000"));
    const LoadedSettings loaded = loadSettings(settingsFilePath(m_context.settingsDir()), m_secrets);
    applySettings(loaded.settings);
    // This always ends with the CAN radio checked, so that the adapter's rows are filled even when
    // another transport is in use. The next step switches back to the file's transport in that
    // case.
    selectCanAdapter({sys.canPlugin, sys.canInterface, sys.canBitrate});
    if (!sys.canTransport)
        (loaded.settings.serialTransport ? m_serialRadio : m_networkRadio)->setChecked(true);
    if (loaded.passwordUnreadable)
        setPasswordProblem(PasswordProblem::Unreadable);
    // The edits are not yet connected to the link, so the values just loaded have to be pushed by
    // hand.
    pushControlsToLink();
    setConnectionControlsEnabled(true);

    Link& link = m_context.link();
    connect(&link, &Link::stateChanged, this, &ConnectionPanel::onLinkStateChanged);
    connect(&link, &Link::replayingChanged, this, &ConnectionPanel::updateStartStop);
    connect(&link.transport(), &LinkTransport::serialOpenChanged, this,
            [this](bool open) { m_serialLamp->setColor(open ? colors::green : colors::black); });
    connect(&link.transport(), &LinkTransport::networkOpenChanged, this,
            [this](bool open) { m_networkLamp->setColor(open ? colors::green : colors::black); });
    connect(&link.transport(), &LinkTransport::canOpenChanged, this,
            [this](bool open) { m_canLamp->setColor(open ? colors::green : colors::black); });
    connect(&m_counters, &LinkCounters::txCountChanged, this,
            [this](quint64 n) { m_txCountLabel->setText(QString::number(n)); });
    // Typing in the box goes to the link, and the same text can come back from there. Equal text
    // is skipped because setText would move the cursor to the end and drop the undo history while
    // the user types.
    connect(&link, &Link::deviceNumberChanged, this, [this](const QString& text) {
        if (m_deviceEdit->text() != text)
            m_deviceEdit->setText(text);
    });
    connect(&link, &Link::deviceNumberRejected, this, [this] {
        m_context.showMessage(window(), m_context.tr2(QStringLiteral("Error message"), QStringLiteral("错误信息")),
                              m_context.tr2(QStringLiteral("Please enter the correct BMC number!"),
                                            QStringLiteral("请输入正确的BMC编号！")),
                              AppContext::MessageKind::Warning);
    });
    // Settings are stored when the link has started, not at each edit. The two slots write to
    // different places: the connection file, and the system settings for the CAN choice.
    connect(&link, &Link::started, this, &ConnectionPanel::saveCurrentSettings);
    connect(&link, &Link::started, this, &ConnectionPanel::saveCanChoice);
    // The device number and password are read by other windows and by the login at any time.
    connect(m_deviceEdit, &QLineEdit::textChanged, &link, &Link::setDeviceNumber);
    connect(m_passwordEdit, &QLineEdit::textChanged, &link.session(), &GatewaySession::setPassword);
    return loaded.settings;
}

// m_language is set first, since updateCanBitrateBox words its tool tip from it. updateStartStop
// asks the context for its text instead, so the context must already have the new language when
// this is called.
void ConnectionPanel::applyLanguage(UiLanguage language)
{
    m_language = language;
    setTitle(captionText(kGroupCaption, language));
    applyCaptions(this, kConnectionCaptions, language);
    applyCaptions(this, kCanCaptions, language);
    m_serialPortCombo->setToolTip(tr2(language, QStringLiteral("ttyUSB0, ttyACM0, ... or a device path such as /dev/pts/3"),
                                       QStringLiteral("ttyUSB0、ttyACM0 等，或设备路径，如 /dev/pts/3")));
    m_canInterfaceCombo->setToolTip(tr2(language,
                                         QStringLiteral("can0, vcan0, ... as `ip link` names them; the virtual bus also "
                                                        "takes tcp://127.0.0.1:PORT/can0"),
                                         QStringLiteral("can0、vcan0 等，即 `ip link` 列出的名称；虚拟总线也可写 "
                                                        "tcp://127.0.0.1:端口/can0")));
    updateCanBitrateBox();
    updateStartStop();
    showPasswordProblem(language);
}

// Lists the ports anew without losing what the user had. Text typed by hand is put back as it was,
// a chosen port is found again by name, and a saved index that had no entry so far is tried
// against the new list.
void ConnectionPanel::refreshSerialPorts()
{
    QString current = m_serialPortCombo->currentText();
    int index = m_serialPortCombo->currentIndex();
    // An editable box can keep its index while the text is edited, so the text counts as typed
    // when it differs from the item at that index.
    bool typed = !current.isEmpty() && (index < 0 || current != m_serialPortCombo->itemText(index));
    // A chosen port stays chosen by its name: a port that sorts earlier must not move the
    // selection onto another device.
    const QString chosenName = !typed && index >= 1 ? m_serialPortCombo->itemText(index) : QString();
    if (index < 0 && m_serialIndexWanted)
        index = *m_serialIndexWanted;
    m_serialPortCombo->clear();
    // Entry 0 is blank, so real ports begin at index 1. With two ports the box holds three
    // entries, and a saved index of 2 means the second port.
    m_serialPortCombo->addItem(QString());
    for (const SerialPortEntry& p : listSerialPorts())
        m_serialPortCombo->addItem(p.name);
    if (!chosenName.isEmpty()) {
        // For example, ttyUSB0 was chosen at index 1 and the new list reads blank, ttyACM0,
        // ttyUSB0: the search gives 2, where the old index would have selected ttyACM0.
        index = m_serialPortCombo->findText(chosenName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0) {
            // Gone: it stays in the box as typed text, so Start fails on it instead of opening
            // whatever port took its place.
            typed = true;
            current = chosenName;
        }
    }
    const bool fits = index >= 0 && index < m_serialPortCombo->count();
    m_serialPortCombo->setCurrentIndex(fits ? index : -1);
    // An index that does not fit is kept for a later refresh: a saved 3 with only two entries
    // leaves the box at -1 and waits here as 3. A port chosen by name leaves nothing waiting,
    // since its name is carried as text once it is gone.
    m_serialIndexWanted = fits || !chosenName.isEmpty() ? std::nullopt : std::optional<int>(index);
    // Done last, because setting the current index overwrites the edit text.
    if (typed)
        m_serialPortCombo->setEditText(current);
}

// ---- CAN adapter ----------------------------------------------------------------------------

void ConnectionPanel::buildCanRows(QGridLayout* grid, int& row)
{
    m_canLamp = new Lamp(QStringLiteral("canLamp"), QString(), this);
    m_canLamp->setFixedSize(18, 18);
    m_canLamp->setColor(colors::black);
    m_canPluginCombo = new QComboBox(this);
    m_canPluginCombo->setObjectName(QStringLiteral("canPluginCombo"));
    // Filled before the change handler is connected at the end, so filling does not set off an
    // interface listing for each start.
    m_canPluginCombo->addItems(canPlugins());
    grid->addWidget(m_canRadio, row, 0);
    grid->addWidget(m_canPluginCombo, row, 1, 1, 2);
    grid->addWidget(m_canLamp, row, 3, Qt::AlignCenter);
    ++row;
    m_canInterfaceCombo = new QComboBox(this);
    m_canInterfaceCombo->setObjectName(QStringLiteral("canInterfaceCombo"));
    m_canInterfaceCombo->setEditable(true);
    m_canInterfaceCombo->setInsertPolicy(QComboBox::NoInsert);
    m_canRefreshButton = new QPushButton(QStringLiteral("刷新"), this);
    m_canRefreshButton->setObjectName(QStringLiteral("canRefreshButton"));
    grid->addWidget(makeLabel("canInterfaceLabel", QStringLiteral("接口"), this), row, 0);
    grid->addWidget(m_canInterfaceCombo, row, 1, 1, 2);
    grid->addWidget(m_canRefreshButton, row, 3);
    ++row;
    m_canBitrateCombo = new QComboBox(this);
    m_canBitrateCombo->setObjectName(QStringLiteral("canBitrateCombo"));
    // The label is for reading, and the number travels as the item's data: 500000 shows as 500k
    // and 1000000 as 1M, while findData and canControls work with the plain rate.
    for (int rate : kCanBitrates)
        m_canBitrateCombo->addItem(rate >= 1000000 ? QStringLiteral("%1M").arg(rate / 1000000)
                                                   : QStringLiteral("%1k").arg(rate / 1000),
                                   rate);
    m_canBitrateCombo->setCurrentIndex(m_canBitrateCombo->findData(500000));
    grid->addWidget(makeLabel("canBitrateLabel", QStringLiteral("波特率"), this), row, 0);
    grid->addWidget(m_canBitrateCombo, row, 1, 1, 2);
    ++row;
    connect(m_canRefreshButton, &QPushButton::clicked, this, &ConnectionPanel::refreshCanInterfaces);
    connect(m_canPluginCombo, &QComboBox::currentTextChanged, this, [this] {
        refreshCanInterfaces();
        updateCanBitrateBox();
    });
}

// The box is open only when the plugin takes a bitrate and the link is stopped. Both can change on
// their own, so this runs after a plugin change and after a link state change, and again on a
// language change for the tool tip.
void ConnectionPanel::updateCanBitrateBox()
{
    const bool sets = canPluginSetsBitrate(m_canPluginCombo->currentText());
    m_canBitrateCombo->setEnabled(sets && m_context.link().state() == LinkState::Stopped);
    m_canBitrateCombo->setToolTip(sets ? QString()
                                       : tr2(m_language,
                                              QStringLiteral("This plugin takes the bitrate from the interface: "
                                                             "sudo ip link set can0 up type can bitrate 500000"),
                                              QStringLiteral("此插件的波特率取自接口本身："
                                                             "sudo ip link set can0 up type can bitrate 500000")));
}

// Refilling the box replaces its edit text with the first entry, so the earlier text is put back
// afterwards. It stays even if the new list does not contain it, which keeps a hand-typed
// interface.
void ConnectionPanel::refreshCanInterfaces()
{
    const QString typed = m_canInterfaceCombo->currentText();
    m_canInterfaceCombo->clear();
    m_canInterfaceCombo->addItems(canInterfaces(m_canPluginCombo->currentText()));
    m_canInterfaceCombo->setEditText(typed);
}

void ConnectionPanel::selectCanAdapter(const CanSettings& settings)
{
    // The plugin box is not editable, so setCurrentText below has no effect for a name that is not
    // in the list; the missing name is added first.
    if (m_canPluginCombo->findText(settings.plugin) < 0)
        m_canPluginCombo->addItem(settings.plugin);   // not installed: the start says so
    // Selecting the plugin that is already current emits no change signal, so the interfaces are
    // listed directly in that case.
    if (m_canPluginCombo->currentText() == settings.plugin)
        refreshCanInterfaces();
    else
        m_canPluginCombo->setCurrentText(settings.plugin);   // a new plugin lists its interfaces
    m_canInterfaceCombo->setEditText(settings.interface);
    const int rate = m_canBitrateCombo->findData(settings.bitrate);
    // A rate that is not in the list leaves the box at its present choice.
    if (rate >= 0)
        m_canBitrateCombo->setCurrentIndex(rate);
    m_canRadio->setChecked(true);
}

// The adapter's choice as the controls show it. The interface name is trimmed because it can be
// typed, and the bitrate comes from the item's data, so 500k gives 500000; with no item selected
// it is 0.
CanSettings ConnectionPanel::canControls() const
{
    return CanSettings{m_canPluginCombo->currentText(), m_canInterfaceCombo->currentText().trimmed(),
                       m_canBitrateCombo->currentData().toInt()};
}

// Takes a copy of the system settings, changes the four CAN fields, gives the copy to the context
// and writes it out. The other fields pass through untouched.
void ConnectionPanel::saveCanChoice()
{
    SystemSettings s = m_context.settings();
    const CanSettings can = canControls();
    const bool chosen = m_canRadio->isChecked();
    // Starting again with the same choice writes nothing.
    if (s.canTransport == chosen && s.canPlugin == can.plugin && s.canInterface == can.interface
        && s.canBitrate == can.bitrate)
        return;
    s.canTransport = chosen;
    s.canPlugin = can.plugin;
    s.canInterface = can.interface;
    s.canBitrate = can.bitrate;
    m_context.setSettings(s);
    s.save(m_context.settingsDir());
}

// ---- settings -------------------------------------------------------------------------------

ConnectionSettings ConnectionPanel::currentSettings() const
{
    // Collects the controls in the form of the connection file. Texts go in as typed, without the
    // trimming that pushControlsToLink applies to the host.
    ConnectionSettings s;
    s.host = m_hostEdit->text();
    s.port = m_portEdit->text();
    s.password = m_passwordEdit->text();
    s.deviceNumber = m_deviceEdit->text();
    s.language = m_language;
    // A saved index that does not fit the present list goes back to the file unchanged: with 4
    // saved and three entries the box stands at -1, the wanted index is 4, and 4 is stored again.
    // With neither a selection nor a wanted index the result is -1.
    const auto index = [](const QComboBox* box, const std::optional<int>& wanted) {
        return box->currentIndex() >= 0 ? box->currentIndex() : wanted.value_or(-1);
    };
    s.serialPortIndex = index(m_serialPortCombo, m_serialIndexWanted);
    s.networkModeIndex = index(m_networkModeCombo, m_modeIndexWanted);
    // With the CAN adapter chosen, the file keeps the last of its own two transports.
    s.serialTransport = m_canRadio->isChecked() ? m_fileSerialTransport : m_serialRadio->isChecked();
    return s;
}

// Puts the file's settings into the controls and replaces the edit texts, empty ones included. The
// language is not applied here; callers get it from the settings themselves.
void ConnectionPanel::applySettings(const ConnectionSettings& s)
{
    m_hostEdit->setText(s.host);
    m_portEdit->setText(s.port);
    m_passwordEdit->setText(s.password);
    m_deviceEdit->setText(s.deviceNumber);
    // Selects the entry if the index is in the list; otherwise clears the selection and keeps the
    // index in `wanted`, where currentSettings and, for the serial port, refreshSerialPorts pick
    // it up.
    const auto select = [](QComboBox* box, int index, std::optional<int>& wanted) {
        const bool fits = index >= 0 && index < box->count();
        box->setCurrentIndex(fits ? index : -1);
        wanted = fits ? std::nullopt : std::optional<int>(index);
    };
    select(m_serialPortCombo, s.serialPortIndex, m_serialIndexWanted);
    select(m_networkModeCombo, s.networkModeIndex, m_modeIndexWanted);
    (s.serialTransport ? m_serialRadio : m_networkRadio)->setChecked(true);
    m_fileSerialTransport = s.serialTransport;
}

// Stores the connection settings and then brings the password notice up to date. Without a key the
// user is told that the password is not remembered. An unreadable stored password stays reported
// while the box is empty, since nothing has replaced it yet.
void ConnectionPanel::saveCurrentSettings()
{
    saveSettings(settingsFilePath(m_context.settingsDir()), currentSettings(), m_secrets);
    if (m_secrets.keySource() == SecretStore::KeySource::None) {
        setPasswordProblem(PasswordProblem::NoKey);
        tellPasswordProblemOnce();
    }
    else if (m_passwordProblem == PasswordProblem::Unreadable && !m_passwordEdit->text().isEmpty())
        setPasswordProblem(PasswordProblem::None);   // the typed password is stored anew
}

// The notice for the present problem, empty when there is none. The %1 takes the secret store's
// own account of why no key was had.
QString ConnectionPanel::passwordProblemText(UiLanguage language) const
{
    switch (m_passwordProblem) {
    case PasswordProblem::None:
        return {};
    case PasswordProblem::Unreadable:
        return tr2(language,
                    QStringLiteral("The stored password could not be opened with any key of this user: type it again"),
                    QStringLiteral("保存的密码无法用本用户的任何密钥解开，请重新输入密码"));
    case PasswordProblem::NoKey:
        return tr2(language,
                    QStringLiteral("The password is not remembered: no key to protect it could be had (%1)"),
                    QStringLiteral("密码未被保存：无法取得保护密码的密钥（%1）"))
            .arg(m_secrets.keychainProblem());
    }
    return {};
}

// Reporting the same problem again changes nothing, so the error is not raised a second time and
// the told flag keeps its value. A different problem clears the flag, so it gets its own console
// line.
void ConnectionPanel::setPasswordProblem(PasswordProblem problem)
{
    if (problem == m_passwordProblem)
        return;
    m_passwordProblem = problem;
    m_passwordProblemTold = false;
    showPasswordProblem(m_language);
    if (problem != PasswordProblem::None)
        m_context.raiseError();
}

// The placeholder is visible only while the box is empty, which suits the request to type the
// password again. The missing key is shown in the tool tip alone, since a password may be present
// and usable then.
void ConnectionPanel::showPasswordProblem(UiLanguage language)
{
    const QString text = passwordProblemText(language);
    m_passwordEdit->setPlaceholderText(m_passwordProblem == PasswordProblem::Unreadable ? text : QString());
    m_passwordEdit->setToolTip(text);
}

// Logs the notice once for each problem. Three starts in a row without a key give one line: the
// first sets the flag, and the later ones find it set because setPasswordProblem saw no change.
void ConnectionPanel::tellPasswordProblemOnce()
{
    if (m_passwordProblem == PasswordProblem::None || m_passwordProblemTold)
        return;
    m_passwordProblemTold = true;
    m_context.logReceived(passwordProblemText(m_language) + QStringLiteral("\r\n"));
}

// Decides which device the start opens, in this order: typed text, the chosen entry, nothing if a
// saved entry is absent, and otherwise the first listed port.
QString ConnectionPanel::selectedSerialPort() const
{
    const int index = m_serialPortCombo->currentIndex();
    const QString text = m_serialPortCombo->currentText();
    const bool typed = !text.isEmpty() && (index < 0 || text != m_serialPortCombo->itemText(index));
    if (typed)
        return text.trimmed();
    if (index >= 1)
        return m_serialPortCombo->itemText(index);
    // The saved item is not on this system now: nothing is opened and the failure is reported.
    if (index < 0 && m_serialIndexWanted.value_or(0) >= 1)
        return QString();
    // Reached with the blank entry or with no selection and no saved port waiting. Index 1 is the
    // first real port; with the blank entry alone the name is empty.
    return m_serialPortCombo->count() > 1 ? m_serialPortCombo->itemText(1) : QString();
}

// ---- start / stop ---------------------------------------------------------------------------

void ConnectionPanel::pushControlsToLink()
{
    // Hands over every connection value together, so the link starts from what the panel shows.
    // Later edits of the device number and password also reach it through their own signals; the
    // other values wait for the next push.
    Link& link = m_context.link();
    LinkTransport& transport = link.transport();
    transport.setTransportKind(m_canRadio->isChecked()      ? TransportKind::Can
                               : m_serialRadio->isChecked() ? TransportKind::Serial
                                                            : TransportKind::Network);
    transport.setCanSettings(canControls());
    transport.setSerialPortName(selectedSerialPort());
    transport.setBaud115200(m_baud115200->isChecked());
    transport.setHost(m_hostEdit->text().trimmed());
    transport.setPortText(m_portEdit->text());
    // The index is -1 when the saved mode is not in the list, and is passed on like that.
    link.session().setNetworkMode(networkModeOfIndex(m_networkModeCombo->currentIndex()));
    link.session().setPassword(m_passwordEdit->text());
    link.setDeviceNumber(m_deviceEdit->text());
}

// One button serves both directions. The controls are pushed only when the link is stopped, so
// pressing Stop does not alter the settings of a running link.
void ConnectionPanel::onStartStop()
{
    if (m_context.link().state() == LinkState::Stopped) {
        pushControlsToLink();
        // Starting with the box still empty: the console says why, instead of leaving only the
        // installation's "Password error!".
        if (m_passwordProblem == PasswordProblem::Unreadable && m_passwordEdit->text().isEmpty())
            tellPasswordProblemOnce();
    }
    m_context.link().startStop();
    // Called directly as well as through stateChanged, so the button and controls are right even
    // if the start left the state as it was and no signal came.
    onLinkStateChanged();
}

void ConnectionPanel::setConnectionControlsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_serialRadio, m_networkRadio, m_serialPortCombo,
                                                      m_networkModeCombo, m_hostEdit, m_portEdit,
                                                      m_passwordEdit, m_deviceEdit, m_canRadio,
                                                      m_canPluginCombo, m_canInterfaceCombo, m_canRefreshButton})
        w->setEnabled(enabled);
    // The bitrate box is not in the list above because it also depends on the plugin; this call
    // reads the link's state itself rather than `enabled`.
    updateCanBitrateBox();
}

// The controls open only in the stopped state, so they are locked while connecting as well as
// while running.
void ConnectionPanel::onLinkStateChanged()
{
    setConnectionControlsEnabled(m_context.link().state() == LinkState::Stopped);
    updateStartStop();
}

// While the TCP connect is under way (at most the connect deadline) and while a recording is
// replayed the button waits.
void ConnectionPanel::updateStartStop()
{
    const Link& link = m_context.link();
    m_startStop->setEnabled(!link.replaying() && link.state() != LinkState::Connecting);
    // Only a running link offers Stop; while connecting, the button reads Start and is disabled.
    m_startStop->setText(link.state() == LinkState::Running ? m_context.tr2(QStringLiteral("Stop"), QStringLiteral("停止"))
                                                            : m_context.tr2(QStringLiteral("Start"), QStringLiteral("开始")));
}

// Expects to be called at regular intervals. The lamps are advanced before their colours are read;
// white marks activity, and at rest the transmit lamp is red and the receive lamp green. Advancing
// the transmit count updates its label through txCountChanged, while the receive label is compared
// and set here.
void ConnectionPanel::refreshTick()
{
    m_counters.tickLamps();
    m_txLamp->setColor(m_counters.txLampWhite() ? colors::white : colors::red);
    m_rxLamp->setColor(m_counters.rxLampWhite() ? colors::white : colors::green);
    m_counters.tickTxCount();
    // The receive count is shown once per refresh: a flood of lines costs one label update.
    if (m_counters.rxCount() != m_shownRxCount) {
        m_shownRxCount = m_counters.rxCount();
        m_rxCountLabel->setText(QString::number(m_shownRxCount));
    }
}

// A further click brings the open dialog to the front instead of making a second one. When the
// dialog refreshes its ports, the panel's own list is rebuilt too, keeping the present choice.
void ConnectionPanel::showPortDialog()
{
    if (m_portDialog) {
        m_portDialog->raise();
        m_portDialog->activateWindow();
        return;
    }
    auto* dialog = new PortDialog(m_context.chinese(), this);
    connect(dialog, &PortDialog::refreshed, this, &ConnectionPanel::refreshSerialPorts);
    m_portDialog = dialog;
    dialog->show();
}

// Does nothing when no dialog is open, so it can be called at any time.
void ConnectionPanel::closePortDialog()
{
    if (m_portDialog)
        m_portDialog->close();
}

} // namespace bms
