#pragma once

namespace nuv {

// Without an X11 or Wayland display the programs still run their whole job, on Qt's offscreen
// platform; an explicit QT_QPA_PLATFORM is left alone. Call before the QApplication exists.
void UseOffscreenWithoutDisplay();

}  // namespace nuv
