/*
 * Lets a procedure work through the tool's own windows: it finds controls by window and object
 * name, reads displays, sets and presses through the value model, and runs the parameter steps.
 * Figures count only when replied() accepts the display's entry, which an accepted press() makes
 * stricter by moving m_pressedAtMs. Parameter steps are asynchronous: each parks its worker object
 * in m_longStep, where cancel() can delete it, and reports through the `done` it was given.
 * Applying chains two workers, a backup and then a writer.
 */
#include "windowresolver.h"

#include "writebackup.h"

#include "appcontext.h"
#include "bmsdebugwindow.h"
#include "parameterdifference.h"
#include "link.h"
#include "mainwindow.h"
#include "modulewindow.h"
#include "parameterset.h"
#include "valuelabel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace bms {

namespace {

// Each figure is a display of the BMS window and the conversion to the figure's own unit: "3.412V"
// loses its "V" and is scaled by 1000 to 3412 mV.
constexpr struct {
    const char* figure;
    const char* object;
    const char* shown;   // the unit the display writes after its number
    double scale;        // the display's unit to the figure's
    const char* unit;    // the figure's
} kShownFigures[] = {
    {"cell-min-mV", "最低单体电压值标签", "V", 1000, "mV"},
    {"cell-max-mV", "最高单体电压值标签", "V", 1000, "mV"},
    {"temperature-min-C", "最低单体温度值标签", "", 1, "°C"},
    {"temperature-max-C", "最高单体温度值标签", "", 1, "°C"},
    {"soc-percent", "电量值标签", "%", 1, "%"},
};

} // namespace

WindowResolver::WindowResolver(MainWindow& window, AppContext& context, QObject* parent)
    : QObject(parent), m_window(window), m_context(context)
{
}

WindowResolver::~WindowResolver() { cancel(); }

bool WindowResolver::loggedIn() { return m_context.link().loggedInNow(); }

ModuleWindow* WindowResolver::window(const QString& shortName)
{
    // A reference into the hash, so the assignment below is remembered. The QPointer turns null
    // when the window is destroyed, and a closed or hidden window is opened again on the next
    // call.
    QPointer<ModuleWindow>& w = m_windows[shortName];
    if (!w || !w->isVisible())
        w = m_window.openWindow(shortName);
    return w;
}

QWidget* WindowResolver::find(const ControlName& control)
{
    ModuleWindow* w = window(control.window);
    return w ? w->findChild<QWidget*>(control.object) : nullptr;
}

const ValueEntry* WindowResolver::replied(const ControlName& control)
{
    // A missing control and a control that is no value display both end as null here, since
    // qobject_cast passes null through.
    auto* label = qobject_cast<ValueLabel*>(find(control));
    const ValueEntry* e = label ? label->entry() : nullptr;
    if (!e || !label->model())
        return nullptr;
    // After a press at 5000 ms an entry stamped 4900 ms is too old and one stamped 5000 ms counts.
    // Before the first press m_pressedAtMs is -1, which holds back no entry with a time from 0 up.
    const ValueModel& model = *label->model();
    // what the device said since the link last changed and since this procedure's last press
    if (e->state == ValueState::Unknown || e->state == ValueState::Waiting || model.stale(*e) || e->monotonicMs < m_pressedAtMs)
        return nullptr;
    return e;
}

qint64 WindowResolver::replyClockMs() { return m_context.link().values().nowMonotonicMs(); }

std::optional<Reading> WindowResolver::read(const ControlName& control)
{
    QWidget* w = find(control);
    // Tried before the plain controls, so that a display yields its number, unit and reply time
    // and not just its text.
    if (auto* label = qobject_cast<ValueLabel*>(w)) {
        // a display's reply time only while the device's word is current
        const ValueEntry* e = label->entry();
        // A display without an entry or model has only its text to give; -1 stands for no reply
        // time.
        if (!e || !label->model())
            return Reading{label->text(), {}, {}, -1};
        // The text and number are returned even when stale; only the reply time is withheld, so
        // the caller must look at it to tell old from current.
        const bool reply = e->state == ValueState::Value && !label->model()->stale(*e);
        return Reading{e->text, e->hasNumber ? std::optional<double>(e->number) : std::nullopt, e->unit,
                       reply ? e->monotonicMs : -1};
    }
    // other controls show what the tool or the technician put there, never a device reply
    if (auto* l = qobject_cast<QLabel*>(w))
        return Reading{.text = l->text()};
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return Reading{.text = e->text()};
    if (auto* c = qobject_cast<QComboBox*>(w))
        return Reading{.text = c->currentText()};
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return Reading{.text = b->text()};
    // Reached when the window or control was not found, or is of a kind that has no text to read
    // here.
    return std::nullopt;
}

