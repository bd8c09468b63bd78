// Starts a private Xvfb display before Qt connects to it, so the hot key grab is tested on a
// real X server without a desktop.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "X11Display.h"

namespace nuv::test {
bool g_haveDisplay = false;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QProcess xvfb;
    const QString server = QStandardPaths::findExecutable("Xvfb");
    if (!server.isEmpty()) {
        for (int display = 91; display < 140 && !nuv::test::g_haveDisplay; ++display) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))) continue;
            xvfb.start(server, {QStringLiteral(":%1").arg(display), "-screen", "0", "640x480x24",
                                "-nolisten", "tcp"});
            if (!xvfb.waitForStarted()) break;
            QDeadlineTimer deadline(10000);
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
            while (!QFile::exists(socket) && !deadline.hasExpired() && xvfb.state() == QProcess::Running)
                QThread::msleep(20);
            if (QFile::exists(socket) && xvfb.state() == QProcess::Running) {
                qputenv("DISPLAY", QStringLiteral(":%1").arg(display).toLatin1());
                qputenv("QT_QPA_PLATFORM", "xcb");
                nuv::test::g_haveDisplay = true;
            } else {
                xvfb.kill();
                xvfb.waitForFinished();
            }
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
