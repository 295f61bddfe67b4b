/*
 * Shows a recording as a slider with coloured marks and lets the user play it, change its speed
 * and jump to a time or a mark. Times are UTC microseconds in the index and are scaled by
 * m_unitMicros to slider steps, so a change to that unit needs the range and the marks rebuilt
 * with it. The replayer holds the position: its signals lead to refresh, which moves the slider,
 * while user movements go through a short timer to seekToSlider. m_updating separates the two
 * directions, since both raise valueChanged.
 */
#include "timelinebar.h"

#include "replayer.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>

#include <algorithm>

namespace bms {

// A slider with a short coloured line above its groove at each mark.
class MarkedSlider : public QSlider {
public:
    using QSlider::QSlider;
    // The value is in slider steps, not microseconds.
    struct Mark {
        int value;
        QColor color;
    };
    void setMarks(std::vector<Mark> marks)
    {
        m_marks = std::move(marks);
        update();
    }
    const std::vector<Mark>& marks() const { return m_marks; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QSlider::paintEvent(event);
        // An empty range would divide by zero below. It occurs without an index and for a
        // recording shorter than one slider step.
        if (m_marks.empty() || maximum() <= minimum())
            return;
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const int handle = style()->pixelMetric(QStyle::PM_SliderLength, &option, this);
        // The handle's centre travels half a handle in from both ends of the groove, so the marks
        // use the same shortened span. With a groove 240 wide and a handle of 20, the span is 220;
        // a mark at half the range lands 10 + 110 = 120 from the groove's left, its middle.
        const int left = groove.left() + handle / 2, span = std::max(1, groove.width() - handle);
        QPainter p(this);
        for (const Mark& m : m_marks) {
            // The product is taken in 64 bits because a value near two billion times a pixel width
            // overflows an int.
            const int x = left + int(qint64(span) * (m.value - minimum()) / (maximum() - minimum()));
            p.setPen(QPen(m.color, 2));
            p.drawLine(x, 0, x, height() / 3);
        }
    }

private:
    std::vector<Mark> m_marks;
};

namespace {

// The position in this array is the bit number, so the order must not change and the count must
// match the eight bits bitNames tests.
constexpr const char* kBitNames[] = {"BIC", "Cell-V", "Cell-T", "PCC", "INSUL", "Contact", "Set", "Other"};

// Bit 0 is named first: bits 0x05 gives "BIC, Cell-T", and 0 gives an empty string.
QString bitNames(quint8 bits)
{
    QStringList names;
    for (int k = 0; k < 8; ++k)
        if ((bits >> k) & 1)
            names << QString::fromLatin1(kBitNames[k]);
    return names.join(QStringLiteral(", "));
}

// A cleared fault or warning has a duller tone of its raised colour, so that the pair can be told
// apart on the slider. Black is left for a value outside the listed kinds.
QColor markColor(TimelineMarker::Kind kind)
{
    using K = TimelineMarker::Kind;
    switch (kind) {
    case K::FaultRaised: return Qt::red;
    case K::FaultCleared: return QColor(0x80, 0x30, 0x30);
    case K::WarningRaised: return QColor(0xFF, 0x8C, 0x00);
    case K::WarningCleared: return QColor(0x90, 0x70, 0x30);
    case K::Login: return QColor(0x00, 0xA0, 0x00);
    case K::LoginRefused: return Qt::magenta;
    case K::Silence: return Qt::gray;
    }
    return Qt::black;
}

// Dividing by 1000 drops what is below a millisecond: 1500 microseconds shows as 00:00:00.001 with
// a millisecond format.
QString utcText(qint64 micros, const char* format)
{
    return QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC).toString(QString::fromLatin1(format));
}

} // namespace

