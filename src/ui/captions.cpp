/*
 * Writes one language of a caption table into a window's controls, and lets a table cell carry its
 * own naming. applyCaptions looks up a row's control below the root, and setCaption picks the
 * setter by the widget's type. Separately, setCellCaption stores names as dynamic properties on
 * the cell, and cellCaption reads them back in the language asked for.
 */
#include "captions.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

namespace bms {

namespace {
bool setCaption(QWidget* w, const QString& text)
{
    // Comes before the type checks: a page that is itself a group box would otherwise get its
    // title changed and its tab left alone.
    if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget())) {
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
            const int index = tabs->indexOf(w);
            if (index >= 0) {
                tabs->setTabText(index, text);
                return true;
            }
        }
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(text);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else
        return false;
    return true;
}
} // namespace

int applyCaptions(QWidget* root, std::span<const Caption> table, UiLanguage language)
{
    int missing = 0;
    for (const Caption& c : table) {
        const QString text = captionText(c, language);
        if (!*c.objectName) {
            root->setWindowTitle(text);
            continue;
        }
        auto* w = root->findChild<QWidget*>(QString::fromUtf8(c.objectName));
        // A control that is found but has a type setCaption does not handle counts as missing too.
        if (!w || !setCaption(w, text))
            ++missing;
    }
    return missing;
}

namespace {
constexpr char kCellRow[] = "cellCaptionRow";
constexpr char kCellColumnChinese[] = "cellCaptionColumnZh";
constexpr char kCellColumnEnglish[] = "cellCaptionColumnEn";
} // namespace

void setCellCaption(QWidget* cell, const QString& rowCaptionObject, const QString& columnChinese,
                    const QString& columnEnglish)
{
    cell->setProperty(kCellRow, rowCaptionObject);
    cell->setProperty(kCellColumnChinese, columnChinese);
    cell->setProperty(kCellColumnEnglish, columnEnglish);
}

std::optional<CellCaption> cellCaption(const QWidget* cell, UiLanguage language)
{
    const QVariant row = cell->property(kCellRow);
    // Only a cell without the row property gives nullopt; a heading cell's empty row name is still
    // a valid variant.
    if (!row.isValid())
        return std::nullopt;
    const char* column = language == UiLanguage::Chinese ? kCellColumnChinese : kCellColumnEnglish;
    return CellCaption{row.toString(), cell->property(column).toString()};
}

} // namespace bms
