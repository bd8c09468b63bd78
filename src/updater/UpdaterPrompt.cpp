/*
 * Shows a message box on behalf of whichever thread asks. Show settles which thread does the work,
 * and ShowHere builds the box there or, where widgets are not available, writes the text to
 * standard error. Both ways the answer is Ok.
 */
#include "updater/UpdaterPrompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

namespace nuv {

PromptAnswer UpdaterPrompt::Show(const PromptRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    // On the application's own thread a blocking queued call would deadlock, so the box is shown
    // directly.
    if (!app || QThread::currentThread() == app->thread()) return ShowHere(request);
    PromptAnswer answer = PromptAnswer::Ok;
    // Capturing `request` by reference is sound because this call returns only after ShowHere has
    // run; that needs the application's thread to be still running an event loop.
    QMetaObject::invokeMethod(
        app, [this, &request] { return ShowHere(request); }, Qt::BlockingQueuedConnection, &answer);
    return answer;
}

PromptAnswer UpdaterPrompt::ShowHere(const PromptRequest& request) const {
    const QString caption = request.caption.isEmpty() ? programName_ : request.caption;
    // The updater's boxes only ever carry an OK button.
    if (QGuiApplication::platformName() == QStringLiteral("offscreen") ||
        !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "[%s] %s\n", caption.toUtf8().constData(),
                     request.text.toUtf8().constData());
        std::fflush(stderr);
        return PromptAnswer::Ok;
    }
    QMessageBox box(request.icon == PromptIcon::Error         ? QMessageBox::Critical
                    : request.icon == PromptIcon::Warning     ? QMessageBox::Warning
                    : request.icon == PromptIcon::Information ? QMessageBox::Information
                                                              : QMessageBox::NoIcon,
                    caption, request.text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
    return PromptAnswer::Ok;
}

}  // namespace nuv
