/*
 * Moves parameter rows between the window's tables and a JSON set, one row at a time on the event
 * loop. The reader asks for a row and polls its display until that leaves Waiting; the writer
 * saves a value, polls for Done, then reads the row again and compares. Neither receives the
 * device's answers itself: both take them from the ValueEntry behind the row's display. Each runs
 * on one single-shot timer whose callback picks between starting a row and polling it.
 * ParameterSet::read turns a file into the Items a writer takes, and writeParameterSetFile stores
 * what the reader's result() built.
 */
#include "parameterset.h"

#include "bmsdebugwindow.h"
#include "filetarget.h"
#include "link.h"
#include "parameterrow.h"
#include "valuelabel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>

#include <algorithm>

namespace bms {

namespace {

// Also the step by which m_waitedMs grows, so a wait is counted in polls and not by a clock: 1500
// ms of kAnswerTimeoutMs are 75 polls, and a busy event loop makes the real wait longer.
constexpr int kPollMs = 20;

// Climbs from the widget itself through its parents, so a row counts however deeply it is nested
// in the page.
bool onAllowSetPage(QWidget* w)
{
    for (QWidget* p = w; p; p = p->parentWidget())
        if (p->objectName() == u"允许设定页")
            return true;
    return false;
}

} // namespace

// Both the reader and the writer take their rows from here, so a set names exactly the kind of
// rows that can be written back. A row needs a read request, an input and a display, and a wire
// family that is not one of the three left out.
std::vector<ParameterSetReader::Entry> ParameterSetReader::collect(BmsDebugWindow& window)
{
    std::vector<Entry> out;
    // findChildren descends the whole object tree and so also finds tables in windows parented to
    // this one; the window() test below drops those.
    for (ParameterTable* t : window.findChildren<ParameterTable*>()) {
        for (int i = 0; i < t->size(); ++i) {
            const ParameterTable::Row& r = t->row(i);
            const RowWire::Family f = r.spec->wire.family;
            if (!r.read || (!r.edit && !r.combo) || !r.display || f == RowWire::Family::WaitOnly
                || f == RowWire::Family::Inert || f == RowWire::Family::None)
                continue;
            if (r.display->window() != &window || onAllowSetPage(r.display))
                continue;   // another window's rows, or setting mode and protection
            // The input's object name is the row's key in the set; the edit box wins over the
            // combo box, as it does when the writer fills the row in.
            QWidget* input = r.edit ? static_cast<QWidget*>(r.edit) : static_cast<QWidget*>(r.combo);
            out.push_back({t, i, input->objectName(), r.caption ? r.caption->text() : QString()});
        }
    }
    return out;
}

// The table is a QPointer, null once the page is destroyed; the row's spec is then out of reach
// and the general comparison stands in.
bool ParameterSetReader::Entry::holds(const QString& wanted, const QString& shown) const
{
    return table ? RowCodec::holds(*table->row(row).spec, wanted, shown) : ValueModel::sameValue(wanted, shown);
}

bool ParameterSetReader::holds(const QString& object, const QString& wanted, const QString& shown) const
{
    const auto e = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& x) { return x.object == object; });
    return e != m_entries.end() ? e->holds(wanted, shown) : ValueModel::sameValue(wanted, shown);
}

// One timer serves two purposes: with m_waiting set a timeout looks at the display again,
// otherwise it ends the pause and moves on to the next row.
ParameterSetReader::ParameterSetReader(BmsDebugWindow& window, QObject* parent) : QObject(parent), m_window(&window)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_waiting ? poll() : next(); });
}

// Rows are collected afresh at each start, so pointers and captions fit the window as it is now.
// Without a window nothing starts and finished() is not emitted.
void ParameterSetReader::start()
{
    if (!m_window)
        return;
    m_entries = collect(*m_window);
    // Names in m_only that the window does not have drop out silently and are not counted in
    // total().
    if (m_restricted)
        std::erase_if(m_entries, [this](const Entry& e) { return !m_only.contains(e.object); });
    // the firmware goes into the set's head: ask for it first
    if (auto* read = m_window->findChild<QAbstractButton*>(QStringLiteral("读BMC主机版本按钮")))
        read->click();
    // done() is the sum of these two lists and serves as the index of the current row, so clearing
    // both goes back to the first one.
    m_rows.clear();
    m_unread.clear();
    m_unanswered = 0;
    m_running = true;
    m_waiting = false;
    next();
}

