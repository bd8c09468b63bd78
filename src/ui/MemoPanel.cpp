#include "ui/MemoPanel.h"

namespace nuv {

MemoPanel::MemoPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
    resize(300, 300);
    hide();
}

}  // namespace nuv
