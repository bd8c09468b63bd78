/*
 * Builds the options dialog in code and files its controls under integer ids, so the options logic
 * can work them without holding widget pointers. The constructor fills the id map. The accessors
 * then look an id up through Control and cast to the widget kind they serve, so an unknown id or a
 * wrong kind changes nothing and reads as empty, false or -1. Button clicks, Esc and the close box
 * travel the other way, through Command to the installed handler. The dialog stays open until
 * EndDialog is called.
 */
#include "ui/ManageOptionWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nuv {
namespace {
using namespace option_ids;
}  // namespace

ManageOptionWindow::ManageOptionWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("옵션 설정"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/200.png")));

    // These helpers make each control a child of the dialog; adding it to a group's layout then
    // moves it under that group box.
    auto addEdit = [this](int id) {
        auto* edit = new QLineEdit(this);
        edit->setMaximumWidth(60);
        edit->setAlignment(Qt::AlignRight);
        Register(id, edit);
        return edit;
    };
    auto addCheckBox = [this](int id, const QString& text) {
        auto* box = new QCheckBox(text, this);
        Register(id, box);
        return box;
    };
    auto addButton = [this](int id, const QString& text) {
        auto* button = new QPushButton(text, this);
        // Without this, a focused button would become the default one and take the Enter key away
        // from the save button.
        button->setAutoDefault(false);
        Register(id, button);
        // The id is captured by value because the connection outlives this helper call.
        connect(button, &QPushButton::clicked, this, [this, id] { Command(id); });
        return button;
    };

    auto* redial = new QGroupBox(QStringLiteral("다시 연결 옵션"), this);
    auto* redialGrid = new QGridLayout(redial);
    redialGrid->addWidget(new QLabel(QStringLiteral("다시 연결 시도 횟수"), redial), 0, 0);
    redialGrid->addWidget(addEdit(kRedialCountEdit), 0, 1);
    redialGrid->addWidget(new QLabel(QStringLiteral("번"), redial), 0, 2);
    redialGrid->addWidget(new QLabel(QStringLiteral("다시 연결 시도 간격"), redial), 1, 0);
    redialGrid->addWidget(addEdit(kRedialSecondsEdit), 1, 1);
    redialGrid->addWidget(new QLabel(QStringLiteral("초"), redial), 1, 2);
    redialGrid->addWidget(addCheckBox(kRedialBox, QStringLiteral("연결이 끊어지면 다시 연결")), 2,
                          0, 1, 3);
    // Column 3 holds no widget; it takes the spare width, so that label, field and unit stay
    // together.
    redialGrid->setColumnStretch(3, 1);

    auto* start = new QGroupBox(QStringLiteral("윈도우 시작시 프로그램 실행"), this);
    auto* startColumn = new QVBoxLayout(start);
    startColumn->addWidget(
        addCheckBox(kBootStartBox, QStringLiteral("윈도우 시작시 프로그램 실행")));

    auto* tools = new QGroupBox(QStringLiteral("윈도우 컨트롤"), this);
    auto* toolGrid = new QGridLayout(tools);
    const std::pair<int, const char*> kTools[] = {
        {kRouterButton, "공유기접속"},     {kRegistryButton, "레지스트리"},
        {kNetworkButton, "네트워크환경"},  {kFirewallButton, "Windows방화벽"},
        {kServicesButton, "윈도우서비스"}, {kConsoleButton, "CMD콘솔"},
    };
    // Three buttons to a row: entry 4, the services button, lands in row 1, column 1. The bound 6
    // is the table's length and must change with it.
    for (int i = 0; i < 6; ++i)
        toolGrid->addWidget(addButton(kTools[i].first, QString::fromUtf8(kTools[i].second)), i / 3,
                            i % 3);

    auto* hotKey = new QGroupBox(QStringLiteral("IP변환 핫키 사용"), this);
    auto* hotKeyColumn = new QVBoxLayout(hotKey);
    auto* hotKeyRow = new QHBoxLayout;
    hotKeyColumn->addLayout(hotKeyRow);
    hotKeyRow->addWidget(addCheckBox(kUseHotKeyBox, QStringLiteral("IP변환 핫키 사용")));
    hotKeyRow->addSpacing(12);
    hotKeyRow->addWidget(new QLabel(QStringLiteral("Alt키 + "), hotKey));
    // The list starts empty; its entries arrive later through AddString.
    auto* letters = new QComboBox(this);
    Register(kHotKeyList, letters);
    hotKeyRow->addWidget(letters);
    hotKeyRow->addStretch();
    auto* command = new QLabel(hotKey);
    command->setWordWrap(true);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An explicit hide lasts when the dialog itself is shown, so this label takes no room until
    // Show is called for its id.
    command->hide();
    Register(kHotKeyCommandText, command);
    hotKeyColumn->addWidget(command);

    auto* guard = new QGroupBox(QStringLiteral("인터넷 차단"), this);
    auto* guardColumn = new QVBoxLayout(guard);
    guardColumn->addWidget(
        addCheckBox(kLeakGuardBox, QStringLiteral("VPN 연결이 끊기면 인터넷 차단")));
    guardColumn->addWidget(addCheckBox(kAllowLanBox, QStringLiteral("로컬 네트워크 허용")));

    auto* notices = new QGroupBox(QStringLiteral("알림"), this);
    auto* noticeColumn = new QVBoxLayout(notices);
    noticeColumn->addWidget(addCheckBox(kNotifyBox, QStringLiteral("알림 표시")));

    auto* save = addButton(kSaveButton, QStringLiteral("저장"));
    // Enter in one of the edit fields now presses this button.
    save->setDefault(true);
    auto* cancel = addButton(kCancelButton, QStringLiteral("취소"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(redial);
    layout->addWidget(start);
    layout->addWidget(tools);
    layout->addWidget(hotKey);
    layout->addWidget(guard);
    layout->addWidget(notices);
    layout->addLayout(buttons);
    // The window keeps to the layout's size hint: the user cannot resize it, and it grows when the
    // hidden command label appears.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* ManageOptionWindow::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Serves line edits and labels; for another kind of control, such as a check box, the call does
// nothing.
void ManageOptionWindow::SetText(int id, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(Control(id)))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(Control(id)))
        label->setText(text);
}

// Reads line edits only: text that SetText put into a label comes back from here as an empty
// string.
QString ManageOptionWindow::Text(int id) const {
    auto* edit = qobject_cast<QLineEdit*>(Control(id));
    return edit ? edit->text() : QString();
}

// Setting the state from code does not emit clicked, so no command goes back to the logic.
void ManageOptionWindow::SetChecked(int id, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->setChecked(checked);
}

bool ManageOptionWindow::IsChecked(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    return button && button->isChecked();
}

void ManageOptionWindow::Enable(int id, bool enabled) {
    if (QWidget* control = Control(id)) control->setEnabled(enabled);
}

void ManageOptionWindow::Show(int id, bool visible) {
    if (QWidget* control = Control(id)) control->setVisible(visible);
}

void ManageOptionWindow::AddString(int id, const QString& text) {
    if (auto* list = qobject_cast<QComboBox*>(Control(id))) list->addItem(text);
}

// An index outside the list clears the selection: with three entries, 2 selects the last one,
// while 3 or -3 leaves nothing selected.
void ManageOptionWindow::SetCurSel(int id, int index) {
    auto* list = qobject_cast<QComboBox*>(Control(id));
    if (list) list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// -1 means either that nothing is selected or that the id names no combo box.
int ManageOptionWindow::GetCurSel(int id) const {
    auto* list = qobject_cast<QComboBox*>(Control(id));
    return list ? list->currentIndex() : -1;
}

QString ManageOptionWindow::ItemText(int id, int index) const {
    auto* list = qobject_cast<QComboBox*>(Control(id));
    return list ? list->itemText(index) : QString();
}

// Ends exec with the matching result. It does not pass through reject, so a refusal here sends no
// second cancel command.
void ManageOptionWindow::EndDialog(bool confirmed) {
    done(confirmed ? QDialog::Accepted : QDialog::Rejected);
}

// The base handler is not called, because it would go on to reject and send the cancel command
// twice.
void ManageOptionWindow::closeEvent(QCloseEvent* event) {
    // The close box and Esc are the cancel button; the logic ends the window.
    event->ignore();
    Command(kCancelButton);
}

// Esc arrives here from QDialog's key handling. Since the base reject is not called, the dialog
// remains open until the handler ends it.
void ManageOptionWindow::reject() {
    Command(kCancelButton);
}

}  // namespace nuv
