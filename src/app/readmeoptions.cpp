// readme_options: the README's table of bmsdesk's options, made from the command line's own table
// (the one --help is made from) and the window catalog. Prints it; with --write README.md it
// replaces the table between the README's markers. tst_commandline keeps the two equal.
#include "allwindows.h"
#include "commandline.h"
#include "windowcatalog.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <cstdio>

using namespace bms;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    WindowCatalog catalog;
    registerAllWindows(catalog);
    QStringList windows;
    for (const WindowEntry& e : catalog.entries())
        windows << e.shortName;
    const QString table = optionTableMarkdown(windows);
    const QStringList args = app.arguments();
    if (args.size() == 1) {
        std::fputs(table.toUtf8().constData(), stdout);
        return 0;
    }
    if (args.size() != 3 || args[1] != QLatin1String("--write")) {
        std::fputs("usage: readme_options [--write README.md]\n", stderr);
        return 2;
    }
    QFile in(args[2]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "readme_options: %s: %s\n", qPrintable(args[2]), qPrintable(in.errorString()));
        return 1;
    }
    QString text = QString::fromUtf8(in.readAll());
    in.close();
    const qsizetype begin = text.indexOf(kOptionTableBegin);
    const qsizetype end = text.indexOf(kOptionTableEnd);
    if (begin < 0 || end < begin) {
        std::fprintf(stderr, "readme_options: %s has no markers %s ... %s\n", qPrintable(args[2]), qPrintable(QString(kOptionTableBegin)),
                     qPrintable(QString(kOptionTableEnd)));
        return 1;
    }
    text.replace(begin, end - begin, QString(kOptionTableBegin) + u'\n' + table);
    QSaveFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit()) {
        std::fprintf(stderr, "readme_options: %s: %s\n", qPrintable(args[2]), qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
