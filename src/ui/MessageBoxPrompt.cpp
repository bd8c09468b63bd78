/*
 * Turns a prompt request into a QMessageBox and the pressed button back into a PromptAnswer. Show
 * picks the path: on the offscreen platform it prints the text and returns DefaultAnswer at once,
 * otherwise it blocks until the box is answered. The helpers translate between the program's enums
 * and Qt's.
 */
#include "ui/MessageBoxPrompt.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

namespace nuv {
namespace {

QMessageBox::StandardButtons ToButtons(PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::Ok: return QMessageBox::Ok;
        case PromptButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case PromptButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case PromptButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case PromptButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon ToIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::None: return QMessageBox::NoIcon;
        case PromptIcon::Information: return QMessageBox::Information;
        case PromptIcon::Warning: return QMessageBox::Warning;
        case PromptIcon::Error: return QMessageBox::Critical;
        case PromptIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Ok is also the answer for a button not listed here. Dismissing a box that has a Cancel button
// counts as Cancel.
PromptAnswer FromButton(int button) {
    switch (button) {
        case QMessageBox::Cancel: return PromptAnswer::Cancel;
        case QMessageBox::Yes: return PromptAnswer::Yes;
        case QMessageBox::No: return PromptAnswer::No;
        case QMessageBox::Retry: return PromptAnswer::Retry;
        default: return PromptAnswer::Ok;
    }
}

}  // namespace

// The answer must be one of the buttons ToButtons offers for the same value; Ok and OkCancel both
// take the default branch.
PromptAnswer MessageBoxPrompt::DefaultAnswer(PromptButtons buttons) {
    // The first button is the default one, as in a Windows message box.
    switch (buttons) {
        case PromptButtons::YesNo:
        case PromptButtons::YesNoCancel: return PromptAnswer::Yes;
        case PromptButtons::RetryCancel: return PromptAnswer::Retry;
        default: return PromptAnswer::Ok;
    }
}

PromptAnswer MessageBoxPrompt::Show(const PromptRequest& request) {
    const QString caption = request.caption.isEmpty() ? programName_ : request.caption;
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        std::fprintf(stderr, "[%s] %s\n", caption.toUtf8().constData(), request.text.toUtf8().constData());
        std::fflush(stderr);
        return DefaultAnswer(request.buttons);
    }
    QMessageBox box(ToIcon(request.icon), caption, request.text, ToButtons(request.buttons));
    if (request.systemModal) box.setWindowModality(Qt::ApplicationModal);
    // Only a system-modal request is kept above the windows of other programs.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, request.systemModal);
    // exec runs its own event loop, so timers and signals are still handled while the caller
    // waits.
    return FromButton(box.exec());
}

}  // namespace nuv
