#include "ui/TiledBackground.h"

#include <QPalette>
#include <QPixmap>
#include <QWidget>

#include "ui/GdiPlusBitmapResource.h"

namespace nuv {

void SetTiledBackground(QWidget* window, int id) {
    CGdiPlusBitmapResource tile;
    if (!tile.Load(id)) return;
    // The average colour: the picture scaled down to one pixel.
    const QColor average =
        tile.Image().scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
    QPalette palette = window->palette();
    palette.setBrush(QPalette::Window, QBrush(average, QPixmap::fromImage(tile.Image())));
    window->setPalette(palette);
}

}  // namespace nuv
