#include "ProgramPictures.h"

#include <QImage>

// The resources live in a static library; naming their initialiser keeps the linker from
// dropping them.
static void initPictureResources() { Q_INIT_RESOURCE(zk73pictures); }

namespace ProgramPictures {

QPixmap splash(QSize size, qreal devicePixelRatio)
{
    initPictureResources();
    // Rendered at twice the window's size, so it stays sharp up to 200 % scaling.
    const QImage source(QStringLiteral(":/zk73/splash.png"));
    QPixmap picture = QPixmap::fromImage(
        source.scaled(size * devicePixelRatio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

QIcon icon()
{
    initPictureResources();
    QIcon icon;
    for (int size : { 16, 32, 48, 64, 128, 256 })
        icon.addFile(QStringLiteral(":/zk73/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace ProgramPictures
