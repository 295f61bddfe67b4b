// A log shown in a QPlainTextEdit that keeps at most N lines and repaints on demand: appends
// only touch the line store, flush() writes what is new to the view (appending when it can,
// rebuilding only after a clear or when more than N lines arrived since the last flush).
#pragma once

#include <QString>
#include <QStringList>
#include <deque>

class QPlainTextEdit;

namespace bms {

class BoundedLog {
public:
    BoundedLog(QPlainTextEdit* view, int maxLines);

    // Appends a text that may hold several lines separated by CR LF; a final CR LF ends the
    // last line. Returns true when the view needs a flush.
    void append(const QString& text);
    void clear();
    void flush();
    bool dirty() const { return m_dirty; }

    int lineCount() const { return int(m_lines.size()); }
    QStringList lines() const { return {m_lines.begin(), m_lines.end()}; }
    // The log's text as it holds it: every line followed by CR LF.
    QString text() const;
    QPlainTextEdit* view() const { return m_view; }

private:
    QPlainTextEdit* m_view;
    int m_max;
    std::deque<QString> m_lines;
    int m_unflushed = 0;    // lines at the end of m_lines not yet in the view
    bool m_rebuild = false;
    bool m_dirty = false;
};

} // namespace bms
