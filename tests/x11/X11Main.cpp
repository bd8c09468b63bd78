// Starts a private Xvfb display before Qt connects to it, so the hot key grab is tested on a
// real X server without a desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include "X11Display.h"

namespace nuv::test {
bool g_haveDisplay = false;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QProcess xvfb;
    const QString server = QStandardPaths::findExecutable("Xvfb");
    if (!server.isEmpty()) {
        // Xvfb picks a free display itself and writes its number to standard output, so test
        // programs running side by side never share one.
        xvfb.start(server, {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
        QDeadlineTimer deadline(15000);
        QByteArray number;
        while (xvfb.waitForStarted() && !number.endsWith('\n') && !deadline.hasExpired() &&
               xvfb.state() == QProcess::Running) {
            xvfb.waitForReadyRead(100);
            number += xvfb.readAllStandardOutput();
        }
        if (number.endsWith('\n')) {
            qputenv("DISPLAY", ":" + number.trimmed());
            qputenv("QT_QPA_PLATFORM", "xcb");
            nuv::test::g_haveDisplay = true;
        }
    }
    if (!nuv::test::g_haveDisplay) qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    if (xvfb.state() == QProcess::Running) {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }
    return rc;
}
