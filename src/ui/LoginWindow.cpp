/*
 * Builds the login dialog in code and keeps its controls in a map under their numeric ids, so that
 * the logic can read and set them without knowing the widget classes. User actions go the other
 * way: clicks and a product choice end in Command with the control's id, while tab changes and
 * cancel requests have handlers of their own. The tab control is a plain widget holding a tab bar,
 * with two board panes placed below the tabs by CreatePanes. Esc and the close box merely ask the
 * logic; EndDialog is what ends the modal run.
 */
#include "ui/LoginWindow.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "ui/GdiPlusButton.h"
#include "ui/TiledBackground.h"

namespace nuv {
namespace {

using namespace login_ids;

// The pane's place inside the tab control, below the tabs, and its own size.
constexpr int kPaneX = 1;
// Also the height of the tab bar, so the pane begins where the tabs end: the tabs take rows 0 to
// 19, the pane rows 20 to 199.
constexpr int kPaneY = 20;
constexpr int kPaneWidth = 340;
constexpr int kPaneHeight = 180;

// The check box and the radio buttons keep their colours: opaque white, text red 42,
// green 105, blue 176.
const char* const kPlainLook = "background-color: white; color: rgb(42, 105, 176);";

}  // namespace

LoginWindow::LoginWindow(BoardSource boards, QWidget* parent)
    : QDialog(parent), boards_(std::move(boards)) {
    setWindowTitle(QStringLiteral("누브존 - 로그인"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/200.png")));
    SetTiledBackground(this, 231);

    auto* idEdit = new QLineEdit(this);
    auto* passwordEdit = new QLineEdit(this);
    passwordEdit->setEchoMode(QLineEdit::Password);
    Register(kIdEdit, idEdit);
    Register(kPasswordEdit, passwordEdit);

    auto* loginButton = new CGdiPlusButton(QStringLiteral("로그인"), this);
    loginButton->LoadImages(189, 223);
    // Enter anywhere in the window is the login button.
    loginButton->setDefault(true);
    Register(kLoginButton, loginButton);
    connect(loginButton, &QPushButton::clicked, this, [this] { Command(kLoginButton); });

    auto* credentials = new QGridLayout;
    credentials->addWidget(new QLabel(QStringLiteral("아이디"), this), 0, 0);
    credentials->addWidget(idEdit, 0, 1);
    credentials->addWidget(new QLabel(QStringLiteral("패스워드"), this), 1, 0);
    credentials->addWidget(passwordEdit, 1, 1);
    // The row span of 2 puts the button beside both edit fields.
    credentials->addWidget(loginButton, 0, 2, 2, 1);

    auto* saveBox = new QCheckBox(QStringLiteral("아이디/패스워드 저장"), this);
    saveBox->setStyleSheet(QString::fromLatin1(kPlainLook));
    Register(kSaveBox, saveBox);
    // clicked, unlike toggled, is not emitted by setChecked, so a state set by the logic does not
    // come back as a command.
    connect(saveBox, &QCheckBox::clicked, this, [this] { Command(kSaveBox); });

    auto* productList = new QComboBox(this);
    auto* serverList = new QComboBox(this);
    Register(kProductList, productList);
    // No signal of the server list is connected; its selection is there to be read through
    // GetCurSel or Text.
    Register(kServerList, serverList);
    // Only the subscriber's choice is a selection change; the logic's own selections are not.
    connect(productList, &QComboBox::activated, this, [this] { Command(kProductList); });
    auto* products = new QHBoxLayout;
    products->addWidget(productList);
    products->addWidget(serverList, 1);

    auto* protocols = new QHBoxLayout;
    // The group is exclusive by default: checking one radio button, by a click or by SetChecked,
    // unchecks the others, and those send no command.
    auto* radios = new QButtonGroup(this);
    const std::pair<int, const char*> kRadios[] = {
        {kPptpRadio, "PPTP"}, {kOpenVpnRadio, "OpenVPN"}, {kL2tpRadio, "L2TP"}};
    for (const auto& [id, text] : kRadios) {
        auto* radio = new QRadioButton(QString::fromLatin1(text), this);
        radio->setStyleSheet(QString::fromLatin1(kPlainLook));
        radios->addButton(radio, id);
        protocols->addWidget(radio);
        Register(id, radio);
        // The id is copied under a new name because C++17 does not let a lambda capture a
        // structured binding directly.
        connect(radio, &QRadioButton::clicked, this, [this, radioId = id] { Command(radioId); });
    }

    tabControl_ = new QWidget(this);
    // 1 + 340 + 2 = 343 wide and 20 + 180 + 2 = 202 high, which leaves two pixels free to the
    // right of the pane and below it.
    tabControl_->setFixedSize(kPaneX + kPaneWidth + 2, kPaneY + kPaneHeight + 2);
    tabBar_ = new QTabBar(tabControl_);
    tabBar_->setGeometry(0, 0, kPaneX + kPaneWidth + 2, kPaneY);
    tabBar_->setExpanding(false);
    tabBar_->setDrawBase(false);
    // The id stands for the container, not the bar, so Enable on it reaches the tabs and the panes
    // together.
    Register(kBoardTabs, tabControl_);
    connect(tabBar_, &QTabBar::currentChanged, this, &LoginWindow::OnTabBarChanged);

    auto* tools = new QGridLayout;
    const struct {
        int id;
        const char* text;
        int row;
        int column;
        int image;
        int hoverImage;
    } kButtons[] = {
        {kLineCheckButton, "인터넷 회선 점검", 0, 0, 191, 227},
        {kHelpBoardButton, "연결이 안되세요", 0, 1, 192, 228},
        {kOptionsButton, "설정", 0, 2, 193, 229},
        {kRegisterButton, "회원가입", 1, 0, 190, 226},
        {kLostPasswordButton, "ID/PW찾기", 1, 1, 194, 230},
    };
    for (const auto& b : kButtons) {
        auto* button = new CGdiPlusButton(QString::fromUtf8(b.text), this);
        button->LoadImages(b.image, b.hoverImage);
        if (b.id == kLineCheckButton)
            button->SetTooltipText(QStringLiteral("연결이 안되는 이유를 알아볼까요?"));
        // Only the login button answers Enter.
        button->setAutoDefault(false);
        Register(b.id, button);
        tools->addWidget(button, b.row, b.column);
        connect(button, &QPushButton::clicked, this, [this, id = b.id] { Command(id); });
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(credentials);
    layout->addWidget(saveBox);
    layout->addLayout(products);
    layout->addLayout(protocols);
    layout->addWidget(tabControl_);
    layout->addLayout(tools);
    // The dialog takes the size its layout asks for, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The panes go while the members of this class still exist; the base destructor would delete them
// as child widgets only after boards_ is gone.
LoginWindow::~LoginWindow() {
    DestroyPanes();
}

// Null for an unregistered id. qobject_cast passes null through, so the accessors below then do
// nothing or return an empty value, false or -1.
QWidget* LoginWindow::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// The number is checked before it is used as an index. The result is also null before CreatePanes
// and after DestroyPanes.
BoardPane* LoginWindow::Pane(int pane) const {
    return pane == kNoticePane || pane == kFaqPane ? panes_[pane] : nullptr;
}

// Check boxes and radio buttons are covered as QAbstractButton; a combo box is left alone, since
// its text comes from its items.
void LoginWindow::SetText(int id, const QString& text) {
    QWidget* control = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
}

QString LoginWindow::Text(int id) const {
    QWidget* control = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    if (auto* list = qobject_cast<QComboBox*>(control)) return list->currentText();
    return {};
}

void LoginWindow::Enable(int id, bool enabled) {
    if (QWidget* control = Control(id)) control->setEnabled(enabled);
}

void LoginWindow::SetChecked(int id, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->setChecked(checked);
}

bool LoginWindow::IsChecked(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    return button && button->isChecked();
}

void LoginWindow::ResetContent(int id) {
    if (auto* list = qobject_cast<QComboBox*>(Control(id))) list->clear();
}

void LoginWindow::AddString(int id, const QString& text) {
    auto* list = qobject_cast<QComboBox*>(Control(id));
    if (!list) return;
    // A drop-down list gains items without a selection; only SetCurSel selects.
    const int selected = list->currentIndex();
    list->addItem(text);
    // The first item added to an empty list moves the index from -1 to 0, and this puts it back to
    // -1. With an item already selected it changes nothing.
    list->setCurrentIndex(selected);
}

void LoginWindow::SetCurSel(int id, int index) {
    auto* list = qobject_cast<QComboBox*>(Control(id));
    if (!list) return;
    // With three items, 0 to 2 select, while 3 or -5 clears the selection.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// -1 means either no selection or an id that is not a list.
int LoginWindow::GetCurSel(int id) const {
    auto* list = qobject_cast<QComboBox*>(Control(id));
    return list ? list->currentIndex() : -1;
}

QString LoginWindow::ItemText(int id, int index) const {
    auto* list = qobject_cast<QComboBox*>(Control(id));
    return list ? list->itemText(index) : QString();
}

// The bar makes its first tab current and emits currentChanged; the flag keeps that from the
// logic. currentTab_ is read back from the bar because a tab inserted before the current one
// shifts its index.
void LoginWindow::InsertTab(int index, const QString& text) {
    settingTabs_ = true;
    tabBar_->insertTab(index, text);
    settingTabs_ = false;
    currentTab_ = tabBar_->currentIndex();
}

// An index the bar does not have changes nothing, so currentTab_ follows the bar and not the
// argument.
void LoginWindow::SelectTab(int index) {
    settingTabs_ = true;
    tabBar_->setCurrentIndex(index);
    settingTabs_ = false;
    currentTab_ = tabBar_->currentIndex();
}

// The bar has already switched here, so the old index survives only in currentTab_. From tab 0 to
// tab 1, the first handler sees 0 and the second sees 1.
void LoginWindow::OnTabBarChanged(int index) {
    if (settingTabs_) return;
    if (onTabChanging_) onTabChanging_();
    currentTab_ = index;
    if (onTabChanged_) onTabChanged_();
}

// Earlier panes are deleted first, so a repeated call replaces them. The new ones stay hidden
// until ShowPane.
void LoginWindow::CreatePanes(const BoardPage& notice, const BoardPage& faq) {
    DestroyPanes();
    // This array and panes_ are both indexed by the pane constants, which must therefore be 0 and
    // 1.
    const BoardPage* pages[2] = {&notice, &faq};
    for (int pane : {kNoticePane, kFaqPane}) {
        panes_[pane] = new BoardPane(*pages[pane], boards_, tabControl_);
        panes_[pane]->setGeometry(kPaneX, kPaneY, kPaneWidth, kPaneHeight);
        panes_[pane]->hide();
    }
}

void LoginWindow::ShowPane(int pane, bool visible) {
    if (BoardPane* p = Pane(pane)) p->setVisible(visible);
}

void LoginWindow::DestroyPanes() {
    // The loop variable is a reference, so the array entries themselves become null and a repeated
    // call deletes nothing twice.
    for (BoardPane*& pane : panes_) {
        delete pane;
        pane = nullptr;
    }
}

// Calls done() directly because reject() is overridden to ask first. LoginWindowRunner::Run reads
// ended_ and skips exec() if the window ended during its opening.
void LoginWindow::EndDialog() {
    ended_ = true;
    QDialog::done(QDialog::Rejected);
}

void LoginWindow::closeEvent(QCloseEvent* event) {
    // The close box asks first, like Esc; the logic ends the window when the subscriber agrees.
    event->ignore();
    if (onCancel_) onCancel_();
}

// QDialog turns Esc into this call; leaving out the base version is what keeps the window open.
void LoginWindow::reject() {
    if (onCancel_) onCancel_();
}

}  // namespace nuv
