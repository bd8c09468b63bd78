/*
 * Loads a picture from the program's Qt resources by number.
 */
#include "ui/GdiPlusBitmapResource.h"

namespace nuv {

bool CGdiPlusBitmapResource::Load(int id) {
    image_ = QImage(QStringLiteral(":/images/%1.png").arg(id));
    return !image_.isNull();
}

}  // namespace nuv
