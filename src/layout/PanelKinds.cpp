/*
 * Has a drawing panel's last and present areas repainted at each OnResized, then places its
 * children; the grip paints through the painter.
 */
#include "layout/PanelKinds.h"

#include "layout/ResizerHost.h"

namespace nuv {

void CVisualPanel::OnResized() {
    if (ResizerHost* window = GetHookedWnd()) {
        window->Invalidate(previousArea_);
        window->Invalidate(Area());
    }
    previousArea_ = Area();
    CPanel::OnResized();
}

void CGripperPanel::Draw(PanelPainter& painter) const {
    painter.DrawSizeGrip(Area());
}

}  // namespace nuv
