// Renders an SVG of ours into a PNG of the given size; the build uses it for the icon sizes.
//   svgrender IN.svg OUT.png WIDTH [HEIGHT]
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: svgrender IN.svg OUT.png WIDTH [HEIGHT]\n");
        return 2;
    }
    // Text in the pictures needs fonts, which need a QGuiApplication; no display is wanted.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool okW = false, okH = true;
    const int width = args.at(3).toInt(&okW);
    const int height = args.size() > 4 ? args.at(4).toInt(&okH) : width;
    if (!okW || !okH || width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        std::fprintf(stderr, "svgrender: bad size\n");
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "svgrender: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, width, height));
    }
    if (!image.save(args.at(2), "PNG")) {
        std::fprintf(stderr, "svgrender: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
