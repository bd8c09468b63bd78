#pragma once

class QWidget;

namespace nuv {

// The background picture `id`, tiled over the whole of `window`. The window's own colour
// becomes the picture's average, so controls that take a plain colour from the window's
// background (tab shapes, slider grooves) get one that matches.
void SetTiledBackground(QWidget* window, int id);

}  // namespace nuv
