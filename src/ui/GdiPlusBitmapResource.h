#pragma once

#include <QImage>

namespace nuv {

// A PNG picture of the program's resources, by its identifier (":/images/<id>.png").
class CGdiPlusBitmapResource {
public:
    CGdiPlusBitmapResource() = default;
    // A picture made elsewhere (drawn at run time, or by a test).
    explicit CGdiPlusBitmapResource(QImage image) : image_(std::move(image)) {}

    // True when the picture was found and decoded; a failed load leaves no picture.
    bool Load(int id);
    bool IsNull() const { return image_.isNull(); }
    const QImage& Image() const { return image_; }

private:
    QImage image_;
};

}  // namespace nuv
