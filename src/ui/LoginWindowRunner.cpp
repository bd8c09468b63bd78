#include "ui/LoginWindowRunner.h"

#include <QIcon>

namespace nuv {

void LoginWindowRunner::Run() {
    QDialog window;
    window.setWindowTitle(QStringLiteral("누브존 - 로그인"));
    window.setWindowIcon(QIcon(QStringLiteral(":/icons/200.png")));
    window.resize(400, 300);
    shown_ = &window;
    const int result = window.exec();
    shown_ = nullptr;
    if (result == QDialog::Rejected && onEndProgram_) onEndProgram_();
}

void LoginWindowRunner::Restore() {
    if (!shown_) return;
    shown_->setWindowState(shown_->windowState() & ~Qt::WindowMinimized);
    shown_->show();
    shown_->raise();
    shown_->activateWindow();
}

void LoginWindowRunner::Close() {
    if (shown_) shown_->done(QDialog::Rejected);
}

}  // namespace nuv
