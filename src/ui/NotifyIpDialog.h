#pragma once

#include <QDialog>
#include <functional>
#include <map>

#include "app/NotifyIpView.h"

namespace nuv {

class IpAddressEdit;

// Dialog 175, the bad-IP report window ("불량IP신고"): a thin view. The category buttons and
// the two push buttons reach the logic as commands by control id; the logic reads the fields
// and decides.
class NotifyIpDialog final : public QDialog, public NotifyIpView {
    Q_OBJECT

public:
    explicit NotifyIpDialog(QWidget* parent = nullptr);

    void SetCommandHandler(std::function<void(int id)> onCommand) {
        onCommand_ = std::move(onCommand);
    }

    void SetAddress(quint32 address) override;
    quint32 Address() const override;
    void SetText(int id, const QString& text) override;
    // The reason's line breaks come as "\r\n", as a Windows edit control gives them.
    QString Text(int id) const override;
    void SetChecked(int id, bool checked) override;
    void SetFocus(int id) override;
    void EndDialog(int result) override { done(result); }

    QWidget* Control(int id) const;

private:
    void Command(int id) {
        if (onCommand_) onCommand_(id);
    }

    std::map<int, QWidget*> controls_;
    IpAddressEdit* address_ = nullptr;
    std::function<void(int)> onCommand_;
};

}  // namespace nuv
