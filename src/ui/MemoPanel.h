#pragma once

#include <QWidget>

#include "app/ClientView.h"

namespace nuv {

// The memo panel: a hidden child window of the main window until the subscriber opens it.
class MemoPanel final : public QWidget, public MemoDialog {
    Q_OBJECT

public:
    explicit MemoPanel(QWidget* parent);
    void ShowPanel(bool visible) override { setVisible(visible); }
};

}  // namespace nuv
