// A PostgreSQL server of the test's own: a new cluster in a temporary folder, listening on
// 127.0.0.1 at a free port and on a socket in that folder, stopped and removed at the end. The
// server will not run as root, so a test run as root (CI) runs it as `nobody`. Connections over
// TCP need a password; the socket is trusted (for the fixture's own statements).
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

class PgServer {
public:
    static constexpr const char* kBin = "/usr/lib/postgresql/15/bin";
    static constexpr const char* kUser = "tech";
    static constexpr const char* kPassword = "Sync-Pw-4411";
    static constexpr const char* kDatabase = "bmsdesk";

    PgServer()
    {
        // a folder the server's user may write: under /tmp, not the test's own
        m_dir.setAutoRemove(true);
        m_data = m_dir.filePath(QStringLiteral("data"));
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody) {
                m_uid = nobody->pw_uid;
                m_gid = nobody->pw_gid;
                ::chown(QFile::encodeName(m_dir.path()).constData(), m_uid, m_gid);
            }
        }
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    }
    ~PgServer() { stop(true); }

    QString error() const { return m_error; }
    int port() const { return m_port; }
    QString socketDir() const { return m_dir.path(); }
    bool running() const { return m_running; }

    // initdb, start, a role with a password and the database; false with error() when not (the
    // QPSQL driver missing among the reasons).
    bool start()
    {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            return fail(QStringLiteral("the QPSQL driver is not installed (libqt6sql6-psql)"));
        QFile pw(m_dir.filePath(QStringLiteral("pw")));
        if (!pw.open(QIODevice::WriteOnly) || pw.write("postgres-pw\n") < 0)
            return fail(QStringLiteral("cannot write the password file"));
        pw.close();
        chownToServer(pw.fileName());
        if (!run(QStringLiteral("initdb"), {QStringLiteral("-D"), m_data, QStringLiteral("-U"), QStringLiteral("postgres"),
                                            QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
                                            QStringLiteral("--pwfile=") + pw.fileName(), QStringLiteral("-E"), QStringLiteral("UTF8"),
                                            QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
                 120000))
            return false;
        QTcpServer probe;   // a free port, given back just before the server takes it
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return fail(QStringLiteral("no free port"));
        m_port = probe.serverPort();
        probe.close();
        if (!resume())
            return false;
        return admin({QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(QLatin1String(kUser), QLatin1String(kPassword)),
                      QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(QLatin1String(kDatabase), QLatin1String(kUser))},
                     QStringLiteral("postgres"));
    }

    // Starts the cluster again after stop().
    bool resume()
    {
        if (!run(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), m_data, QStringLiteral("-l"), m_dir.filePath(QStringLiteral("log")), QStringLiteral("-w"),
                  QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                  QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -F").arg(m_port).arg(m_dir.path()), QStringLiteral("start")},
                 90000))
            return false;
        m_running = true;
        return true;
    }

    bool stop(bool quietly = false)
    {
        if (!m_running)
            return true;
        m_running = false;
        return run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                                              QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("stop")},
                   90000)
               || quietly;
    }

    // Statements run through the socket as the cluster's superuser, in `database`.
    bool admin(const QStringList& statements, const QString& database = QLatin1String(kDatabase))
    {
        const QString name = QStringLiteral("pg-admin-") + QUuid::createUuid().toString(QUuid::Id128);
        bool ok = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(m_dir.path());
            db.setPort(m_port);
            db.setUserName(QStringLiteral("postgres"));
            db.setDatabaseName(database);
            if (!db.open()) {
                ok = fail(db.lastError().text());
            } else {
                QSqlQuery q(db);
                for (const QString& s : statements)
                    if (!q.exec(s)) {
                        ok = fail(s + QStringLiteral(": ") + q.lastError().text());
                        break;
                    }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    // The rows of one query (columns joined by '|'), or "error: …".
    QStringList rows(const QString& sql)
    {
        const QString name = QStringLiteral("pg-read-") + QUuid::createUuid().toString(QUuid::Id128);
        QStringList out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(m_dir.path());
            db.setPort(m_port);
            db.setUserName(QStringLiteral("postgres"));
            db.setDatabaseName(QLatin1String(kDatabase));
            if (!db.open()) {
                out << QStringLiteral("error: ") + db.lastError().text();
            } else {
                QSqlQuery q(db);
                if (!q.exec(sql))
                    out << QStringLiteral("error: ") + q.lastError().text();
                while (q.next()) {
                    QStringList cells;
                    for (int c = 0; c < q.record().count(); ++c)
                        cells << (q.value(c).isNull() ? QStringLiteral("NULL") : q.value(c).toString());
                    out << cells.join(u'|');
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    }
    QString value(const QString& sql) { return rows(sql).value(0); }

    // The address the tool is given (over TCP, with a password from elsewhere).
    QString url() const
    {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(QLatin1String(kUser)).arg(m_port).arg(QLatin1String(kDatabase));
    }

private:
    bool fail(const QString& why)
    {
        m_error = why;
        return false;
    }

    void chownToServer(const QString& path)
    {
        if (m_uid)
            ::chown(QFile::encodeName(path).constData(), m_uid, m_gid);
    }

    // One of the server's programs, as the server's user; bounded.
    bool run(const QString& program, const QStringList& args, int timeoutMs)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QString path = QString::fromLatin1(kBin) + u'/' + program;
        if (m_uid) {
            p.setProgram(QStringLiteral("setpriv"));
            p.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                                       QStringLiteral("--clear-groups"), path}
                           + args);
        } else {
            p.setProgram(path);
            p.setArguments(args);
        }
        p.setWorkingDirectory(m_dir.path());
        p.start();
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(5000);
            return fail(program + QStringLiteral(" did not finish"));
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return fail(program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll()));
        return true;
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/bmsdesk-pg-XXXXXX")};
    QString m_data;
    QString m_error;
    int m_port = 0;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_running = false;
};
