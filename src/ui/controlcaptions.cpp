/*
 * Finds a readable name and unit for the values of a module window, in either language. The
 * constructor indexes the window's labels, caption table and parameter rows once; captionOf() then
 * tries the surest source first and ends with the group's name and a position. Chinese captions
 * with a differing translation are collected on the way, and the English ones are shared through
 * the value model, so that a text one window cannot translate may be known from another.
 * describeValues() runs this for both languages and fills the gaps in the value entries.
 */
#include "controlcaptions.h"

#include "captions.h"
#include "modulewindow.h"
#include "parameterrow.h"
#include "valuelabel.h"
#include "valuemodel.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QRegularExpression>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextDocumentFragment>

#include <cstring>

namespace bms {

namespace {

// Brings captions to one form, so that texts from the table, a row or a label compare equal:
// markup, extra spaces and closing colons of either width go. "Voltage :" becomes "Voltage".
QString cleaned(QString text)
{
    if (Qt::mightBeRichText(text))
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
    text = text.simplified();
    while (text.endsWith(u':') || text.endsWith(u'：'))
        text.chop(1);
    return text.trimmed();
}

QString rowCaption(const RowSpec& spec, UiLanguage language)
{
    // a row the form captions "*" (a reserved register) is named by its key
    const auto usable = [](const char* text) { return *text && std::strcmp(text, "*") != 0; };
    const char* chinese = usable(spec.chinese) ? spec.chinese : spec.key;
    // A missing English caption takes the Chinese choice, which may itself be the key. Both
    // languages then give the same text, and learn() stores no pair for it.
    const char* english = usable(spec.english) ? spec.english : chinese;
    return tr2(language, english, chinese);
}

// The layout (at any depth under the parent's own) that holds `w` as an item.
QLayout* layoutHolding(QLayout* layout, const QWidget* w)
{
    // Items that are widgets or spacers have no layout, so the recursion below passes null here.
    if (!layout)
        return nullptr;
    if (layout->indexOf(const_cast<QWidget*>(w)) >= 0)
        return layout;
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* found = layoutHolding(layout->itemAt(i)->layout(), w))
            return found;
    return nullptr;
}

QWidget* widgetAt(QGridLayout* grid, int row, int column)
{
    // Null for an empty cell, and also for one that holds a nested layout or a spacer.
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

} // namespace

ControlCaptions::ControlCaptions(const ModuleWindow& window, UiLanguage language, ValueModel* known)
    : m_window(window), m_language(language), m_known(known)
{
    // one walk of the window for every look-up by name after it
    for (const QLabel* l : window.findChildren<QLabel*>())
        if (!l->objectName().isEmpty() && !m_labels.contains(l->objectName()))
            m_labels.insert(l->objectName(), l);
    // The table is learned before the parameter rows, and learn() keeps the first entry, so the
    // table wins where both translate the same Chinese text.
    for (const Caption& c : window.captions()) {
        QString text = captionText(c, language);
        if (text.isEmpty())
            text = QString::fromUtf8(c.chinese);
        m_table.insert(QString::fromUtf8(c.objectName), text);
        learn(QString::fromUtf8(c.chinese), text);
    }
    for (const ParameterTable* table : window.findChildren<ParameterTable*>())
        for (int i = 0; i < table->size(); ++i) {
            const ParameterTable::Row& row = table->row(i);
            const QString text = rowCaption(*row.spec, language);
            learn(rowCaption(*row.spec, UiLanguage::Chinese), text);
            // Both the display and its caption label lead to the row's text, so either can be
            // asked for by its pointer.
            if (row.display)
                m_rows.insert(row.display, text);
            if (row.caption)
                m_rows.insert(row.caption, text);
        }
    // The shared captions map Chinese to English, so a Chinese instance has nothing to add.
    if (known && language == UiLanguage::English)
        for (auto it = m_byChinese.cbegin(); it != m_byChinese.cend(); ++it)
            known->learnCaption(it.key(), it.value());
}

void ControlCaptions::learn(const QString& chinese, const QString& text)
{
    const QString key = cleaned(chinese);
    // A pair that reads the same in both languages is not stored; the key stays free for a later
    // entry that does translate it.
    if (const QString value = cleaned(text); !key.isEmpty() && value != key && !m_byChinese.contains(key))
        m_byChinese.insert(key, value);
}

QString ControlCaptions::translated(const QString& text) const
{
    // Keys are stored cleaned, so a text with its colon still on finds nothing. The window's own
    // captions go before the shared ones, and an unknown text comes back unchanged.
    if (const auto own = m_byChinese.constFind(text); own != m_byChinese.cend())
        return *own;
    if (m_known && m_language == UiLanguage::English)
        if (const QString english = m_known->englishCaption(text); !english.isEmpty())
            return english;
    return text;
}

void ControlCaptions::learnFrom(const ControlCaptions& other)
{
    // Texts are taken over as they stand, so the other instance should be of the same language.
    // Entries already here are kept.
    for (auto it = other.m_byChinese.cbegin(); it != other.m_byChinese.cend(); ++it)
        if (!m_byChinese.contains(it.key()))
            m_byChinese.insert(it.key(), it.value());
}

bool ControlCaptions::isValue(const QWidget* widget)
{
    // The language does not matter here: only whether a cell caption exists is asked.
    return qobject_cast<const ValueLabel*>(widget) || cellCaption(widget, UiLanguage::English).has_value();
}

QString ControlCaptions::objectCaption(const QString& objectName) const
{
    // An unnamed control must not look up the empty name, which in the caption table stands for
    // the window title.
    return objectName.isEmpty() ? QString() : m_table.value(objectName);
}

QString ControlCaptions::labelText(const QLabel* label) const
{
    // A row's text may still be Chinese when it has no English caption, so it gets a chance to be
    // translated too.
    if (const auto row = m_rows.constFind(label); row != m_rows.cend())
        return translated(*row);
    if (const QString text = objectCaption(label->objectName()); !text.isEmpty())
        return cleaned(text);
    return translated(cleaned(label->text()));
}

const QLabel* ControlCaptions::captionLabelOf(const QWidget* control) const
{
    // Values, blank labels and the "*" of reserved rows cannot name anything, so each search below
    // passes over them as captions.
    const auto isCaption = [this](const QWidget* w) {
        const auto* l = qobject_cast<const QLabel*>(w);
        if (!l || isValue(l))
            return false;
        const QString text = labelText(l);
        return !text.isEmpty() && text != u"*";
    };
    const auto named = [&](const QString& name) -> const QLabel* {
        const QLabel* l = m_labels.value(name);
        return l && isCaption(l) ? l : nullptr;
    };
    // the naming rule: X值标签 beside X标记标签 (or X值标记标签, X标题)
    const QString name = control->objectName();
    if (name.endsWith(u"值标签")) {
        // Drops the three characters of 值标签: 总压值标签 gives the stem 总压, and 总压标记标签 is tried first.
        const QString stem = name.chopped(3);
        const QStringList candidates{stem + QStringLiteral("标记标签"), stem + QStringLiteral("值标记标签"),
                                     stem + QStringLiteral("标题")};
        for (const QString& candidate : candidates)
            if (const QLabel* l = named(candidate))
                return l;
    }
    QWidget* parent = control->parentWidget();
    if (!parent)
        return nullptr;
    // A buddy set in Qt ties label and control explicitly, so it goes before any guess from the
    // layout.
    for (const QLabel* l : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (l->buddy() == control && isCaption(l))
            return l;
    QLayout* layout = layoutHolding(parent->layout(), control);
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(const_cast<QWidget*>(control)), &row, &column, &rowSpan, &columnSpan);
        // Walks left from the control past empty cells, buttons and edit boxes to the nearest
        // caption. Meeting a value ends the search at once, without a look at the cell above.
        for (int c = column - 1; c >= 0; --c)
            if (QWidget* w = widgetAt(grid, row, c); w && isCaption(w))
                return static_cast<const QLabel*>(w);
            else if (w && isValue(w))
                return nullptr;   // the caption of the value to the left is not this one's
        if (QWidget* above = row > 0 ? widgetAt(grid, row - 1, column) : nullptr; above && isCaption(above))
            return static_cast<const QLabel*>(above);
        return nullptr;
    }
    if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
        const int index = box->indexOf(const_cast<QWidget*>(control));
        // Earlier items are to the left in a row and above in a column. Spacers and nested layouts
        // give no widget and are stepped over.
        for (int i = index - 1; i >= 0; --i) {
            QWidget* w = box->itemAt(i)->widget();
            if (w && isCaption(w))
                return static_cast<const QLabel*>(w);
            if (w && isValue(w))
                break;
        }
        return nullptr;
    }
    // Other kinds of layout give no caption; positions are compared only where no layout holds the
    // control.
    if (layout)
        return nullptr;
    // drawn at fixed places: the nearest caption on the same line to the left
    const QRect g = control->geometry();
    const QLabel* best = nullptr;
    for (const QLabel* l : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const QRect o = l->geometry();
        // The label must end at or before the control's left edge and cover its middle height. For
        // a control starting at x 100, a label ending at 90 beats one ending at 60.
        if (l == control || !isCaption(l) || o.right() > g.left() || o.bottom() < g.center().y() || o.top() > g.center().y())
            continue;
        if (!best || o.right() > best->geometry().right())
            best = l;
    }
    return best;
}

