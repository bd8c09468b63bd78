#pragma once

#include "app/ClientView.h"

class QWidget;

namespace nuv {

class CTarvoClientDlg;

// Runs the bad-IP report window modally over the main window, with its logic NotifyIp for the
// main window object; the window lives for that one run.
class NotifyIpRunner final : public ReportWindowHost {
public:
    explicit NotifyIpRunner(QWidget* owner) : owner_(owner) {}

    // Set once the main window object exists.
    void SetClient(CTarvoClientDlg* client) { client_ = client; }

    void Run() override;

private:
    QWidget* owner_;
    CTarvoClientDlg* client_ = nullptr;
};

}  // namespace nuv