// A cancelled read keeps the rows gathered so far, and result() still returns them;
// parameterSetRead is not emitted.
void ParameterSetReader::cancel()
{
    if (!m_running)
        return;
    m_timer.stop();
    m_running = false;
    Q_EMIT finished(true);
}

// Handles the row at index done(). Each row must add exactly one object to m_rows or m_unread:
// with none the same row would be asked again, with two the next one would be skipped.
void ParameterSetReader::next()
{
    // A slot of progressed() may cancel, and the timer is started after that signal; this test
    // makes the late timeout harmless.
    if (!m_running)
        return;
    if (size_t(done()) >= m_entries.size() || !m_window) {
        // Cleared before the signals, so a slot already finds running() false and may start
        // another read.
        m_running = false;
        if (m_window && !m_restricted)
            Q_EMIT m_window->context().parameterSetRead(result());
        Q_EMIT finished(false);
        return;
    }
    const Entry& e = m_entries[size_t(done())];
    if (!e.table || !m_window->context().link().connected()) {   // nothing can answer
        m_rows.push_back({{"object", e.object}, {"caption", e.caption}, {"value", kNoAnswer}});
        ++m_unanswered;
        Q_EMIT progressed(done(), total());
        // Goes back through the event loop instead of calling next() directly, so a long list with
        // the link down neither nests calls nor freezes the window, and cancel() can still act.
        m_timer.start(0);
        return;
    }
    e.table->read(e.row);
    // The display tells whether the request went out: after a read that was sent it is in the
    // Waiting state.
    const ValueEntry* shown = e.table->row(e.row).display->entry();
    if (!shown || shown->state != ValueState::Waiting) {
        // the request did not leave (the link is down)
        m_rows.push_back({{"object", e.object}, {"caption", e.caption}, {"value", kNoAnswer}});
        ++m_unanswered;
        Q_EMIT progressed(done(), total());
        m_timer.start(kPaceMs);
        return;
    }
    m_waiting = true;
    m_waitedMs = 0;
    m_timer.start(kPollMs);
}

// Nothing was added to the lists since the request, so done() still points at the row that was
// asked.
void ParameterSetReader::poll()
{
    const Entry& e = m_entries[size_t(done())];
    const ValueEntry* shown = e.table ? e.table->row(e.row).display->entry() : nullptr;
    m_waitedMs += kPollMs;
    // The 75th poll brings m_waitedMs to 1500, which is no longer below the limit, and the row is
    // given up.
    if (shown && shown->state == ValueState::Waiting && m_waitedMs < kAnswerTimeoutMs) {
        m_timer.start(kPollMs);
        return;
    }
    // Cleared before the timer starts again, or the next timeout would poll instead of going on.
    m_waiting = false;
    // A table destroyed during the wait also ends here, as a row without an answer.
    if (!shown || shown->state == ValueState::Waiting) {
        ++m_unanswered;
        m_rows.push_back({{"object", e.object}, {"caption", e.caption}, {"value", kNoAnswer}});
    } else if (shown->hasValue()) {
        m_rows.push_back({{"object", e.object}, {"caption", e.caption}, {"value", shown->text}});
    } else {
        // answered, but with no value (Error, or a write's Done): the set holds nothing for it
        m_unread.push_back({{"object", e.object}, {"caption", e.caption}, {"state", valueStateName(shown->state)}});
    }
    Q_EMIT progressed(done(), total());
    m_timer.start(kPaceMs);
}

QString ParameterSetReader::unreadCaptions() const
{
    QStringList captions;
    for (const QJsonObject& r : m_unread)
        captions << r.value(QStringLiteral("caption")).toString();
    return captions.join(QStringLiteral(", "));
}

// Builds the set from the rows gathered so far, so it can be called before the read is over.
// "unread" is present only when it has rows.
QJsonObject ParameterSetReader::result() const
{
    QJsonArray rows;
    for (const QJsonObject& r : m_rows)
        rows.append(r);
    QString firmware;
    QString device;
    if (m_window) {
        // a firmware the window has not read (or could not) is none
        firmware = m_window->firmwareGiven();
        device = m_window->context().link().deviceNumber();
    }
    // The time is taken in UTC because the format ends in a literal Z.
    QJsonObject set{{"generated", QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))},
                    {"device", device},
                    {"firmware", firmware},
                    {"rows", rows}};
    if (!m_unread.empty()) {
        QJsonArray unread;
        for (const QJsonObject& r : m_unread)
            unread.append(r);
        set["unread"] = unread;
    }
    return set;
}

} // namespace bms

