#pragma once

#include <QDialog>
#include <functional>
#include <map>

#include "app/OptionView.h"

namespace nuv {

// Dialog 133, the options window: a thin view. It shows what the options logic sets by control
// id and forwards clicks and the cancel keys; it decides nothing itself.
class ManageOptionWindow final : public QDialog, public OptionView {
    Q_OBJECT

public:
    explicit ManageOptionWindow(QWidget* parent = nullptr);

    // A click of a button (1008, 1093 to 1098), or the cancel: button 2, Esc, the close box.
    void SetCommandHandler(std::function<void(int id)> onCommand) {
        onCommand_ = std::move(onCommand);
    }

    QWidget* Control(int id) const;

    void SetText(int id, const QString& text) override;
    QString Text(int id) const override;
    void SetChecked(int id, bool checked) override;
    bool IsChecked(int id) const override;
    void Enable(int id, bool enabled) override;
    void Show(int id, bool visible) override;
    void AddString(int id, const QString& text) override;
    void SetCurSel(int id, int index) override;
    int GetCurSel(int id) const override;
    QString ItemText(int id, int index) const override;
    void EndDialog(bool confirmed) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Register(int id, QWidget* widget) { controls_[id] = widget; }
    void Command(int id) {
        if (onCommand_) onCommand_(id);
    }

    std::map<int, QWidget*> controls_;
    std::function<void(int)> onCommand_;
};

}  // namespace nuv