namespace {
RunText runText(const Refusal& why) { return {why.english, why.chinese}; }
} // namespace

ValueModel* WindowResolver::openedModel(const QString& shortName)
{
    ModuleWindow* w = window(shortName);
    if (!w)
        return nullptr;
    w->declareValues();   // controls a page made since it was shown
    return &m_context.link().values();
}

RunText WindowResolver::setText(const ControlName& control, const QString& text)
{
    // Must come before the lookup below: openedModel() goes through window(), which is what puts
    // the window into m_windows.
    ValueModel* model = openedModel(control.window);
    ModuleWindow* w = m_windows.value(control.window);
    Refusal why;
    if (!model || !w || !model->assign(modelWindowName(w), control.object, text, &why))
        return model && w ? runText(why) : RunText(QStringLiteral("no such window"), QStringLiteral("没有这个窗口"));
    // An empty text is the answer for success; a refusal carries its reason in both languages.
    return {};
}

RunText WindowResolver::press(const ControlName& control)
{
    ValueModel* model = openedModel(control.window);
    ModuleWindow* w = m_windows.value(control.window);
    if (!model || !w)
        return {QStringLiteral("no such window"), QStringLiteral("没有这个窗口")};
    // Taken before the press, so that a reply arriving while the press is still being handled
    // counts as one that came after it.
    const qint64 pressedAt = model->nowMonotonicMs();
    Refusal why;
    if (!model->press(modelWindowName(w), control.object, &why))
        return runText(why);
    // Only an accepted press moves the mark; after a refused one the replies already shown stay
    // valid.
    m_pressedAtMs = pressedAt;
    return {};
}

std::optional<ActionClass> WindowResolver::actionClass(const ControlName& control, bool set)
{
    ValueModel* model = openedModel(control.window);
    ModuleWindow* w = m_windows.value(control.window);
    if (!model || !w)
        return std::nullopt;
    const QString name = modelWindowName(w);
    const ValueEntry* e = model->find(name, control.object);
    // The entry must be of the kind the step needs: an input to be set, an action to be pressed.
    // Otherwise there is no class to give.
    if (!e || e->kind != (set ? EntryKind::Input : EntryKind::Action))
        return std::nullopt;
    if (!set)
        return e->action;
    // an input is what the actions that send it do with it
    ActionClass highest = ActionClass::Read;
    // The highest class among the senders wins, by the order of the enum, so an input sent by one
    // Read action and one Power action gets the higher of the two. An input that names no sender
    // stays at Read.
    for (const QString& sender : QStringList{e->sends} + e->sendsAlso) {
        if (sender.isEmpty())
            continue;
        const ValueEntry* a = model->find(name, sender);
        // A sender that cannot be found or is no action makes the whole answer empty, since the
        // class of the others alone might be too low.
        if (!a || a->kind != EntryKind::Action)
            return std::nullopt;
        highest = std::max(highest, a->action);
    }
    return highest;
}

std::optional<Reading> WindowResolver::shownNumber(const QString& window, const QString& object, const QString& shownUnit)
{
    const ValueEntry* e = replied({window, object});
    if (!e || !e->hasValue())
        return std::nullopt;
    // the whole text is the number, less the unit the display writes after it ("3.412V")
    double v = e->number;
    // The entry's own number is used when it has one; the text is parsed only otherwise, and a
    // text that does not parse gives no reading.
    if (!e->hasNumber && !ValueModel::numberOf(e->text, shownUnit, &v))
        return std::nullopt;
    return Reading{e->text, v, shownUnit, e->monotonicMs};
}

