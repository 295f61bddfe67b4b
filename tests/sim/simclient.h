// A client of the simulated installation written for the tests, independent of the tool's
// link code: it frames received bytes at CR LF the way the tool's network side does and keeps
// every line, so tests can wait for one and look at what else came.
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpSocket>
#include <QtTest>
#include <functional>

namespace simtest {

inline const QByteArray kDevice = "05F5E100";   // 100000000

// "T," dev "," type "," f1 "," ... "," CR LF
inline QByteArray tline(const QByteArray& type, const QList<QByteArray>& fields = {},
                        const QByteArray& device = kDevice)
{
    QByteArray line = "T," + device + ',' + type + ',';
    for (const QByteArray& f : fields)
        line += f + ',';
    return line + "\r\n";
}

// The password record: length byte, then the characters, padded with "0" to 11.
inline QList<QByteArray> passwordGroups(const QByteArray& password)
{
    QByteArray record = char(password.size()) + password;
    while (record.size() < 12)
        record += '0';
    return {record.mid(0, 4).toHex().toUpper(), record.mid(4, 4).toHex().toUpper(),
            record.mid(8, 4).toHex().toUpper()};
}

inline QList<QByteArray> fields(const QByteArray& line) { return line.split(','); }

using Match = std::function<bool(const QList<QByteArray>& f)>;

inline Match isType(const QByteArray& type)
{
    return [type](const QList<QByteArray>& f) { return f.size() > 2 && f[2] == type; };
}
inline Match isCan(const QByteArray& id)
{
    return [id](const QList<QByteArray>& f) { return f.size() > 3 && f[2] == "7" && f[3] == id; };
}

// Collects lines cut at CR LF (the CR LF removed).
class LineCollector {
public:
    void feed(const QByteArray& bytes)
    {
        m_buffer += bytes;
        for (qsizetype p; (p = m_buffer.indexOf("\r\n")) >= 0;) {
            lines << m_buffer.left(p);
            m_buffer.remove(0, p + 2);
        }
    }
    int count(const Match& m) const
    {
        int n = 0;
        for (const QByteArray& l : lines)
            n += m(fields(l)) ? 1 : 0;
        return n;
    }
    // The first line at or after `from` that matches; empty when none.
    QByteArray find(const Match& m, qsizetype from = 0) const
    {
        for (qsizetype i = from; i < lines.size(); ++i)
            if (m(fields(lines[i])))
                return lines[i];
        return {};
    }
    QList<QByteArray> lines;

private:
    QByteArray m_buffer;
};

class SimClient : public QObject {
public:
    SimClient()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, this, [this] { rx.feed(socket.readAll()); });
        QObject::connect(&socket, &QTcpSocket::disconnected, this, [this] { closed = true; });
    }
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(3000);
    }
    void send(const QByteArray& line)
    {
        socket.write(line);
        socket.flush();
    }
    // Waits until a line matching `m` arrived after line index `from`; returns it (empty on timeout).
    QByteArray waitFor(const Match& m, int timeoutMs = 3000, qsizetype from = 0)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (rx.find(m, from).isEmpty() && !deadline.hasExpired())
            QTest::qWait(10);
        return rx.find(m, from);
    }
    bool waitClosed(int timeoutMs = 3000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!closed && !deadline.hasExpired())
            QTest::qWait(10);
        return closed;
    }
    // Relay step (when `relay`) and login with `password`; true on "D,1".
    bool login(const QByteArray& password, bool relay = true)
    {
        const QByteArray p = relay ? "S" : "";
        if (relay)
            send(tline("S1"));
        if (waitFor(isType("B")).isEmpty())
            return false;
        const qsizetype from = rx.lines.size();
        send(tline(p + "C", passwordGroups(password)));
        const QByteArray d = waitFor(isType("D"), 3000, from);
        return d == "T," + kDevice + ",D,1,";
    }
    QTcpSocket socket;
    LineCollector rx;
    bool closed = false;
};

} // namespace simtest
