/*
 * Builds the main window from top to bottom and lets the logic drive its controls by numeric id;
 * setters that take an id do nothing when it is unknown. User actions return through one command
 * callback that carries the id, shared by buttons, check boxes, the slider, the log link and the
 * command menu. Slider changes made by the logic are muted so that they do not return as commands.
 * Closing has two stages: Esc and the close box call the cancel handler, and CloseWindow sets
 * closing_ before it ends the dialog and the event loop.
 */
#include "ui/MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "app/ControlIds.h"
#include "ui/GdiPlusButton.h"
#include "ui/MainWindowResizer.h"
#include "ui/TiledBackground.h"
#include "ui/TrayMenu.h"

namespace nuv {
namespace {

// Status texts, labels and the interval controls sit on the window's status colour; so does
// the text area of the read-only interval.
void PaintOnStaticBrush(QWidget* control) {
    // Without this a label would let the window's tiled picture show through; with it Qt fills the
    // control's rectangle from its background role first.
    control->setAutoFillBackground(true);
    control->setBackgroundRole(QPalette::Window);  // a check box would fill with the button colour
    QPalette palette = control->palette();
    palette.setColor(QPalette::Window, MainWindow::StaticBrushColor());
    // A line edit paints its field with the Base role, which the Window colour does not reach.
    if (qobject_cast<QLineEdit*>(control))
        palette.setColor(QPalette::Base, MainWindow::StaticBrushColor());
    control->setPalette(palette);
}

}  // namespace

// The handlers are tested when a signal arrives, not here, so the window can be built before they
// are set; signals that come earlier are dropped.
MainWindow::MainWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("누브존"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/200.png")));
    SetTiledBackground(this, 232);
    // The window only grows in height.
    setMinimumSize(363, 450);
    // Equal to the minimum width, which fixes the width at 363. The height starts at 520 and may
    // go down to 450.
    setMaximumWidth(363);
    resize(363, 520);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto* commands = new QHBoxLayout;
    commands->setSpacing(3);
    const struct {
        int id;
        const char* text;
        int image;
    } kCommands[] = {{ids::kSwitchIpButton, "IP변경", 199},
                     {ids::kOptionsButton, "옵션", 204},
                     {ids::kPurchaseButton, "연장/결재", 196},
                     {ids::kInquiryButton, "1:1문의", 197},
                     {ids::kLogoutButton, "로그아웃", 205}};
    for (const auto& c : kCommands)
        commands->addWidget(AddButton(c.id, QString::fromUtf8(c.text), c.image));
    column->addLayout(commands);

    // An empty holder until SetIpListWidget fills it. As it carries the list's id, Show, Enable
    // and ControlScreenRect for kIpList act on the holder and so on the list inside it.
    listPlace_ = new QWidget(this);
    listPlace_->setLayout(new QVBoxLayout);
    listPlace_->layout()->setContentsMargins(0, 0, 0, 0);
    Register(ids::kIpList, listPlace_);
    // The one row with a stretch factor, so the layout gives it the height the other rows do not
    // need.
    column->addWidget(listPlace_, 1);

    auto* product = new QHBoxLayout;
    product->addWidget(AddLabel(ids::kDynamicProductText, QString()), 1);
    product->addWidget(AddLabel(ids::kExpiryText, QString()), 1);
    column->addLayout(product);

    auto* listTools = new QHBoxLayout;
    listTools->addWidget(AddButton(ids::kRandomOrderButton, QStringLiteral("무작위")));
    listTools->addWidget(AddButton(ids::kResetHistoryButton, QStringLiteral("초기화")));
    listTools->addStretch();
    listTools->addWidget(AddCheckBox(ids::kCheckAllBox, QStringLiteral("전체체크")));
    column->addLayout(listTools);

    auto* state = new QGridLayout;
    state->addWidget(AddLabel(ids::kStateLabel, QStringLiteral("접속상태")), 0, 0);
    state->addWidget(AddLabel(ids::kStatusText, QStringLiteral("준비중..")), 0, 1);
    // Empty, and so out of sight, unless the leak guard blocks the Internet.
    QLabel* blocked = AddLabel(ids::kInternetBlockedText, QString());
    blocked->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    state->addWidget(blocked, 0, 2);
    state->addWidget(AddLabel(ids::kCurrentIpLabel, QStringLiteral("현재 IP")), 1, 0);
    state->addWidget(AddLabel(ids::kCurrentIpText, QStringLiteral("0.0.0.0")), 1, 1);
    state->addWidget(AddOutsideIpLabel(), 1, 2);
    state->addWidget(AddLabel(ids::kUsageTimeLabel, QStringLiteral("사용시간")), 2, 0);
    // Spans columns 1 and 2, as this row has no third control.
    state->addWidget(AddLabel(ids::kUsageTimeText, QStringLiteral("00:00:00")), 2, 1, 1, 2);
    state->setColumnStretch(1, 1);
    column->addLayout(state);

    auto* tools = new QHBoxLayout;
    tools->addWidget(AddButton(ids::kBadIpReportButton, QStringLiteral("불량IP신고"), 237, 238));
    tools->addWidget(AddButton(ids::kMemoButton, QStringLiteral("IP별 메모"), 233, 234));
    tools->addWidget(AddButton(ids::kPrivateBrowserButton, QStringLiteral("InPrivate"), 235, 236));
    column->addLayout(tools);

    auto* autoChange = new QHBoxLayout;
    autoChange->addWidget(AddCheckBox(ids::kAutoChangeBox, QStringLiteral("IP자동변경")));
    // The minutes field is for display: it is read-only and none of its signals is connected, so
    // its text comes from SetText.
    auto* minutes = new QLineEdit(this);
    minutes->setReadOnly(true);
    minutes->setMaximumWidth(40);
    PaintOnStaticBrush(minutes);
    Register(ids::kIntervalMinutesEdit, minutes);
    autoChange->addWidget(minutes);
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setTickPosition(QSlider::TicksBelow);
    // A position the subscriber chose reaches the logic; the logic's own settings do not
    // come back to it (see SetSliderRange and SetSliderPos).
    connect(slider, &QSlider::valueChanged, this, [this] {
        if (onCommand_) onCommand_(ids::kIntervalSlider);
    });
    PaintOnStaticBrush(slider);
    Register(ids::kIntervalSlider, slider);
    autoChange->addWidget(slider, 1);
    column->addLayout(autoChange);

    auto* log = AddLabel(ids::kLogLink, QStringLiteral("<a href=\"log\">로그</a>"));
    // Adds the keyboard, as a label's links react to the mouse alone by default. The label does
    // not open the link itself; the activation becomes a command, and the href value is not used.
    log->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(log, &QLabel::linkActivated, this, [this] {
        if (onCommand_) onCommand_(ids::kLogLink);
    });
    // The tray menu's commands, for a desktop without a notification area.
    commandMenu_ = new QMenu(this);
    // Menu commands share the callback with the controls, so a command with the same number as a
    // control cannot be told from it.
    AddTrayCommands(*commandMenu_, [this](int command) {
        if (onCommand_) onCommand_(command);
    });
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(AddButton(ids::kWindowMenuButton, QStringLiteral("메뉴")), 0,
                      Qt::AlignVCenter);
    bottom->addStretch();
    bottom->addWidget(log, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(bottom);

    // Runs last, when the controls above are in their layouts; the list holder is still empty at
    // this point.
    ConfigureMainWindowResizer(*this);
}

// The holder becomes the parent, so the list is deleted with the window. A second call would add
// another list below the first, not replace it.
void MainWindow::SetIpListWidget(QWidget* list) {
    list->setParent(listPlace_);
    listPlace_->layout()->addWidget(list);
}

QLabel* MainWindow::AddLabel(int id, const QString& text, bool onStaticBrush) {
    auto* label = new QLabel(text, this);
    if (onStaticBrush) PaintOnStaticBrush(label);
    Register(id, label);
    return label;
}

QLabel* MainWindow::AddOutsideIpLabel() {
    // Empty until an echo service answers. The layout places the controls once, so the label
    // takes the room of the longest text from the start, in a smaller, quieter type.
    auto* label = AddLabel(ids::kOutsideIpText, QString());
    QFont small = label->font();
    // A 9 point font becomes 7.65 points, hence the floating-point setter.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0x55, 0x55, 0x55));
    label->setPalette(palette);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Measured in the reduced font, the one the label draws with, plus 4 pixels to spare.
    label->setMinimumWidth(
        QFontMetrics(small).horizontalAdvance(QStringLiteral("외부 255.255.255.255")) + 4);
    label->setToolTip(QStringLiteral("외부에서 보이는 IP"));
    return label;
}

// A standardImage of 0 means no picture and gives a plain push button. Both kinds share the click
// path below, where the id is captured by value because the parameter is gone when the click
// comes.
QPushButton* MainWindow::AddButton(int id, const QString& text, int standardImage, int hoverImage) {
    QPushButton* button = nullptr;
    if (standardImage != 0) {
        auto* imageButton = new CGdiPlusButton(text, this);
        imageButton->LoadImages(standardImage, hoverImage);
        button = imageButton;
    } else {
        button = new QPushButton(text, this);
    }
    button->setAutoDefault(false);  // Enter never presses a button of the main window
    connect(button, &QPushButton::clicked, this, [this, id] {
        if (onCommand_) onCommand_(id);
    });
    Register(id, button);
    return button;
}

QCheckBox* MainWindow::AddCheckBox(int id, const QString& text) {
    auto* box = new QCheckBox(text, this);
    PaintOnStaticBrush(box);
    // clicked is not emitted by setChecked, so SetChecked raises no command. The box has already
    // changed when the command arrives, so IsChecked gives the new state.
    connect(box, &QCheckBox::clicked, this, [this, id] {
        if (onCommand_) onCommand_(id);
    });
    Register(id, box);
    return box;
}

QWidget* MainWindow::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// The check boxes are handled as buttons; the slider and the list holder are ignored. The log link
// is a label whose text is the whole anchor markup, so plain text set there would remove the link,
// and Text returns the markup.
void MainWindow::SetText(int id, const QString& text) {
    QWidget* w = Control(id);
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
}

QString MainWindow::Text(int id) const {
    QWidget* w = Control(id);
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    return {};
}

void MainWindow::Enable(int id, bool enabled) {
    QWidget* w = Control(id);
    if (!w) return;
    w->setEnabled(enabled);
    // The IP change button shows its grey picture while it cannot be used; the other image
    // buttons keep their colours.
    if (id == ids::kSwitchIpButton)
        if (auto* button = qobject_cast<CGdiPlusButton*>(w)) button->SetShowDisabled(!enabled);
}

void MainWindow::Show(int id, bool visible) {
    if (QWidget* w = Control(id)) w->setVisible(visible);
}

void MainWindow::SetChecked(int id, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->setChecked(checked);
}

bool MainWindow::IsChecked(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    return button && button->isChecked();
}

// setRange moves a value that falls outside: 5 becomes 10 under a range of 10 to 60. The blocker
// mutes that change as well, and the slider still redraws, as its painting does not depend on the
// signal.
void MainWindow::SetSliderRange(int id, int minimum, int maximum, int tickStep) {
    if (auto* slider = qobject_cast<QSlider*>(Control(id))) {
        const QSignalBlocker quiet(slider);
        slider->setRange(minimum, maximum);
        slider->setTickInterval(tickStep);
    }
}

// setValue clamps to the current range, so the range has to be set first: against the default 0 to
// 99, a position of 120 would end as 99.
void MainWindow::SetSliderPos(int id, int position) {
    if (auto* slider = qobject_cast<QSlider*>(Control(id))) {
        const QSignalBlocker quiet(slider);
        slider->setValue(position);
    }
}

// 0 is also the answer for an id that is not a slider.
int MainWindow::SliderPos(int id) const {
    auto* slider = qobject_cast<QSlider*>(Control(id));
    return slider ? slider->value() : 0;
}

void MainWindow::ShowWindow(bool visible) {
    // Clears just the minimized bit and keeps the others, such as maximized; otherwise the window
    // would come back still minimized.
    if (visible) setWindowState(windowState() & ~Qt::WindowMinimized);
    setVisible(visible);
}

void MainWindow::MinimizeWindow() {
    showMinimized();
}

bool MainWindow::IsWindowVisible() const { return isVisible(); }

// raise() changes the stacking order and activateWindow() asks for the keyboard focus. Neither
// shows a hidden window, so ShowWindow has to come first.
void MainWindow::BringToForeground() {
    raise();
    activateWindow();
}

void MainWindow::SetCaption(const QString& caption) {
    setWindowTitle(caption);
}

// Works with the outer frame, since move() places a window by its frame corner, and with the
// screen area free of taskbars. A 380 by 560 frame in a 1920 by 1040 area at the origin goes to
// (770, 240).
void MainWindow::CenterOnScreen() {
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown) return;
    QRect frame = frameGeometry();
    frame.moveCenter(shown->availableGeometry().center());
    move(frame.topLeft());
}

// closing_ comes first so that closeEvent and reject() let the close through and do not ask again.
// exit() takes effect once control is back in the event loop, so the caller's remaining code still
// runs.
void MainWindow::CloseWindow() {
    closing_ = true;
    done(QDialog::Rejected);
    QCoreApplication::exit(0);
}

QRect MainWindow::WindowFrame() const {
    return frameGeometry();
}

// The null rectangle stands for an unknown id.
QRect MainWindow::ControlScreenRect(int id) const {
    const QWidget* control = Control(id);
    return control ? QRect(control->mapToGlobal(QPoint(0, 0)), control->size()) : QRect();
}

// The items are enabled or greyed at each opening. popup() returns at once, and the choice arrives
// later through the callback given in the constructor.
void MainWindow::ShowCommandMenu(bool connectedItemsEnabled) {
    EnableTrayCommands(*commandMenu_, connectedItemsEnabled);
    // Above the button, which sits at the window's bottom edge.
    const QWidget* button = Control(ids::kWindowMenuButton);
    // The size hint is used because a menu not yet shown has no final size. With the button at y
    // 900 and a menu 200 high, it opens at 700 and ends at the button's top edge.
    commandMenu_->popup(button->mapToGlobal(QPoint(0, -commandMenu_->sizeHint().height())));
}

// Runs at each showing, not just the first, so the command handler gets the slider's id again
// although nobody moved it. WindowShown follows after that handler has returned.
void MainWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The slider is drawn: the logic brings the stored interval to the whole minutes it shows.
    if (onCommand_) onCommand_(ids::kIntervalSlider);
    emit WindowShown();
}

// Key_Return is the main key and Key_Enter the one on the keypad. Other keys go on to QDialog,
// which turns Esc into reject().
void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Enter would trigger the dialog's default action and end it; the main window ignores it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Until CloseWindow has run, the event is ignored and the window stays open. QDialog's own handler
// can call reject(), which therefore tests closing_ too.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (closing_) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    if (onCancel_) onCancel_();
}

// Without the base call the dialog stays open, and it is up to the cancel handler whether
// CloseWindow follows.
void MainWindow::reject() {
    if (closing_) {
        QDialog::reject();
        return;
    }
    if (onCancel_) onCancel_();
}

}  // namespace nuv