std::optional<Reading> WindowResolver::figure(const QString& name)
{
    const QString bms = QStringLiteral("bms");
    if (name == u"cell-spread-mV") {
        // Both ends come from this same method, already in mV: 3412 and 3398 give 14. The older of
        // the two reply times is passed on, since the spread is no fresher than its older half.
        const std::optional<Reading> high = figure(QStringLiteral("cell-max-mV")), low = figure(QStringLiteral("cell-min-mV"));
        if (!high || !low)
            return std::nullopt;
        return Reading{{}, double(qRound(*high->number - *low->number)), QStringLiteral("mV"), qMin(high->replyMs, low->replyMs)};
    }
    if (name == u"insulation") {
        // The sensor type decides the unit to take off the text, so without an answered type there
        // is no insulation figure either.
        const QString type = insulationType();
        if (type.isEmpty())
            return std::nullopt;
        return shownNumber(QStringLiteral("insulation"), QStringLiteral("测量值值标签"),
                           type == u"resistance" ? QStringLiteral("Ohm") : QStringLiteral("mA"));
    }
    for (const auto& f : kShownFigures)
        if (name == QLatin1String(f.figure)) {
            std::optional<Reading> v = shownNumber(bms, QString::fromUtf8(f.object), QString::fromUtf8(f.shown));
            if (!v)
                return std::nullopt;
            // Rounds to three decimals to drop floating point residue: 3.412 × 1000 × 1000 rounds
            // to 3412000, and divided by 1000.0 gives exactly 3412.
            v->number = qRound(*v->number * f.scale * 1000) / 1000.0;
            v->unit = QString::fromUtf8(f.unit);
            return v;
        }
    return std::nullopt;
}

QString WindowResolver::insulationType()
{
    // Goes through replied(), so after a press the type is unknown until the device has answered
    // it again.
    const ValueEntry* e = replied({QStringLiteral("insulation"), QStringLiteral("传感器类型值标签")});
    const QString type = e && e->hasValue() ? e->text : QString();
    if (type.startsWith(QStringLiteral("绝缘电阻型")))
        return QStringLiteral("resistance");
    if (type.startsWith(QStringLiteral("剩余电流型")))
        return QStringLiteral("residual-current");
    return {};
}

QJsonObject WindowResolver::identity()
{
    auto* bms = dynamic_cast<BmsDebugWindow*>(window(QStringLiteral("bms")));
    if (!bms)
        return {};
    const ControlName firmwareControl{QStringLiteral("bms"), QStringLiteral("BMC固件版本值标签")};
    const ValueEntry* firmwareEntry = replied(firmwareControl);
    const bool known = firmwareEntry && firmwareEntry->hasValue();
    // asked again every few seconds while no answer has come
    if (!known && (!m_identityAsked.isValid() || m_identityAsked.elapsed() > 3000)) {
        // Restarted before the press, so that a refused press also waits out the 3 seconds instead
        // of being repeated on every call. press() moves m_pressedAtMs too: displays answered
        // earlier have to be answered anew before replied() accepts them.
        m_identityAsked.start();
        press({QStringLiteral("bms"), QStringLiteral("读BMC主机版本按钮")});
        return {};
    }
    // the rest of the installation as the windows have read it into the model
    const InstallationIdentity& read = m_context.link().values().identity();
    // A negative count is taken as not read yet, while 0 passes. The caller gets an empty object
    // until both firmware and count are there.
    if (!known || read.bicCount < 0)
        return {};
    QJsonObject out{{QStringLiteral("firmware"), firmwareEntry->text},
                    {QStringLiteral("bics"), read.bicCount},
                    {QStringLiteral("device"), m_context.link().deviceNumber()}};
    // Optional, unlike firmware and count: the identity is given without it.
    if (!read.bmc.isEmpty())
        out.insert(QStringLiteral("bmc"), read.bmc);
    return out;
}

std::optional<ParameterSet> WindowResolver::setAndWindow(const QString& file, const Done& done, BmsDebugWindow** bms)
{
    QString error;
    std::optional<ParameterSet> set = ParameterSet::read(file, &error);
    *bms = dynamic_cast<BmsDebugWindow*>(window(QStringLiteral("bms")));
    if (!set || !*bms) {
        // `done` is called here, so a caller that gets nullopt just returns. If both the file and
        // the window fail, the file's error is the one told.
        done(false, set ? RunText(QStringLiteral("this build has no BMS window"), QStringLiteral("此版本没有BMS窗口")) : error);
        return std::nullopt;
    }
    return set;
}