TimelineBar::TimelineBar(Replayer& replayer, QWidget* parent) : QWidget(parent), m_replayer(replayer)
{
    setObjectName(QStringLiteral("replayTimelineBar"));
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    const auto button = [&](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        l->addWidget(b);
        return b;
    };
    const auto label = [&](const char* name) {
        auto* t = new QLabel(this);
        t->setObjectName(QString::fromLatin1(name));
        return t;
    };
    m_play = button("replayPlayButton");
    m_previous = button("replayPreviousMarkerButton");
    m_next = button("replayNextMarkerButton");
    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("replaySpeedCombo"));
    // The entries carry the speed as item data and get their text in applyLanguage, so chosenSpeed
    // does not depend on the language.
    for (double s : kSpeeds)
        m_speed->addItem(QString(), s);
    // Selects normal speed. kSpeeds has to contain exactly 1.0, or the index falls behind the last
    // entry. The change signal is connected further down, so this does not reach the replayer.
    m_speed->setCurrentIndex(int(std::find(std::begin(kSpeeds), std::end(kSpeeds), 1.0) - std::begin(kSpeeds)));
    l->addWidget(m_speed);
    m_start = label("replayStartLabel");
    l->addWidget(m_start);
    m_slider = new MarkedSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("replayTimeline"));
    m_slider->setMinimumWidth(240);
    l->addWidget(m_slider, 1);
    m_end = label("replayEndLabel");
    l->addWidget(m_end);
    m_time = label("replayTimeLabel");
    l->addWidget(m_time);
    m_marker = label("replayMarkerLabel");
    l->addWidget(m_marker);
    m_indexing = label("replayIndexLabel");
    l->addWidget(m_indexing);

    // Together with onSliderChanged this limits the rate of seeks during a drag: the first
    // movement starts the timer, and later ones do not restart it, so the display keeps following
    // a handle that never rests.
    m_seekTimer.setSingleShot(true);
    m_seekTimer.setInterval(kSeekDelayMs);
    connect(&m_seekTimer, &QTimer::timeout, this, &TimelineBar::seekToSlider);
    connect(m_slider, &QSlider::valueChanged, this, &TimelineBar::onSliderChanged);
    connect(m_slider, &QSlider::sliderReleased, this, &TimelineBar::seekToSlider);
    connect(m_play, &QPushButton::clicked, this, &TimelineBar::onPlayClicked);
    connect(m_previous, &QPushButton::clicked, this, [this] { step(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { step(1); });
    connect(m_speed, &QComboBox::currentIndexChanged, this, [this] { m_replayer.setSpeed(chosenSpeed()); });

    connect(&m_replayer, &Replayer::progressed, this, &TimelineBar::refresh);
    connect(&m_replayer, &Replayer::indexProgress, this, [this](double fraction) {
        m_indexed = fraction;
        refresh();
    });
    // The marks are rebuilt before playing, so that the range fits the new recording when the
    // first progress arrives. The exchange clears the wish to play, and a later open by another
    // route does not start by itself.
    connect(&m_replayer, &Replayer::opened, this, [this] {
        m_indexed = -1;
        rebuildMarks();
        if (std::exchange(m_playWhenOpen, false))
            m_replayer.play(chosenSpeed());
        refresh();
    });
    connect(&m_replayer, &Replayer::openFailed, this, [this] {
        m_indexed = -1;
        m_playWhenOpen = false;
        refresh();
    });
    applyLanguage(m_language);
    rebuildMarks();
}

// Both flags are set before the call, so that a signal raised during it already finds them. From 0
// on, m_indexed shows the progress text; -1 hides it.
void TimelineBar::open(const QString& path)
{
    m_playWhenOpen = true;
    m_indexed = 0;
    m_replayer.open(path);
    refresh();
}

double TimelineBar::chosenSpeed() const { return m_speed->currentData().toDouble(); }

void TimelineBar::applyLanguage(UiLanguage language)
{
    m_language = language;
    for (int i = 0; i < m_speed->count(); ++i) {
        const double s = m_speed->itemData(i).toDouble();
        // Speed 0 stands for no waiting between lines and gets words; the others show as a factor,
        // such as 0.5×.
        m_speed->setItemText(i, s == 0 ? tr2(language, QStringLiteral("As fast as possible"), QStringLiteral("尽快"))
                                       : QStringLiteral("%1×").arg(s));
    }
    m_previous->setText(tr2(language, QStringLiteral("◀ Previous mark"), QStringLiteral("◀ 上一标记")));
    m_next->setText(tr2(language, QStringLiteral("Next mark ▶"), QStringLiteral("下一标记 ▶")));
    m_slider->setToolTip(tr2(language, QStringLiteral("Drag to a time: every open window shows that moment"),
                                       QStringLiteral("拖动到某一时刻：各窗口显示该时刻的状态")));
    refresh();
}

QString TimelineBar::markerText(const TimelineMarker& m, UiLanguage language)
{
    using K = TimelineMarker::Kind;
    switch (m.kind) {
    case K::FaultRaised: return tr2(language, QStringLiteral("Fault raised: "), QStringLiteral("故障出现：")) + bitNames(m.bits);
    case K::FaultCleared: return tr2(language, QStringLiteral("Fault cleared: "), QStringLiteral("故障消失：")) + bitNames(m.bits);
    case K::WarningRaised: return tr2(language, QStringLiteral("Warning raised: "), QStringLiteral("预警出现：")) + bitNames(m.bits);
    case K::WarningCleared: return tr2(language, QStringLiteral("Warning cleared: "),
                                                  QStringLiteral("预警消失：")) + bitNames(m.bits);
    case K::Login: return tr2(language, QStringLiteral("Logged in"), QStringLiteral("登录"));
    case K::LoginRefused: return tr2(language, QStringLiteral("Login refused"), QStringLiteral("登录被拒绝"));
    case K::Silence: return tr2(language, QStringLiteral("No lines (link lost?)"), QStringLiteral("无数据（连接中断？）"));
    }
    return {};
}

// Fits the slider's range and marks to the current index, or empties them when there is none. It
// also clears the mark label, which would otherwise name a mark of the previous recording.
void TimelineBar::rebuildMarks()
{
    const RecordingIndex* index = m_replayer.index();
    std::vector<MarkedSlider::Mark> marks;
    const qint64 span = index ? std::max<qint64>(0, index->lastMicros - index->firstMicros) : 0;
    // The step is one millisecond until the span reaches 2,000,000 seconds, about 23 days. A span
    // of 4,000,000,000,000 microseconds gives a step of 2001 and a maximum of about 1,999,000,500,
    // still below the int limit of 2,147,483,647.
    m_unitMicros = std::max<qint64>(1000, span / 2000000000 + 1);   // the slider's int holds the whole span
    // A new range can push the slider's value and raise valueChanged, which would be taken for a
    // drag and cause a seek.
    m_updating = true;
    m_slider->setRange(0, int(span / m_unitMicros));
    m_updating = false;
    if (index)
        for (const TimelineMarker& m : index->markers)
            marks.push_back({int((m.utcMicros - index->firstMicros) / m_unitMicros), markColor(m.kind)});
    m_slider->setMarks(std::move(marks));
    m_marker->clear();
}

// Brings the widgets in line with the replayer and never seeks, so it may be called from any of
// its signals.
void TimelineBar::refresh()
{
    const RecordingIndex* index = m_replayer.index();
    if (index && m_slider->maximum() != int((index->lastMicros - index->firstMicros) / m_unitMicros))
        rebuildMarks();   // a load() straight on the replayer
    const bool loaded = index != nullptr;
    m_indexing->setVisible(m_indexed >= 0);
    if (m_indexed >= 0)
        m_indexing->setText(tr2(m_language, QStringLiteral("Reading the recording… %1%"), QStringLiteral("正在读取记录… %1%"))
                                .arg(int(m_indexed * 100)));
    for (QWidget* w : std::initializer_list<QWidget*>{m_slider, m_play, m_previous, m_next, m_speed})
        w->setEnabled(loaded);
    m_play->setText(m_replayer.playing() ? tr2(m_language, QStringLiteral("Pause"), QStringLiteral("暂停"))
                                         : tr2(m_language, QStringLiteral("Play"), QStringLiteral("播放")));
    if (!loaded) {
        m_start->clear();
        m_end->clear();
        m_time->clear();
        return;
    }
    // A log without a date starts at 0: said instead of a day of 1970. The end carries its date
    // when it is on another day than the start (a recording over midnight).
    const bool sameDay = QDateTime::fromMSecsSinceEpoch(index->firstMicros / 1000, Qt::UTC).date()
                         == QDateTime::fromMSecsSinceEpoch(index->lastMicros / 1000, Qt::UTC).date();
    m_start->setText(index->dateUnread ? Replayer::dateUnreadText(m_language) : utcText(index->firstMicros, "yyyy-MM-dd HH:mm:ss"));
    m_end->setText(utcText(index->lastMicros, sameDay ? "HH:mm:ss 'UTC'" : "yyyy-MM-dd HH:mm:ss 'UTC'"));
    m_time->setText(QStringLiteral("%1 (%2 s)")
                        .arg(utcText(m_replayer.currentMicros(), "HH:mm:ss.zzz"))
                        .arg(m_replayer.elapsedSeconds(), 0, 'f', 1));
    // While the user holds the handle or a seek is waiting, the replay's own position must not
    // pull the slider away, or the chosen time would be lost before seekToSlider reads it.
    if (!m_slider->isSliderDown() && !m_seekTimer.isActive()) {
        m_updating = true;
        m_slider->setValue(int((m_replayer.currentMicros() - index->firstMicros) / m_unitMicros));
        m_updating = false;
    }
}

// Sees drags, clicks and keys alike; only changes made under m_updating are ignored.
void TimelineBar::onSliderChanged(int)
{
    if (m_updating)
        return;
    if (!m_seekTimer.isActive())
        m_seekTimer.start();
}

void TimelineBar::seekToSlider()
{
    // Releasing the handle comes here directly, so a timer still running from the drag would
    // repeat the seek.
    m_seekTimer.stop();
    const RecordingIndex* index = m_replayer.index();
    if (!index)
        return;
    // A whole slider step past its start, so that a line exactly at a mark is shown.
    const qint64 t = index->firstMicros + qint64(m_slider->value()) * m_unitMicros;
    // Rounding to steps can leave the last position short of the end: with a span of 2500
    // microseconds and a step of 1000 the maximum is 2, which means 2000. The right end therefore
    // aims just past the last line.
    m_replayer.seekToUtc(m_slider->value() == m_slider->maximum() ? index->lastMicros + 1 : t);
    refresh();
}

// Relies on the markers being in time order: forwards the first match is taken, backwards the last
// one found is kept. With marks at 100, 200 and 300 and the time at 201 after a jump to 200, next
// gives 300 and previous gives 100, because 200 + 1 is not below 201. Marks sharing one time are
// passed in a single step.
void TimelineBar::step(int direction)
{
    const RecordingIndex* index = m_replayer.index();
    if (!index || index->markers.empty())
        return;
    const qint64 now = m_replayer.currentMicros();
    const TimelineMarker* target = nullptr;
    // A seek to a mark shows its own line: the replay's time is then just after the mark.
    for (const TimelineMarker& m : index->markers) {
        if (direction > 0 && m.utcMicros >= now) {
            target = &m;
            break;
        }
        if (direction < 0 && m.utcMicros + 1 < now)
            target = &m;
    }
    // Before the first mark or after the last there is nothing to jump to, and both position and
    // label stay as they are.
    if (!target)
        return;
    m_replayer.seekToUtc(target->utcMicros + 1);
    m_marker->setText(markerText(*target, m_language));
    refresh();
}

// A paused replay is resumed and not played anew. In the remaining case, such as a recording that
// is loaded but not active, play gets the speed chosen in the box.
void TimelineBar::onPlayClicked()
{
    if (m_replayer.playing())
        m_replayer.pause();
    else if (m_replayer.active() && m_replayer.paused())
        m_replayer.resume();
    else
        m_replayer.play(chosenSpeed());
    refresh();
}

} // namespace bms
