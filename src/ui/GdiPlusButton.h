#pragma once

#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <memory>

#include "drawing/ButtonLook.h"
#include "ui/GdiPlusBitmapResource.h"

namespace nuv {

// A push button drawn from pictures: a normal, a pressed, a hover and a disabled look, each
// rendered once over what the window shows under the button, so later paints only copy one
// finished picture. The caption stays the button's text (for the logic and for accessibility)
// and is drawn by the picture itself. A button without a standard picture draws nothing.
class CGdiPlusButton final : public QPushButton {
    Q_OBJECT

public:
    explicit CGdiPlusButton(const QString& text, QWidget* parent = nullptr);

    // The button owns its pictures; the hover picture may stay null.
    void SetStandardImage(std::unique_ptr<CGdiPlusBitmapResource> image);
    void SetHoverImage(std::unique_ptr<CGdiPlusBitmapResource> image);
    // Loads both pictures by resource identifier (hover 0: none); false when the standard
    // picture is missing.
    bool LoadImages(int standardId, int hoverId = 0);

    // The tip shown when the pointer rests on the button; `activate` false keeps it silent.
    void SetTooltipText(const QString& text, bool activate = true);
    QString TooltipText() const { return tooltipText_; }

    // While set, the disabled look is drawn whatever else the button's state.
    void SetShowDisabled(bool showDisabled);
    bool ShowDisabled() const { return showDisabled_; }

    bool LooksRendered() const { return looksRendered_; }
    // The look drawn by the last paint.
    ButtonLook CurrentLook() const { return currentLook_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // How long the pointer rests before the tip appears.
    static constexpr int kTooltipDelayMs = 2000;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void RenderLooks();
    QImage CaptureBackground() const;
    QImage Compose(const QImage& picture, QPoint at) const;
    void StartTooltip();
    void HideTooltip();
    void ShowTooltipNow();

    bool looksRendered_ = false;
    bool showDisabled_ = false;
    bool hovering_ = false;
    std::unique_ptr<CGdiPlusBitmapResource> hoverImage_;
    std::unique_ptr<CGdiPlusBitmapResource> standardImage_;
    QString tooltipText_;
    bool tooltipActive_ = false;
    bool tooltipShown_ = false;
    QTimer tooltipDelay_;
    QImage background_;
    std::array<QImage, 4> looks_;  // by ButtonLook
    ButtonLook currentLook_ = ButtonLook::Normal;
};

}  // namespace nuv