void WindowResolver::applyParameters(const QString& file, Done done)
{
    BmsDebugWindow* bms = nullptr;
    const std::optional<ParameterSet> set = setAndWindow(file, done, &bms);
    if (!set)
        return;
    // the rows the step writes, read into the history first; a step whose rows give no value
    // writes nothing
    QSet<QString> objects;
    // Items that already have another outcome are not going to be written, so their rows need no
    // backup.
    for (const ParameterSetWriter::Item& item : set->items)
        if (item.outcome == ParameterSetWriter::Outcome::Pending)
            objects.insert(item.object);
    auto* backup = new WriteBackup(*bms, QStringLiteral("procedure apply-parameters %1").arg(file), this);
    m_longStep = backup;
    // The backup runs on after this method returns and the window may be closed meanwhile; the
    // QPointer lets the handler notice.
    QPointer<BmsDebugWindow> window(bms);
    connect(backup, &WriteBackup::finished, this, [this, backup, window, items = set->items, done](bool ok) {
        if (!ok || !window) {
            // This runs inside the backup's own signal, so it must not be deleted at once.
            // deleteLater() also keeps it alive for the failure() calls just below.
            backup->deleteLater();
            done(false, window ? RunText(QStringLiteral("nothing written: ") + backup->failure(UiLanguage::English),
                                         QStringLiteral("未写入：") + backup->failure(UiLanguage::Chinese))
                               : RunText(QStringLiteral("the BMS window closed"), QStringLiteral("BMS窗口已关闭")));
            return;
        }
        writeParameters(*window, items, backup, done);
    });
    backup->start(objects);
}

void WindowResolver::writeParameters(BmsDebugWindow& bms, const std::vector<ParameterSetWriter::Item>& items, WriteBackup* backup,
                                     const Done& done)
{
    auto* writer = new ParameterSetWriter(bms, items, this);
    // Takes the backup's place as the step to cancel. With the backup made a child of the writer
    // on the next line, cancel() still removes both.
    m_longStep = writer;
    backup->setParent(writer);   // ends the write's mark when the writer goes
    backup->writeStarted();
    connect(writer, &ParameterSetWriter::finished, this, [writer, backup, done](bool) {
        using O = ParameterSetWriter::Outcome;
        const int total = int(writer->items().size());
        const int verified = writer->count(O::Verified);
        backup->writeEnded();
        writer->deleteLater();
        // The step succeeds only when every row was verified: 39 of 40 is a failure, whatever the
        // reason for the last one. The counts in the text tell which it was.
        done(verified == total,
             {writer->summary(), QStringLiteral("%1 行：写入 %2，校验通过 %3，不一致 %4，被拒 %5，未知 %6，无应答 %7")
                                     .arg(total)
                                     .arg(writer->written())
                                     .arg(verified)
                                     .arg(writer->count(O::Mismatched))
                                     .arg(writer->count(O::Refused))
                                     .arg(writer->count(O::Missing))
                                     .arg(writer->count(O::Unanswered))});
    });
    writer->start();
}

void WindowResolver::compareParameters(const QString& file, Done done)
{
    BmsDebugWindow* bms = nullptr;
    const std::optional<ParameterSet> set = setAndWindow(file, done, &bms);
    if (!set)
        return;
    auto* reader = new ParameterSetReader(*bms, this);
    m_longStep = reader;
    connect(reader, &ParameterSetReader::finished, this, [reader, set = *set, done](bool) {
        // The reader holds the values just read, so the comparison is made before it is given up.
        const QStringList differ = rowsDifferingFrom(set, *reader);
        reader->deleteLater();
        // Tabs within a row become spaces, so that the joined rows read as one line of text.
        const QString rows = differ.join(QStringLiteral("; ")).replace(u'\t', u' ');
        done(differ.isEmpty(),
             differ.isEmpty() ? RunText(QStringLiteral("no row of %1 differs").arg(set.items.size()),
                                        QStringLiteral("%1 行均无差异").arg(set.items.size()))
                              : RunText(QStringLiteral("%1 rows differ: %2").arg(differ.size()).arg(rows),
                                        QStringLiteral("%1 行不同：%2").arg(differ.size()).arg(rows)));
    });
    reader->start();
}

void WindowResolver::cancel()
{
    // The pointer is null when no step has run or its object has already gone, and deleting null
    // does nothing, so this may be called at any time, as the destructor does.
    delete m_longStep.data();
}

} // namespace bms
