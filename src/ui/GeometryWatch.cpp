#include "ui/GeometryWatch.h"

#include <QEvent>
#include <QWidget>

namespace nuv {

GeometryWatch::GeometryWatch(QWidget& watched, std::function<void()> onChange)
    : onChange_(std::move(onChange)) {
    watched.installEventFilter(this);
}

bool GeometryWatch::eventFilter(QObject* watched, QEvent* event) {
    // A widget's layout handles its resize before the widget's event filters run, so the
    // children already stand at their new places here.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) onChange_();
    return QObject::eventFilter(watched, event);
}

}  // namespace nuv
