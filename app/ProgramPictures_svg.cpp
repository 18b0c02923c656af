/*
 * Draws the splash and the icon from embedded SVGs with QSvgRenderer, each onto a transparent
 * pixmap of the size needed.
 */
#include "ProgramPictures.h"

#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library; naming their initialiser keeps the linker from
// dropping them.
static void initPictureResources() { Q_INIT_RESOURCE(zk73splash); }

namespace ProgramPictures {

QPixmap splash(QSize size, qreal devicePixelRatio)
{
    initPictureResources();
    // Allocated in device pixels: 800 x 641 at ratio 1.5 becomes 1200 x 962. With the ratio set on
    // the pixmap, the painter below works in the unscaled size.
    QPixmap picture(size * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/zk73/splash.svg"));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return picture;
}

QIcon icon()
{
    initPictureResources();
    QSvgRenderer renderer(QStringLiteral(":/zk73/zk73tool.svg"));
    QIcon icon;
    for (int size : { 16, 32, 48, 64, 128, 256 }) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        // Painting must end before the pixmap is handed to the icon, as a pixmap should not be
        // copied while being painted on.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace ProgramPictures
