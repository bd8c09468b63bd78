#pragma once

#include <QString>

namespace nuv {

// The progress window as the update logic sees it: texts and bar positions by control id.
// The logic calls it from the update thread; the window carries the calls out on its own.
class UpdateView {
public:
    virtual ~UpdateView() = default;
    virtual void SetText(int id, const QString& text) = 0;
    virtual void SetPosition(int id, int position) = 0;
};

}  // namespace nuv
