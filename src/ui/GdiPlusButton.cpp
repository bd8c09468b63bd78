#include "ui/GdiPlusButton.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <span>

#include "drawing/ColorMatrix.h"

namespace nuv {
namespace {

// The picture with `transform` applied to each of its straight (not premultiplied) pixels.
QImage Transformed(const QImage& picture, std::uint32_t (*transform)(std::uint32_t)) {
    QImage result = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(result.scanLine(y));
        TransformPixels(std::span(line, static_cast<std::size_t>(result.width())), transform);
    }
    return result;
}

std::size_t Index(ButtonLook look) {
    return static_cast<std::size_t>(look);
}

}  // namespace

CGdiPlusButton::CGdiPlusButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    tooltipDelay_.setSingleShot(true);
    tooltipDelay_.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire a little early
    tooltipDelay_.setInterval(kTooltipDelayMs);
    connect(&tooltipDelay_, &QTimer::timeout, this, &CGdiPlusButton::ShowTooltipNow);
}

void CGdiPlusButton::SetStandardImage(std::unique_ptr<CGdiPlusBitmapResource> image) {
    standardImage_ = std::move(image);
    // Every look comes from this picture; the background under the button stays as taken.
    looks_ = {};
    looksRendered_ = false;
    // The picture gives the button its size, as the dialog's fixed places did.
    if (standardImage_ && !standardImage_->IsNull())
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

void CGdiPlusButton::SetHoverImage(std::unique_ptr<CGdiPlusBitmapResource> image) {
    hoverImage_ = std::move(image);
    looks_[Index(ButtonLook::Hover)] = QImage();
    looksRendered_ = false;
    update();
}

bool CGdiPlusButton::LoadImages(int standardId, int hoverId) {
    auto standard = std::make_unique<CGdiPlusBitmapResource>();
    if (!standard->Load(standardId)) return false;
    SetStandardImage(std::move(standard));
    if (hoverId != 0) {
        auto hover = std::make_unique<CGdiPlusBitmapResource>();
        if (hover->Load(hoverId)) SetHoverImage(std::move(hover));
    }
    return true;
}

void CGdiPlusButton::SetTooltipText(const QString& text, bool activate) {
    HideTooltip();
    tooltipText_ = text;
    tooltipActive_ = activate;
    // The rest before the tip counts from the last move over the button.
    setMouseTracking(!text.isEmpty());
}

void CGdiPlusButton::SetShowDisabled(bool showDisabled) {
    if (showDisabled_ == showDisabled) return;
    showDisabled_ = showDisabled;
    update();
}

QSize CGdiPlusButton::sizeHint() const {
    if (standardImage_ && !standardImage_->IsNull()) return standardImage_->Image().size();
    return QPushButton::sizeHint();
}

void CGdiPlusButton::paintEvent(QPaintEvent*) {
    if (!standardImage_ || standardImage_->IsNull()) return;
    if (!looksRendered_) RenderLooks();
    currentLook_ = ChooseLook(showDisabled_, isDown(), hovering_);
    QPainter painter(this);
    painter.drawImage(0, 0, looks_[Index(currentLook_)]);
}

QImage CGdiPlusButton::CaptureBackground() const {
    QImage background(size(), QImage::Format_ARGB32_Premultiplied);
    background.fill(Qt::transparent);
    // What shows under the button is the background of the nearest ancestor that paints one:
    // the window itself, or a panel that fills its own.
    QWidget* source = parentWidget();
    while (source && !source->isWindow() && !source->autoFillBackground())
        source = source->parentWidget();
    if (!source) return background;
    const QRect area(mapTo(source, QPoint(0, 0)), size());
    // The ancestor's background and its own painting only, without its children: this button
    // and its neighbours are not part of what lies under it.
    source->render(&background, QPoint(0, 0), QRegion(area), QWidget::DrawWindowBackground);
    return background;
}

QImage CGdiPlusButton::Compose(const QImage& picture, QPoint at) const {
    QImage look = background_;
    QPainter painter(&look);
    painter.drawImage(at, picture);
    return look;
}

void CGdiPlusButton::RenderLooks() {
    // Taken once: later changes of the window's background are not taken over, and the looks
    // never need the window again.
    if (background_.isNull()) background_ = CaptureBackground();
    const QImage& standard = standardImage_->Image();
    auto missing = [this](ButtonLook look) { return looks_[Index(look)].isNull(); };
    if (missing(ButtonLook::Normal)) looks_[Index(ButtonLook::Normal)] = Compose(standard, {0, 0});
    // Pressed: the picture moves one pixel right and down.
    if (missing(ButtonLook::Pressed))
        looks_[Index(ButtonLook::Pressed)] = Compose(standard, {1, 1});
    if (missing(ButtonLook::Hover)) {
        const bool ownHover = hoverImage_ && !hoverImage_->IsNull();
        looks_[Index(ButtonLook::Hover)] =
            Compose(ownHover ? hoverImage_->Image() : Transformed(standard, HoverColor), {0, 0});
    }
    if (missing(ButtonLook::Disabled))
        looks_[Index(ButtonLook::Disabled)] = Compose(Transformed(standard, GreyColor), {0, 0});
    looksRendered_ = true;
}

void CGdiPlusButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    hovering_ = true;
    update();
    StartTooltip();
}

void CGdiPlusButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    hovering_ = false;
    update();
    HideTooltip();
}

void CGdiPlusButton::mouseMoveEvent(QMouseEvent* event) {
    QPushButton::mouseMoveEvent(event);
    // A tip not yet shown waits for the pointer to rest again.
    if (hovering_ && !tooltipShown_ && tooltipDelay_.isActive()) tooltipDelay_.start();
}

void CGdiPlusButton::mousePressEvent(QMouseEvent* event) {
    // A press puts the tip away, as a click on any tipped control does.
    HideTooltip();
    QPushButton::mousePressEvent(event);
}

void CGdiPlusButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a quick double click is a press of its own, so two quick clicks are
    // two clicks.
    mousePressEvent(event);
}

void CGdiPlusButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // A disabled button hears no more of the pointer, so it stops hovering now rather than
    // coming back hovered when it is enabled again elsewhere under a pointer long gone.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        hovering_ = false;
        HideTooltip();
        update();
    }
}

void CGdiPlusButton::StartTooltip() {
    HideTooltip();
    if (!tooltipText_.isEmpty() && tooltipActive_) tooltipDelay_.start();
}

void CGdiPlusButton::HideTooltip() {
    tooltipDelay_.stop();
    if (tooltipShown_ && QToolTip::isVisible() && QToolTip::text() == tooltipText_)
        QToolTip::hideText();
    tooltipShown_ = false;
}

void CGdiPlusButton::ShowTooltipNow() {
    if (!hovering_) return;
    tooltipShown_ = true;
    // Shown until the pointer leaves the button, at most ten times the delay.
    QToolTip::showText(QCursor::pos(), tooltipText_, this, rect(), 10 * kTooltipDelayMs);
}

}  // namespace nuv
