#include <gtest/gtest.h>

#include <QImage>

#include "app/ControlIds.h"
#include "ui/MainWindow.h"

namespace nuv {
namespace {

// Share of a control's drawn pixels that have exactly the status colour.
double StatusColourShare(QWidget* control) {
    const QImage image = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb brush = MainWindow::StaticBrushColor().rgb();
    qint64 matching = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) matching += image.pixel(x, y) == brush;
    return image.isNull() ? 0.0 : double(matching) / (double(image.width()) * image.height());
}

TEST(MainWindowStatusBrush, StatusTextsLabelsAndIntervalControlsSitOnTheStatusColour) {
    MainWindow window;
    window.show();
    // The check boxes, the read-only interval and its slider as well as the texts and labels.
    const int onBrush[] = {ids::kAutoChangeBox, ids::kIntervalSlider, ids::kIntervalMinutesEdit,
                           ids::kCheckAllBox,   ids::kCurrentIpLabel, ids::kUsageTimeLabel,
                           ids::kStateLabel,    ids::kCurrentIpText,  ids::kUsageTimeText,
                           ids::kStatusText,    ids::kExpiryText,     ids::kDynamicProductText,
                           ids::kLogLink};
    window.SetText(ids::kIntervalMinutesEdit, "5분");
    for (int id : onBrush) {
        QWidget* control = window.Control(id);
        ASSERT_NE(control, nullptr) << id;
        EXPECT_GT(StatusColourShare(control), 0.3) << id;
    }
    // Buttons keep their own look.
    EXPECT_LT(StatusColourShare(window.Control(ids::kRandomOrderButton)), 0.05);
}

}  // namespace
}  // namespace nuv
