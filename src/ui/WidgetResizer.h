#pragma once

#include <QObject>
#include <functional>

#include "layout/CWndResizer.h"

class QWidget;

namespace nuv {

// Attaches the layout engine to a Qt window: it watches the window's resizes and moves,
// moves the window's controls where the engine places them, paints the resize grip with the
// style's size grip, and keeps the window's size within the root panel's limits. Controls
// are found by id through the given lookup; a control must be a descendant of the window.
class WidgetResizer final : public QObject, private ResizerHost {
    Q_OBJECT

public:
    using ControlLookup = std::function<QWidget*(int controlId)>;

    // Hooks `window`, of which it becomes a child.
    WidgetResizer(QWidget& window, ControlLookup controls);

    CWndResizer& Resizer() { return resizer_; }
    // The window may take no size outside the root's limits.
    void KeepWindowWithinLimits();
    // One layout pass, then LayoutApplied.
    void UpdateLayout();

signals:
    // After every layout pass.
    void LayoutApplied();
    // After every move of the window on the screen.
    void WindowMoved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PanelRect ClientArea() const override;
    std::optional<PanelRect> ControlArea(int controlId) const override;
    PanelSize GripSize() const override;
    void MoveControls(const std::vector<ControlPlacement>& batch) override;
    void MoveControlNow(const ControlPlacement& placement) override;
    void Invalidate(const PanelRect& area) override;

    QWidget* ControlInWindow(int controlId) const;
    void Place(const ControlPlacement& placement);
    void PaintPanels();
    bool PressOnGrip(const QPoint& position);

    QWidget& window_;
    ControlLookup controls_;
    CWndResizer resizer_;
};

}  // namespace nuv
