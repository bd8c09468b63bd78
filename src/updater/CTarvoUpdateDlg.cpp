/*
 * Builds the progress window and keeps its labels and bars in two tables keyed by control id.
 * Setters post their change to the window's event loop, while the getters read the widgets
 * directly, so a new value shows up there only once that loop has run. Each way of closing asks
 * first whether an update is under way.
 */
#include "updater/CTarvoUpdateDlg.h"

#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "platform/Prompt.h"
#include "updater/UpdateControlIds.h"

namespace nuv {

CTarvoUpdateDlg::CTarvoUpdateDlg(Prompt& prompt, std::function<bool()> updating, QWidget* parent)
    : QDialog(parent), prompt_(prompt), updating_(std::move(updating)) {
    setWindowTitle(QStringLiteral("누브존 Update"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/200.png")));
    setMinimumWidth(380);

    // The window owns each widget as its parent; the table only finds it again by id.
    auto bar = [this](int id) {
        auto* b = new QProgressBar(this);
        b->setRange(0, 100);
        b->setValue(0);
        b->setTextVisible(false);
        bars_.insert(id, b);
        return b;
    };
    auto text = [this](int id, Qt::Alignment alignment) {
        auto* l = new QLabel(this);
        l->setAlignment(alignment | Qt::AlignVCenter);
        texts_.insert(id, l);
        return l;
    };
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar(update_ids::kOverallBar));
    layout->addWidget(text(update_ids::kOverallCountText, Qt::AlignRight));
    layout->addWidget(bar(update_ids::kFileBar));
    layout->addWidget(text(update_ids::kFileBytesText, Qt::AlignRight));
    layout->addWidget(text(update_ids::kOutcomeText, Qt::AlignLeft));
}

void CTarvoUpdateDlg::SetText(int id, const QString& text) {
    QMetaObject::invokeMethod(
        this,
        [this, id, text] {
            // An id without a label gives null here and is ignored.
            if (QLabel* label = texts_.value(id)) label->setText(text);
        },
        Qt::QueuedConnection);
}

void CTarvoUpdateDlg::SetPosition(int id, int position) {
    QMetaObject::invokeMethod(
        this,
        [this, id, position] {
            if (QProgressBar* bar = bars_.value(id)) bar->setValue(position);
        },
        Qt::QueuedConnection);
}

void CTarvoUpdateDlg::OnCancel() {
    // Without an `updating` function the window can be closed at any time.
    if (updating_ && updating_()) {
        prompt_.Notify(QStringLiteral("업데이트 도중에는 종료할 수 없습니다."));
        return;
    }
    // The base class is named because this class's own reject() calls OnCancel, which would
    // recurse without end.
    QDialog::reject();
}

QString CTarvoUpdateDlg::Text(int id) const {
    const QLabel* label = texts_.value(id);
    return label ? label->text() : QString();
}

int CTarvoUpdateDlg::Position(int id) const {
    const QProgressBar* bar = bars_.value(id);
    // -1 marks an unknown id, as it lies outside the bars' range of 0 to 100.
    return bar ? bar->value() : -1;
}

}  // namespace nuv
