/*
 * Builds the bad-IP report form and maps control ids to its widgets. Clicks on the category and
 * push buttons go through Command to the installed handler, which can read and write the fields
 * through the accessors. Esc and the close box keep QDialog's own handling, so they end the dialog
 * without sending a command.
 */
#include "ui/NotifyIpDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/IpAddressEdit.h"

namespace nuv {

using namespace report_ids;

NotifyIpDialog::NotifyIpDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("불량IP신고"));
    auto* column = new QVBoxLayout(this);

    auto* categories = new QGroupBox(QStringLiteral("신고분류"), this);
    auto* grid = new QGridLayout(categories);
    const char* const names[] = {"사이트 접속불가", "게임 접속불가", "마케팅 미노출", "기타"};
    // The category ids are consecutive and follow the order of the names. Index 2, the third name,
    // goes to row 1, column 0. A new category needs both a name and a wider id range.
    for (int id = kFirstCategoryRadio; id <= kLastCategoryRadio; ++id) {
        const int index = id - kFirstCategoryRadio;
        auto* radio = new QRadioButton(QString::fromUtf8(names[index]), categories);
        // clicked fires for the user's clicks but not for setChecked, so SetChecked sends no
        // command.
        connect(radio, &QRadioButton::clicked, this, [this, id] { Command(id); });
        grid->addWidget(radio, index / 2, index % 2);
        controls_[id] = radio;
    }
    column->addWidget(categories);

    auto* addressBox = new QGroupBox(QStringLiteral("아이피 주소"), this);
    auto* addressRow = new QHBoxLayout(addressBox);
    address_ = new IpAddressEdit(addressBox);
    addressRow->addWidget(address_);
    addressRow->addStretch(1);
    controls_[kAddress] = address_;
    column->addWidget(addressBox);

    auto* reasonBox = new QGroupBox(QStringLiteral("신고 이유를 상세히 기재해 주세요"), this);
    auto* reasonColumn = new QVBoxLayout(reasonBox);
    auto* reason = new QPlainTextEdit(reasonBox);
    // Tab moves on to the next control instead of typing a tab into the reason.
    reason->setTabChangesFocus(true);
    reasonColumn->addWidget(reason);
    controls_[kReason] = reason;
    column->addWidget(reasonBox, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* send = new QPushButton(QStringLiteral("불량 IP 신고"), this);
    send->setDefault(true);
    connect(send, &QPushButton::clicked, this, [this] { Command(kSendButton); });
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { Command(kCancelButton); });
    buttons->addWidget(send);
    buttons->addWidget(cancel);
    controls_[kSendButton] = send;
    controls_[kCancelButton] = cancel;
    column->addLayout(buttons);

    // The width is at least 423, and more if the layout's hint asks for it.
    resize(std::max(sizeHint().width(), 423), 345);
}

QWidget* NotifyIpDialog::Control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void NotifyIpDialog::SetAddress(quint32 address) {
    address_->SetAddress(address);
}

quint32 NotifyIpDialog::Address() const {
    return address_->Address();
}

// Works on a copy, since replace changes the string in place. "a\r\nb" is stored as "a\nb", and
// Text turns it back into "a\r\nb".
void NotifyIpDialog::SetText(int id, const QString& text) {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(Control(id)))
        edit->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

QString NotifyIpDialog::Text(int id) const {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(Control(id)))
        return edit->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
    return {};
}

void NotifyIpDialog::SetChecked(int id, bool checked) {
    auto* radio = qobject_cast<QRadioButton*>(Control(id));
    // An id that names no radio button, or a button already in the wanted state, is left alone.
    if (!radio || radio->isChecked() == checked) return;
    // An exclusive button cannot be cleared by itself; nothing chosen is a valid state here.
    radio->setAutoExclusive(false);
    radio->setChecked(checked);
    radio->setAutoExclusive(true);
}

void NotifyIpDialog::SetFocus(int id) {
    // The address control is made of several fields, so focus is sent to its first one.
    if (id == kAddress)
        address_->FocusFirstField();
    else if (QWidget* control = Control(id))
        control->setFocus(Qt::OtherFocusReason);
}

}  // namespace nuv
