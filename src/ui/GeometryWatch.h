#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace nuv {

// Tells whenever a window moves or changes size, after its layout has placed its children.
// It must not outlive what its callback reaches; the window may outlive it.
class GeometryWatch final : public QObject {
    Q_OBJECT

public:
    GeometryWatch(QWidget& watched, std::function<void()> onChange);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> onChange_;
};

}  // namespace nuv
