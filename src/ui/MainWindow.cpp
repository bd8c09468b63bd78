#include "ui/MainWindow.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

#include "app/ControlIds.h"

namespace nuv {

MainWindow::MainWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("누브존"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/200.png")));
    // The window only grows in height.
    setMinimumSize(363, 450);
    setMaximumWidth(363);
    resize(363, 450);

    auto* grid = new QGridLayout(this);
    grid->addWidget(AddLabel(ids::kStateLabel, QStringLiteral("접속상태")), 0, 0);
    grid->addWidget(AddLabel(ids::kStatusText, QStringLiteral("준비중..")), 0, 1);
    grid->addWidget(AddLabel(ids::kCurrentIpLabel, QStringLiteral("현재 IP")), 1, 0);
    grid->addWidget(AddLabel(ids::kCurrentIpText, QStringLiteral("0.0.0.0")), 1, 1);
    grid->addWidget(AddLabel(ids::kUsageTimeLabel, QStringLiteral("사용시간")), 2, 0);
    grid->addWidget(AddLabel(ids::kUsageTimeText, QStringLiteral("00:00:00")), 2, 1);
    grid->setRowStretch(3, 1);
}

QLabel* MainWindow::AddLabel(int id, const QString& text) {
    auto* label = new QLabel(text, this);
    controls_[id] = label;
    return label;
}

QWidget* MainWindow::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void MainWindow::SetText(int id, const QString& text) {
    QWidget* w = Control(id);
    if (auto* label = qobject_cast<QLabel*>(w)) label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(text);
}

QString MainWindow::Text(int id) const {
    QWidget* w = Control(id);
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    return {};
}

void MainWindow::Enable(int id, bool enabled) {
    if (QWidget* w = Control(id)) w->setEnabled(enabled);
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

void MainWindow::ShowWindow(bool visible) { setVisible(visible); }

bool MainWindow::IsWindowVisible() const { return isVisible(); }

void MainWindow::BringToForeground() {
    raise();
    activateWindow();
}

void MainWindow::CloseWindow() {
    closing_ = true;
    done(QDialog::Rejected);
    QCoreApplication::exit(0);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Enter would trigger the dialog's default action and end it; the main window ignores it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closing_) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    if (onCancel_) onCancel_();
}

void MainWindow::reject() {
    if (closing_) {
        QDialog::reject();
        return;
    }
    if (onCancel_) onCancel_();
}

}  // namespace nuv