namespace bms {

// Only a missing or non-array "rows" makes the whole set invalid; a bad row is kept as Refused so
// that it shows up in the counts.
std::optional<std::vector<ParameterSetWriter::Item>> ParameterSetWriter::parse(const QJsonObject& set)
{
    if (!set["rows"].isArray())
        return std::nullopt;
    std::vector<Item> items;
    int number = 0;
    for (const QJsonValue& row : set["rows"].toArray()) {
        // Counts skipped rows too, so the number is the place in the file: a third row whose
        // object is 5 becomes "row 3". An entry that is no JSON object at all yields undefined
        // fields and ends the same way.
        ++number;
        const QJsonValue object = row["object"];
        const QJsonValue value = row["value"];
        Item item{object.toString(), value.toString(), Outcome::Pending, {}, {}, false};
        if (!object.isString() || item.object.isEmpty()) {
            item.object = QStringLiteral("row %1").arg(number);
            item.reason = QStringLiteral("object must be the name of a row");
        } else if (!value.isString()) {
            // A bare JSON number is refused as well: 150 must be written as "150".
            item.reason = QStringLiteral("value must be a string");
        } else if (item.value == QLatin1String(ParameterSetReader::kNoAnswer)) {
            continue;   // the set has nothing for it
        } else if (item.value.isEmpty()) {
            item.reason = QStringLiteral("value is empty");
        }
        if (!item.reason.isEmpty())
            item.outcome = Outcome::Refused;
        items.push_back(item);
    }
    return items;
}

QString ParameterSetWriter::outcomeText(Outcome o)
{
    switch (o) {
    case Outcome::Pending: return QStringLiteral("pending");
    case Outcome::Verified: return QStringLiteral("verified");
    case Outcome::Mismatched: return QStringLiteral("mismatched");
    case Outcome::Refused: return QStringLiteral("refused");
    case Outcome::Unanswered: return QStringLiteral("no answer");
    case Outcome::Missing: return QStringLiteral("no such row");
    }
    return {};
}

ParameterSetWriter::ParameterSetWriter(BmsDebugWindow& window, std::vector<Item> items, QObject* parent)
    : QObject(parent), m_window(&window), m_items(std::move(items))
{
    m_timer.setSingleShot(true);
    // A negative m_waitedMs, set by settle(), marks the pause between two rows; from 0 up a
    // request is out and its display is polled.
    connect(&m_timer, &QTimer::timeout, this, [this] { m_step == Step::Save && m_waitedMs < 0 ? begin() : poll(); });
}

int ParameterSetWriter::count(Outcome o) const
{
    return int(std::count_if(m_items.begin(), m_items.end(), [o](const Item& i) { return i.outcome == o; }));
}

int ParameterSetWriter::written() const
{
    return int(std::count_if(m_items.begin(), m_items.end(), [](const Item& i) { return i.written; }));
}

// Outcomes are not reset: a row settled in an earlier run passes through begin() with its outcome
// unchanged, and only Pending ones are written.
void ParameterSetWriter::start()
{
    if (!m_window)
        return;
    m_entries = ParameterSetReader::collect(*m_window);
    m_index = 0;
    m_running = true;
    begin();
}

// The row in flight stays Pending although its Save may already have reached the device; `written`
// tells whether that was acknowledged.
void ParameterSetWriter::cancel()
{
    if (!m_running)
        return;
    m_timer.stop();
    m_running = false;
    Q_EMIT finished(true);
}

// Null also when the row's table has been destroyed. The pointer goes into m_entries and holds
// only until the next start().
const ParameterSetReader::Entry* ParameterSetWriter::entryOf(const QString& object) const
{
    const auto e = std::find_if(m_entries.begin(), m_entries.end(),
                                [&](const ParameterSetReader::Entry& x) { return x.object == object && x.table; });
    return e == m_entries.end() ? nullptr : &*e;
}

// "written" overlaps the other counts: a row saved but read back differently is both written and
// mismatched. After a complete run the other five add up to the number of rows.
QString ParameterSetWriter::summary() const
{
    return QStringLiteral("%1 rows: %2 written, %3 verified, %4 mismatched, %5 refused, %6 unknown, %7 unanswered")
        .arg(m_items.size())
        .arg(written())
        .arg(count(Outcome::Verified))
        .arg(count(Outcome::Mismatched))
        .arg(count(Outcome::Refused))
        .arg(count(Outcome::Missing))
        .arg(count(Outcome::Unanswered));
}

// Starts the row at m_index, or ends the run after the last one. Each path that sends no Save
// settles the row with `asked` false, so the next one follows without the pace.
void ParameterSetWriter::begin()
{
    if (!m_running)
        return;
    if (m_index >= m_items.size() || !m_window) {
        m_running = false;
        if (m_window)
            Q_EMIT m_window->context().parameterSetApplied(summary());
        Q_EMIT finished(false);
        return;
    }
    Item& item = m_items[m_index];
    if (item.outcome != Outcome::Pending) {
        settle(item.outcome, item.reason, false);   // refused as the set had it, or unknown
        return;
    }
    const ParameterSetReader::Entry* e = entryOf(item.object);
    if (!e) {
        settle(Outcome::Missing, QString(), false);
        return;
    }
    if (!m_window->context().link().connected()) {
        settle(Outcome::Refused, QStringLiteral("the link is down"), false);
        return;
    }
    const ParameterTable::Row& r = e->table->row(e->row);
    if (r.edit) {
        r.edit->setText(item.value);
    } else {
        // the value a combo row shows is its item's text, its label, or the item's number
        const int index = RowCodec::itemIndex(*r.spec, item.value);
        // Checked against the combo itself too, since the index comes from the row's spec and the
        // box may hold fewer items.
        if (index < 0 || index >= r.combo->count()) {
            settle(Outcome::Refused, QStringLiteral("not an item of this row"), false);
            return;
        }
        r.combo->setCurrentIndex(index);
    }
    // False means the row did not take the value, so there is no answer to wait for.
    if (!e->table->save(e->row)) {
        // A range is named only for an edit box whose rule has one (max above min). Twelve digits
        // keep a large limit readable: the default six would show 1234567 as 1.23457e+06.
        const InputRule& rule = r.spec->rule;
        settle(Outcome::Refused, r.edit && rule.max > rule.min
                                     ? QStringLiteral("not a value this row takes (%1 to %2)").arg(rule.min, 0, 'g', 12).arg(rule.max, 0, 'g', 12)
                                     : QStringLiteral("not a value this row takes"),
                 false);
        return;
    }
    m_step = Step::Save;
    m_waitedMs = 0;
    m_timer.start(kPollMs);
}

// Serves both steps of a row: an answered Save leads to the read-back, an answered read-back to
// the verdict.
void ParameterSetWriter::poll()
{
    Item& item = m_items[m_index];
    const ParameterSetReader::Entry* e = entryOf(item.object);
    // Comes before m_window is used: a destroyed window takes its tables with it, so the row is no
    // longer found and the function returns here.
    if (!e) {
        settle(Outcome::Missing);
        return;
    }
    if (!m_window->context().link().connected()) {
        // whatever the display shows now is not the device's answer
        settle(Outcome::Refused, QStringLiteral("the link went down before the %1 was answered")
                                     .arg(m_step == Step::Save ? QStringLiteral("save") : QStringLiteral("read-back")));
        return;
    }
    const ParameterTable::Row& r = e->table->row(e->row);
    const ValueEntry* shown = r.display->entry();
    const QString text = shown ? shown->text : r.display->text();
    m_waitedMs += kPollMs;
    // A display without an entry is treated like one still waiting and gets the same time limit.
    if (!shown || shown->state == ValueState::Waiting) {
        if (m_waitedMs < ParameterSetReader::kAnswerTimeoutMs) {
            m_timer.start(kPollMs);
            return;
        }
        settle(Outcome::Unanswered);
        return;
    }
    if (m_step == Step::Save) {
        if (shown->state != ValueState::Done) {
            settle(Outcome::Refused, QStringLiteral("the device answered \"%1\"").arg(text));
            return;
        }
        // Set on the acknowledgement, so it stays true when the read-back then times out or
        // differs.
        item.written = true;
        e->table->read(e->row);
        m_step = Step::Read;
        // The read-back gets a full time limit of its own, so one row can take up to twice
        // kAnswerTimeoutMs.
        m_waitedMs = 0;
        m_timer.start(kPollMs);
        return;
    }
    item.readBack = text;
    // hasValue() is tested first so that the text of a state such as Error is never compared with
    // the wanted value.
    settle(shown->hasValue() && e->holds(item.value, text) ? Outcome::Verified : Outcome::Mismatched);
}

// Single exit for a row: stores the verdict and moves m_index on before progressed(), so the
// signal's count includes this row. The next row begins from the timer and not from here, which
// keeps a run of refused rows from nesting calls.
void ParameterSetWriter::settle(Outcome o, const QString& reason, bool asked)
{
    m_items[m_index].outcome = o;
    m_items[m_index].reason = reason;
    ++m_index;
    Q_EMIT progressed(int(m_index), int(m_items.size()));
    m_step = Step::Save;
    m_waitedMs = -1;   // the next timeout begins the next row
    // the pace is between one answer and the next request: a row settled without asking the
    // device (refused here, unknown to the window) waits for none
    m_timer.start(asked ? ParameterSetReader::kPaceMs : 0);
}

// Identity fields that are missing or no text become empty, which differenceFrom() takes as not
// named.
std::optional<ParameterSet> ParameterSet::fromJson(const QJsonObject& set)
{
    std::optional<std::vector<ParameterSetWriter::Item>> items = ParameterSetWriter::parse(set);
    if (!items)
        return std::nullopt;
    return ParameterSet{set["device"].toString(), set["firmware"].toString(), set["chemistry"].toString(),
                        set["source"].toString(), std::move(*items)};
}

std::optional<ParameterSet> ParameterSet::read(const QString& path, QString* error)
{
    // `error` may be null; the reason is then dropped and only the empty result tells of the
    // failure.
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // a pipe or a device would block the open or the read: a set is a regular file
    if (const QString problem = fileSourceProblem(path); !problem.isEmpty())
        return fail(QStringLiteral("cannot read %1: %2").arg(path, problem));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    // read one byte past the limit: a file that grows while it is read is no larger than that
    const QByteArray bytes = f.read(kMaxFileBytes + 1);
    // The shift turns the limit back into megabytes for the message: 4194304 >> 20 is 4.
    if (bytes.size() > kMaxFileBytes || f.size() > kMaxFileBytes)
        return fail(QStringLiteral("%1 is larger than %2 MB: no parameter set").arg(path).arg(kMaxFileBytes >> 20));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // A null document means the JSON did not parse and parseError says why; a file holding an
    // array parses well, so it needs a text of its own.
    if (!document.isObject())
        return fail(QStringLiteral("%1 is no parameter set (%2)")
                        .arg(path, document.isNull() ? parseError.errorString() : QStringLiteral("not a JSON object")));
    std::optional<ParameterSet> set = fromJson(document.object());
    if (!set)
        return fail(QStringLiteral("%1 is no parameter set (no \"rows\")").arg(path));
    return set;
}

// An empty field of the set is not compared: a preset naming neither device nor firmware fits any
// BMS. When one of the two differs, the text still names both on each side.
QString ParameterSet::differenceFrom(const QString& connectedDevice, const QString& connectedFirmware) const
{
    const bool deviceDiffers = !device.isEmpty() && device != connectedDevice;
    const bool firmwareDiffers = !firmware.isEmpty() && firmware != connectedFirmware;
    if (!deviceDiffers && !firmwareDiffers)
        return {};
    const auto identity = [](const QString& d, const QString& f) {
        const auto shown = [](const QString& t) { return ValueModel::isValueText(t) ? t : QStringLiteral("unknown"); };
        return QStringLiteral("device %1, firmware %2").arg(shown(d), shown(f));
    };
    return QStringLiteral("the set is of %1; connected: %2").arg(identity(device, firmware), identity(connectedDevice, connectedFirmware));
}

// The set goes to a temporary file that replaces the target only on commit(), so a failed write
// leaves an existing file as it was. The || chain stops at the first failing step, whose reason
// errorString() then gives.
QString writeParameterSetFile(const QJsonObject& set, const QString& path)
{
    if (const QString problem = fileTargetProblem(path, FileTarget::Replaced); !problem.isEmpty())
        return QStringLiteral("%1: %2").arg(path, problem);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(set).toJson(QJsonDocument::Indented)) < 0 || !f.commit())
        return QStringLiteral("%1: %2").arg(path, f.errorString());
    return {};
}

} // namespace bms