QString ControlCaptions::groupCaption(const QWidget* control) const
{
    // The nearest ancestor with a name wins. A group box with neither table caption nor title is
    // passed over, and the climb goes on outwards.
    for (const QWidget* w = control->parentWidget(); w && w != &m_window; w = w->parentWidget()) {
        if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
            const QString text = cleaned(objectCaption(group->objectName()));
            if (!text.isEmpty())
                return text;
            if (!group->title().trimmed().isEmpty())
                return cleaned(group->title());
        }
        // Qt keeps tab pages in a stacked widget inside the tab widget, so a page is known by its
        // parent and grandparent.
        if (const auto* stack = qobject_cast<const QStackedWidget*>(w->parentWidget()))
            if (const auto* tabs = qobject_cast<const QTabWidget*>(stack->parentWidget()))
                if (const int index = tabs->indexOf(const_cast<QWidget*>(w)); index >= 0) {
                    const QString text = cleaned(objectCaption(w->objectName()));
                    return text.isEmpty() ? cleaned(tabs->tabText(index)) : text;
                }
    }
    const QString title = cleaned(objectCaption(QString()));
    return title.isEmpty() ? cleaned(m_window.windowTitle()) : title;
}

int ControlCaptions::positionInGroup(const QWidget* control) const
{
    // Counts from the nearest group box, or from the window when there is none. A value counts
    // itself, so the first gets 1; a value created ahead of the others shifts their numbers.
    const QWidget* group = control->parentWidget();
    while (group && group != &m_window && !qobject_cast<const QGroupBox*>(group))
        group = group->parentWidget();
    int position = 0;
    for (const QWidget* w : (group ? group : control)->findChildren<QWidget*>()) {
        if (isValue(w))
            ++position;
        if (w == control)
            return position;
    }
    return position + 1;
}

