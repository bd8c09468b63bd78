#pragma once

namespace nuv {

// The four looks of an image button, each rendered once.
enum class ButtonLook { Normal, Pressed, Hover, Disabled };

// The look to show: the show-disabled flag wins over everything, then a press, then the
// pointer resting on the button.
constexpr ButtonLook ChooseLook(bool showDisabled, bool pressed, bool hovering) {
    if (showDisabled) return ButtonLook::Disabled;
    if (pressed) return ButtonLook::Pressed;
    if (hovering) return ButtonLook::Hover;
    return ButtonLook::Normal;
}

}  // namespace nuv
