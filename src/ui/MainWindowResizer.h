#pragma once

namespace nuv {

class MainWindow;
class WidgetResizer;

// Hands the main window's controls to a resizer: the IP list stretches with the window's
// height, everything below it follows the bottom edge, the resize grip shows, and the window
// only grows in height. The controls' places at the window's present size are the reference
// for every later size. The resizer is a child of the window; MainWindow::LayoutApplied is
// emitted after each layout pass and each move of the window.
WidgetResizer* ConfigureMainWindowResizer(MainWindow& window);

}  // namespace nuv
