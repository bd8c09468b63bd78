/*
 * Runs the options dialog modally with logic made for that run; without a client, the call does
 * nothing.
 */
#include "ui/OptionsWindowRunner.h"

#include <QApplication>

#include "app/CManageOption.h"
#include "ui/ManageOptionWindow.h"

namespace nuv {

void OptionsWindowRunner::Run() {
    // One options window at a time.
    if (!client_ || running_) return;
    running_ = true;
    // An open modal window comes first as parent, since it would block a dialog opened outside it.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    ManageOptionWindow window(parent);
    CManageOption options(*client_, window);
    window.SetCommandHandler([&options](int id) { options.OnCommand(id); });
    options.OnInitDialog();
    window.exec();
    running_ = false;
}

}  // namespace nuv
