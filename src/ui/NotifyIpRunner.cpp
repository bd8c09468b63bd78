/*
 * Joins dialog and logic before OnInitDialog and exec, and does nothing until a client is set.
 */
#include "ui/NotifyIpRunner.h"

#include "app/NotifyIp.h"
#include "ui/NotifyIpDialog.h"

namespace nuv {

void NotifyIpRunner::Run() {
    if (!client_) return;
    NotifyIpDialog window(owner_);
    NotifyIp report(*client_, window);
    window.SetCommandHandler([&report](int id) { report.OnCommand(id); });
    report.OnInitDialog();
    window.exec();
}

}  // namespace nuv
