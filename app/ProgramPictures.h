#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// The program's pictures: the splash artwork and the program icon. Where Qt can draw SVG they are
// drawn from the SVG sources at the size asked; elsewhere (the Windows build) from PNGs the build
// rendered from the same sources on the host.
namespace ProgramPictures {

// The splash artwork at the given size in device-independent pixels, for the given pixel ratio.
QPixmap splash(QSize size, qreal devicePixelRatio);

// The program icon, 16 to 256 pixels.
QIcon icon();

} // namespace ProgramPictures
