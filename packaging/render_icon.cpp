// Renders the application's SVG icon as PNG files of the given sizes (for the icon theme):
//   render_icon ICON.svg OUTDIR SIZE...   -> OUTDIR/SIZExSIZE/apps/bmsdesk.png
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv)
{
    // The platform plugin is chosen while QGuiApplication is constructed, so this has to come
    // first; offscreen lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: render_icon ICON.svg OUTDIR SIZE...\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "render_icon: %s is not an SVG image\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        // toInt() gives 0 for text that is not a number, so the range check below rejects that
        // too.
        const int size = QByteArray(argv[i]).toInt();
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "render_icon: bad size %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, and the icon may not cover them all.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        // The one size fills both %2 places: 48 gives OUTDIR/48x48/apps.
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        // mkpath() also succeeds when the directory exists, so reruns overwrite the icons.
        if (!QDir().mkpath(dir) || !image.save(dir + QStringLiteral("/bmsdesk.png"))) {
            std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