QString ControlCaptions::unitOf(const QWidget* control) const
{
    // The whole text has to be a unit: "mV" and "%" match, "Volt" does not. Built once and shared
    // by later calls.
    static const QRegularExpression unit(QStringLiteral(R"(^(?:[kMm]?(?:V|A|W|Wh|Ah|Hz|Ω|ohm|Ohm|s)|kWh|%|°C|℃|min|h|rpm)$)"));
    const auto unitText = [](const QWidget* w) {
        const auto* l = qobject_cast<const QLabel*>(w);
        if (!l || isValue(l))
            return QString();
        const QString text = cleaned(l->text());
        return unit.match(text).hasMatch() ? text : QString();
    };
    QWidget* parent = control->parentWidget();
    QLayout* layout = parent ? layoutHolding(parent->layout(), control) : nullptr;
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(const_cast<QWidget*>(control)), &row, &column, &rowSpan, &columnSpan);
        // The span is added to step past a wide control: one at column 2 spanning 2 has its unit
        // looked for in column 4.
        return unitText(widgetAt(grid, row, column + columnSpan));
    }
    if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
        const int next = box->indexOf(const_cast<QWidget*>(control)) + 1;
        return next < box->count() ? unitText(box->itemAt(next)->widget()) : QString();
    }
    // Controls at fixed places get no unit, as there is no next cell to look in.
    return {};
}

QString ControlCaptions::captionOf(const QWidget* control) const
{
    if (const auto row = m_rows.constFind(control); row != m_rows.cend())
        return translated(*row);
    // Row and column are joined, as in "Cell 3, Voltage"; if one is missing, the other stands
    // alone.
    if (const auto cell = cellCaption(control, m_language)) {
        const QLabel* rowLabel = cell->rowCaptionObject.isEmpty() ? nullptr : m_labels.value(cell->rowCaptionObject);
        const QString row = rowLabel ? labelText(rowLabel) : QString();
        if (row.isEmpty())
            return cell->column;
        return cell->column.isEmpty() ? row : row + tr2(m_language, ", ", "，") + cell->column;
    }
    if (const QLabel* label = captionLabelOf(control))
        return labelText(label);
    // Last resort, so that a value without a caption can still be told from its neighbours: "Pack,
    // value 2".
    const QString group = groupCaption(control);
    const int position = positionInGroup(control);
    return tr2(m_language, "%1, value %2", "%1 第%2项").arg(group).arg(position);
}

void describeValues(ModuleWindow& window, UiLanguage shown)
{
    ValueModel& model = window.context().link().values();
    const UiLanguage other = shown == UiLanguage::Chinese ? UiLanguage::English : UiLanguage::Chinese;
    // the English first: it teaches the model this window's captions before either is read
    const ControlCaptions english(window, UiLanguage::English, &model);
    const ControlCaptions chinese(window, UiLanguage::Chinese, &model);
    const ControlCaptions& now = shown == UiLanguage::English ? english : chinese;
    const ControlCaptions& then = other == UiLanguage::English ? english : chinese;
    for (ValueLabel* label : window.findChildren<ValueLabel*>())
        if (ValueEntry* e = label->entry()) {
            // Two references pick the entry's fields by language, so one set of rules serves both.
            // The shown language is worked out anew unless the label was described with a usable
            // text; the other is filled only where it is empty or "*".
            QString& mine = shown == UiLanguage::Chinese ? e->chinese : e->english;
            QString& theirs = shown == UiLanguage::Chinese ? e->english : e->chinese;
            // a reserved row's "*" names nothing
            if (!label->described() || mine.isEmpty() || mine == u"*")
                mine = now.captionOf(label);
            if (theirs.isEmpty() || theirs == u"*")
                theirs = then.captionOf(label);
            // A unit the entry already has is kept; the layout is searched only when there is
            // none.
            if (e->unit.isEmpty())
                ValueModel::describe(*e, {}, {}, now.unitOf(label));
        }
}

} // namespace bms
