#pragma once

#include <QDialog>
#include <functional>
#include <map>

#include "app/ClientView.h"

class QLabel;
class QPushButton;
class QCheckBox;
class QMenu;
class QSlider;

namespace nuv {

// Dialog 102, the main window: a thin view. It shows what the logic sets by control id and
// forwards the subscriber's clicks as commands by control id; it decides nothing itself.
class MainWindow final : public QDialog, public ClientView {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Esc and the close box: the logic hides or minimises the window; the program runs on.
    void SetCancelHandler(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }
    // A click on a button, check box or the log link, by control id; a choice of the window's
    // own menu, by the tray command's id.
    void SetCommandHandler(std::function<void(int id)> onCommand) { onCommand_ = std::move(onCommand); }
    // The IP list (control 1019) takes the place kept for it.
    void SetIpListWidget(QWidget* list);

    void SetText(int id, const QString& text) override;
    QString Text(int id) const override;
    void Enable(int id, bool enabled) override;
    void Show(int id, bool visible) override;
    void SetChecked(int id, bool checked) override;
    bool IsChecked(int id) const override;
    void SetSliderRange(int id, int minimum, int maximum, int tickStep) override;
    void SetSliderPos(int id, int position) override;
    int SliderPos(int id) const override;
    void ShowWindow(bool visible) override;
    void MinimizeWindow() override;
    bool IsWindowVisible() const override;
    void BringToForeground() override;
    void SetCaption(const QString& caption) override;
    void CenterOnScreen() override;
    void CloseWindow() override;
    QRect WindowFrame() const override;
    QRect ControlScreenRect(int id) const override;
    void ShowCommandMenu(bool connectedItemsEnabled) override;

    QWidget* Control(int id) const;

    // Background of the status texts (red 241, green 196, blue 15).
    static QColor StaticBrushColor() { return QColor(241, 196, 15); }

signals:
    // The controls were placed again after a size change, or the window moved: whatever sits
    // beside the IP list follows it now.
    void LayoutApplied();
    // The window became visible (shown by the logic, or brought back by the desktop).
    void WindowShown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QLabel* AddLabel(int id, const QString& text, bool onStaticBrush = true);
    // The address the Internet sees, small, beside the current address.
    QLabel* AddOutsideIpLabel();
    // A plain button, or an image button when `standardImage` names its picture.
    QPushButton* AddButton(int id, const QString& text, int standardImage = 0,
                           int hoverImage = 0);
    QCheckBox* AddCheckBox(int id, const QString& text);
    void Register(int id, QWidget* widget) { controls_[id] = widget; }

    std::map<int, QWidget*> controls_;
    QWidget* listPlace_ = nullptr;
    std::function<void()> onCancel_;
    std::function<void(int)> onCommand_;
    QMenu* commandMenu_ = nullptr;
    bool closing_ = false;
};

}  // namespace nuv
