/*
 * Builds one address control out of four small line edits and converts between their texts and a
 * 32-bit number. Typing moves the focus onward through the textEdited handler, and a dot does so
 * through the event filter; both go through FocusField, which selects the old digits so that
 * typing replaces them.
 */
#include "ui/IpAddressEdit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace nuv {

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) row->addWidget(new QLabel(QStringLiteral("."), this));
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setMaxLength(3);
        field->setValidator(new QIntValidator(0, 255, field));
        field->setAlignment(Qt::AlignCenter);
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
        field->installEventFilter(this);
        // textEdited fires for the user's typing only, so neither SetAddress nor the correction
        // below re-enters this handler. Typing 300 in the first field turns it into 255 and moves
        // on to the second.
        connect(field, &QLineEdit::textEdited, this, [this, i, field](const QString& text) {
            // The validator lets three digits above 255 through as unfinished input.
            if (text.toInt() > 255) field->setText(QStringLiteral("255"));
            if (field->text().size() == 3 && i < 3) FocusField(i + 1);
        });
        fields_[i] = field;
        row->addWidget(field);
    }
    setFocusProxy(fields_[0]);
    // As wide as its four fields, like the address controls of other dialogs.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IpAddressEdit::SetAddress(quint32 address) {
    // For 0xC0A80001 the shifts 24, 16, 8 and 0 give 192, 168, 0 and 1.
    for (int i = 0; i < 4; ++i)
        fields_[i]->setText(QString::number((address >> (24 - 8 * i)) & 0xFF));
}

quint32 IpAddressEdit::Address() const {
    quint32 address = 0;
    for (const QLineEdit* field : fields_)
        address = (address << 8) | (field->text().toUInt() & 0xFF);
    return address;
}

void IpAddressEdit::FocusFirstField() {
    FocusField(0);
}

void IpAddressEdit::FocusField(int index) {
    fields_[index]->setFocus(Qt::OtherFocusReason);
    fields_[index]->selectAll();
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        for (int i = 0; i < 3; ++i) {
            // The dot is swallowed even in an empty field, where the focus stays. In the last
            // field it goes on to the line edit, whose validator refuses it.
            if (watched == fields_[i] && key->key() == Qt::Key_Period) {
                if (!fields_[i]->text().isEmpty()) FocusField(i + 1);
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace nuv
