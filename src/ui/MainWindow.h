#pragma once

#include <QDialog>
#include <functional>
#include <map>

#include "app/ClientView.h"

class QLabel;

namespace nuv {

// Dialog 102, the main window: a thin view. It shows what the logic sets by control id and
// forwards the subscriber's actions; it decides nothing itself.
class MainWindow final : public QDialog, public ClientView {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Esc and the close box: the logic hides the window, the program stays in the tray.
    void SetCancelHandler(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }

    void SetText(int id, const QString& text) override;
    QString Text(int id) const override;
    void Enable(int id, bool enabled) override;
    void Show(int id, bool visible) override;
    void SetChecked(int id, bool checked) override;
    bool IsChecked(int id) const override;
    void ShowWindow(bool visible) override;
    bool IsWindowVisible() const override;
    void BringToForeground() override;
    void CloseWindow() override;

    QWidget* Control(int id) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QLabel* AddLabel(int id, const QString& text);

    std::map<int, QWidget*> controls_;
    std::function<void()> onCancel_;
    bool closing_ = false;
};

}  // namespace nuv
