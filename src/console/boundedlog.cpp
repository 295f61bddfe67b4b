/*
 * Keeps the newest lines of a log in memory and copies them to a text view only when flush is
 * called. append and clear just change m_lines and the flags; flush then either adds the last
 * m_unflushed lines or, after a clear or an overrun, rewrites the view.
 */
#include "boundedlog.h"

#include <QPlainTextEdit>
#include <QScrollBar>

namespace bms {

BoundedLog::BoundedLog(QPlainTextEdit* view, int maxLines) : m_view(view), m_max(maxLines)
{
    m_view->setReadOnly(true);
    m_view->setMaximumBlockCount(maxLines);
    m_view->setUndoRedoEnabled(false);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
}

void BoundedLog::append(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1String("\r\n"), start);
        // A last piece without CRLF counts as a line of its own.
        const qsizetype next = end < 0 ? text.size() : end + 2;
        if (end < 0)
            end = text.size();
        QString line = text.mid(start, end - start);
        // Network lines arrive with their CR; the view shows the line without it.
        while (line.endsWith(u'\r') || line.endsWith(u'\n'))
            line.chop(1);
        m_lines.push_back(std::move(line));
        ++m_unflushed;
        start = next;
    }
    while (int(m_lines.size()) > m_max)
        m_lines.pop_front();
    // With a limit of 1000 and 1500 new lines, 500 were dropped before the view saw them. The
    // count is cut to 1000, which keeps flush's iterator inside m_lines, and the view is
    // rewritten.
    if (m_unflushed > m_max) {
        m_unflushed = m_max;
        m_rebuild = true;
    }
    m_dirty = true;
}

void BoundedLog::clear()
{
    m_lines.clear();
    m_unflushed = 0;
    m_rebuild = true;
    m_dirty = true;
}

void BoundedLog::flush()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    if (m_rebuild) {
        m_rebuild = false;
        m_view->setPlainText(lines().join(u'\n'));
    } else if (m_unflushed > 0) {
        QStringList fresh;
        fresh.reserve(m_unflushed);
        for (auto it = m_lines.end() - m_unflushed; it != m_lines.end(); ++it)
            fresh << *it;
        m_view->appendPlainText(fresh.join(u'\n'));
    }
    m_unflushed = 0;
    if (QScrollBar* bar = m_view->verticalScrollBar())
        bar->setValue(bar->maximum());
}

QString BoundedLog::text() const
{
    QString t;
    for (const QString& l : m_lines)
        t += l + QLatin1String("\r\n");
    return t;
}

} // namespace bms
