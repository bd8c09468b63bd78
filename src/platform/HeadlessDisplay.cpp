/*
 * Turns to Qt's offscreen platform by setting the process environment; a variable that is set but
 * empty counts as missing.
 */
#include "platform/HeadlessDisplay.h"

#include <QByteArray>
#include <QtGlobal>

namespace nuv {

void UseOffscreenWithoutDisplay() {
    const bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY") ||
                            !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!hasDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace nuv
