#pragma once

// Rectangles, sizes and anchors of the window layout engine, in the hooked window's client
// pixels. Plain values: the engine knows no toolkit.
namespace nuv {

// The edges of its parent that a panel follows.
inline constexpr int kAnchorLeft = 1;
inline constexpr int kAnchorTop = 2;
inline constexpr int kAnchorRight = 4;
inline constexpr int kAnchorBottom = 8;

// The largest size a panel may take unless told otherwise: in effect, no limit.
inline constexpr int kNoSizeLimit = 100000;

struct PanelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const PanelRect&) const = default;
};

struct PanelSize {
    int width = 0;
    int height = 0;

    bool operator==(const PanelSize&) const = default;
};

// A panel's distances to its parent's edges, each counted inwards.
struct PanelMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const PanelMargins&) const = default;
};

}  // namespace nuv
