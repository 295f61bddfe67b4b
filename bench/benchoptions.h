// The command line of a benchmark and how it fails. Its options are a table with their help;
// --help prints it (before any application object, so it needs no display), an option it does
// not take or a value that will not do is one line and exit 2. A measurement that cannot be made
// (a program that does not start or stalls, a link that does not come up) is one line
// "bench_x: reason" on stderr and exit 1: every wait of a benchmark has a bound.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

namespace bms::bench {

struct BenchOption {
    const char* name;    // without the dashes
    const char* value;   // the value's name; nullptr for a switch
    const char* help;
};

class BenchArgs {
public:
    // `about` says what the benchmark measures; `options` what it takes besides --help.
    BenchArgs(int argc, char** argv, const char* about, std::initializer_list<BenchOption> options)
        : m_options(options)
    {
        const QString program = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QStringLiteral("bench");
        m_name = program.section(QLatin1Char('/'), -1);
        for (int i = 1; i < argc && m_exit < 0; ++i) {
            const QString arg = QString::fromLocal8Bit(argv[i]);
            if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
                std::fputs(qPrintable(usage(about)), stdout);
                m_exit = 0;
                break;
            }
            const BenchOption* o = find(arg);
            if (!o) {
                refuse(QStringLiteral("unknown option %1 (see --help)").arg(arg));
            } else if (!o->value) {
                m_values[QString::fromLatin1(o->name)] = QString();
            } else if (i + 1 >= argc) {
                refuse(QStringLiteral("%1 takes %2").arg(arg, QLatin1String(o->value)));
            } else {
                m_values[QString::fromLatin1(o->name)] = QString::fromLocal8Bit(argv[++i]);
            }
        }
    }

    // The code to end with now (0 after --help, 2 for a command line that will not do), or -1.
    int early() const { return m_exit; }
    const QString& name() const { return m_name; }
    bool has(const char* option) const { return m_values.count(QString::fromLatin1(option)) > 0; }
    QString text(const char* option, const QString& fallback = QString()) const
    {
        const auto it = m_values.find(QString::fromLatin1(option));
        return it == m_values.end() ? fallback : it->second;
    }
    // A whole number of at least `min`; a value that is none ends the run with 2.
    int number(const char* option, int fallback, int min = 1)
    {
        if (!has(option))
            return fallback;
        bool ok = false;
        const int n = text(option).toInt(&ok);
        if (!ok || n < min) {
            refuse(QStringLiteral("--%1 takes a whole number of at least %2").arg(QLatin1String(option)).arg(min));
            return fallback;
        }
        return n;
    }
    // Comma-separated whole numbers of at least 1 (--rates 7634,76340).
    QList<int> numbers(const char* option, const QList<int>& fallback)
    {
        if (!has(option))
            return fallback;
        QList<int> out;
        for (const QString& s : text(option).split(QLatin1Char(','))) {
            bool ok = false;
            const int n = s.toInt(&ok);
            if (!ok || n < 1) {
                refuse(QStringLiteral("--%1 takes whole numbers of at least 1, comma-separated").arg(QLatin1String(option)));
                return fallback;
            }
            out << n;
        }
        return out;
    }

    // "bench_x: reason" on stderr; returns `code` for main to end with.
    int fail(const QString& reason, int code = 1) const
    {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", qPrintable(m_name), qPrintable(reason));
        std::fflush(stderr);
        return code;
    }

private:
    const BenchOption* find(const QString& arg) const
    {
        for (const BenchOption& o : m_options)
            if (arg == QLatin1String("--") + QLatin1String(o.name))
                return &o;
        return nullptr;
    }
    void refuse(const QString& reason)
    {
        if (m_exit < 0)
            m_exit = fail(reason, 2);
    }
    QString usage(const char* about) const
    {
        QString out = QStringLiteral("Usage: %1 [options]\n%2\n\nOptions:\n").arg(m_name, QString::fromUtf8(about));
        std::vector<BenchOption> all(m_options);
        all.push_back({"help", nullptr, "Print these options and exit."});
        for (const BenchOption& o : all) {
            const QString left = QStringLiteral("  --%1%2").arg(QLatin1String(o.name), o.value ? QStringLiteral(" ") + QLatin1String(o.value) : QString());
            out += left.leftJustified(30) + u' ' + QString::fromUtf8(o.help) + u'\n';
        }
        out += QStringLiteral("\nExit codes: 0 measured, 1 a measurement could not be made (the reason on stderr), "
                              "2 an option that will not do.\n");
        return out;
    }

    QString m_name;
    std::vector<BenchOption> m_options;
    std::map<QString, QString> m_values;
    int m_exit = -1;
};

// Runs `fn` on the thread of `anchor` and waits for it, at most `ms`. A thread of the benchmark's
// own that does not answer leaves nothing to measure or to tear down: the benchmark says so and
// ends at once.
inline void callOn(QObject* anchor, std::function<void()> fn, const char* what, int ms = 10000)
{
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(anchor, [fn = std::move(fn), done] {
        fn();
        done->release();
    }, Qt::QueuedConnection);
    if (!done->tryAcquire(1, ms)) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s did not answer within %d s\n", qPrintable(QCoreApplication::applicationName()), what,
                     ms / 1000);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

} // namespace bms::bench
