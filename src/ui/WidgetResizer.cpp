/*
 * Joins the layout engine to a Qt window. An event filter turns the window's resizes into layout
 * passes, its paint events into a drawn grip and a press on that grip into a system resize. The
 * engine works back through the ResizerHost overrides, which measure and place controls in the
 * window's own coordinates, however deeply a control is nested. Controls are looked up by id at
 * each use, so an id without a control in the window is passed over.
 */
#include "ui/WidgetResizer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>
#include <QWindow>

namespace nuv {

namespace {

QRect ToQRect(const PanelRect& r) {
    return QRect(QPoint(r.left, r.top), QSize(r.Width(), r.Height()));
}

// The right and bottom edges lie just past the area, whereas QRect::right() is the last pixel
// inside: left 10 and width 5 give right 15, not 14.
PanelRect ToPanelRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The style's size grip, as a window of this platform draws it in its bottom-right corner.
class StylePainter final : public PanelPainter {
public:
    // The QPainter opens on the window here and closes with this object, so one may live only
    // while the window handles a paint event.
    explicit StylePainter(QWidget& window) : window_(window), painter_(&window) {}

    void DrawSizeGrip(const PanelRect& area) override {
        QStyleOptionSizeGrip option;
        option.initFrom(&window_);
        option.rect = ToQRect(area);
        option.corner = Qt::BottomRightCorner;
        window_.style()->drawControl(QStyle::CE_SizeGrip, &option, &painter_, &window_);
    }

private:
    QWidget& window_;
    QPainter painter_;
};

// Qt spells "no limit" with its largest widget size.
int QtLimit(int engineLimit) {
    return engineLimit >= kNoSizeLimit ? QWIDGETSIZE_MAX : engineLimit;
}

}  // namespace

WidgetResizer::WidgetResizer(QWidget& window, ControlLookup controls)
    : QObject(&window), window_(window), controls_(std::move(controls)) {
    resizer_.Hook(*this);
    window_.installEventFilter(this);
}

void WidgetResizer::KeepWindowWithinLimits() {
    // Qt's limits are client sizes, as the root's are: the frame adds nothing here.
    const CWndResizer::SizeLimits limits = resizer_.WindowLimits({0, 0});
    window_.setMinimumSize(limits.min.width, limits.min.height);
    window_.setMaximumSize(QtLimit(limits.max.width), QtLimit(limits.max.height));
}

void WidgetResizer::UpdateLayout() {
    resizer_.UpdateLayout();
    emit LayoutApplied();
}

bool WidgetResizer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Resize:
            UpdateLayout();
            break;
        case QEvent::Move:
            emit WindowMoved();
            break;
        // QWidget::event is protected but QObject::event is public and virtual, hence the cast.
        // The direct call also bypasses event filters, so this one is not entered again.
        case QEvent::Paint:
            // The window paints first (its background, whatever it draws itself); the grip
            // goes on top.
            static_cast<QObject&>(window_).event(event);
            PaintPanels();
            // The window has already had this event; passing it on would paint the window again,
            // over the grip.
            return true;
        case QEvent::MouseButtonPress: {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton && PressOnGrip(press->position().toPoint()))
                return true;
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void WidgetResizer::PaintPanels() {
    StylePainter painter(window_);
    resizer_.Draw(painter);
}

bool WidgetResizer::PressOnGrip(const QPoint& position) {
    // The drawn grip also works as one: the window manager takes over the resize.
    const CGripperPanel* grip = resizer_.ResizeGrip();
    if (!grip || !grip->IsVisible() || !ToQRect(grip->Area()).contains(position)) return false;
    // The native handle belongs to the top-level window and is null until that is created.
    QWindow* handle = window_.window()->windowHandle();
    // Where the platform cannot start a resize this is false, and the press goes on to the window
    // as an ordinary click.
    return handle && handle->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
}

PanelRect WidgetResizer::ClientArea() const {
    return ToPanelRect(window_.rect());
}

QWidget* WidgetResizer::ControlInWindow(int controlId) const {
    QWidget* control = controls_ ? controls_(controlId) : nullptr;
    // The window itself and widgets of another window are no descendants, so they count as not
    // found.
    return control && window_.isAncestorOf(control) ? control : nullptr;
}

std::optional<PanelRect> WidgetResizer::ControlArea(int controlId) const {
    const QWidget* control = ControlInWindow(controlId);
    if (!control) return std::nullopt;
    return ToPanelRect(QRect(control->mapTo(&window_, QPoint(0, 0)), control->size()));
}

PanelSize WidgetResizer::GripSize() const {
    const int side = window_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &window_);
    return {side, side};
}

void WidgetResizer::Place(const ControlPlacement& placement) {
    QWidget* control = ControlInWindow(placement.controlId);
    if (!control) return;
    QRect area = ToQRect(placement.area);
    // setGeometry takes the parent's coordinates. With a parent at (20, 30) in the window, an area
    // at (50, 70) is set at (30, 40).
    if (QWidget* parent = control->parentWidget(); parent && parent != &window_)
        area.moveTopLeft(parent->mapFrom(&window_, area.topLeft()));
    control->setGeometry(area);
}

void WidgetResizer::MoveControls(const std::vector<ControlPlacement>& batch) {
    // One repaint for the whole batch, after every control has its place.
    const bool updates = window_.updatesEnabled();
    window_.setUpdatesEnabled(false);
    for (const ControlPlacement& placement : batch) Place(placement);
    // The earlier state comes back rather than plain true, so a caller that had switched updates
    // off keeps them off.
    window_.setUpdatesEnabled(updates);
    window_.update();
}

void WidgetResizer::MoveControlNow(const ControlPlacement& placement) {
    Place(placement);
    if (QWidget* control = ControlInWindow(placement.controlId)) control->repaint();
}

void WidgetResizer::Invalidate(const PanelRect& area) {
    window_.update(ToQRect(area));
}

}  // namespace nuv
