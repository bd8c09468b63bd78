#pragma once

#include <QDialog>
#include <functional>
#include <map>

#include "login/LoginView.h"
#include "ui/BoardPane.h"

class QTabBar;

namespace nuv {

// Dialog 129, the login window: a thin view. It shows what the login logic sets by control id
// and forwards clicks, selection changes, tab changes and the cancel keys; it decides nothing.
class LoginWindow final : public QDialog, public LoginView {
    Q_OBJECT

public:
    explicit LoginWindow(BoardSource boards, QWidget* parent = nullptr);
    ~LoginWindow() override;

    // A click of a button, check box or radio button, or a selection change of list 1112.
    void SetCommandHandler(std::function<void(int id)> onCommand) {
        onCommand_ = std::move(onCommand);
    }
    // Esc and the close box; the window stays until the logic ends it.
    void SetCancelHandler(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }
    // The subscriber picks another tab: first `changing` (CurrentTab is still the old tab),
    // then `changed` (CurrentTab is the new one).
    void SetTabHandlers(std::function<void()> changing, std::function<void()> changed) {
        onTabChanging_ = std::move(changing);
        onTabChanged_ = std::move(changed);
    }

    QWidget* Control(int id) const;
    BoardPane* Pane(int pane) const;
    // True once EndDialog ran; a window ended before its modal run must not start one.
    bool Ended() const { return ended_; }

    void SetText(int id, const QString& text) override;
    QString Text(int id) const override;
    void Enable(int id, bool enabled) override;
    void SetChecked(int id, bool checked) override;
    bool IsChecked(int id) const override;
    void ResetContent(int id) override;
    void AddString(int id, const QString& text) override;
    void SetCurSel(int id, int index) override;
    int GetCurSel(int id) const override;
    QString ItemText(int id, int index) const override;
    void InsertTab(int index, const QString& text) override;
    void SelectTab(int index) override;
    int CurrentTab() const override { return currentTab_; }
    void CreatePanes(const BoardPage& notice, const BoardPage& faq) override;
    void ShowPane(int pane, bool visible) override;
    void DestroyPanes() override;
    void EndDialog() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Register(int id, QWidget* widget) { controls_[id] = widget; }
    void Command(int id) {
        if (onCommand_) onCommand_(id);
    }
    void OnTabBarChanged(int index);

    BoardSource boards_;
    std::map<int, QWidget*> controls_;
    QWidget* tabControl_ = nullptr;
    QTabBar* tabBar_ = nullptr;
    BoardPane* panes_[2] = {nullptr, nullptr};
    int currentTab_ = -1;
    bool settingTabs_ = false;
    bool ended_ = false;
    std::function<void(int)> onCommand_;
    std::function<void()> onCancel_;
    std::function<void()> onTabChanging_;
    std::function<void()> onTabChanged_;
};

}  // namespace nuv
