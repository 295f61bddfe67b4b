// Reading a history file behind the store's back, for the tests: rows of one query through a
// connection of the test's own.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

struct HistoryFile {
    explicit HistoryFile(const QString& path, const QString& name = QStringLiteral("test-reader")) : m_name(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~HistoryFile()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    bool exec(const QString& sql) const
    {
        QSqlQuery q(db());
        return q.exec(sql);
    }
    // Each row's columns joined by '|'.
    QStringList rows(const QString& sql) const
    {
        QStringList out;
        QSqlQuery q(db());
        if (!q.exec(sql))
            return {QStringLiteral("error: ") + q.lastError().text()};
        while (q.next()) {
            QStringList cells;
            for (int c = 0; c < q.record().count(); ++c)
                cells << (q.value(c).isNull() ? QStringLiteral("NULL") : q.value(c).toString());
            out << cells.join(u'|');
        }
        return out;
    }
    QString value(const QString& sql) const { return rows(sql).value(0); }

private:
    QString m_name;
};
