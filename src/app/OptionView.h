#pragma once

#include <QString>

namespace nuv {

// Identifiers of the options window's controls: the vocabulary between its logic and its view.
namespace option_ids {
inline constexpr int kRedialCountEdit = 1041;
inline constexpr int kRedialSecondsEdit = 1005;
inline constexpr int kRedialBox = 1006;
inline constexpr int kBootStartBox = 1007;
inline constexpr int kRouterButton = 1093;
inline constexpr int kRegistryButton = 1094;
inline constexpr int kNetworkButton = 1095;
inline constexpr int kFirewallButton = 1096;
inline constexpr int kServicesButton = 1097;
inline constexpr int kConsoleButton = 1098;
inline constexpr int kUseHotKeyBox = 1091;
inline constexpr int kHotKeyList = 1092;
// Not in the dialog's template: the leak guard, the notifications, and the command to bind
// where the desktop gives the program no hot key.
inline constexpr int kLeakGuardBox = 1101;
inline constexpr int kAllowLanBox = 1102;
inline constexpr int kNotifyBox = 1103;
inline constexpr int kHotKeyCommandText = 1104;
inline constexpr int kSaveButton = 1008;
inline constexpr int kCancelButton = 2;
}  // namespace option_ids

// The options window as its logic sees it: edits, check boxes, the letter list and the
// buttons by identifier, and the window itself. The program implements it with widgets; tests
// record what the logic asked for.
class OptionView {
public:
    virtual ~OptionView() = default;

    // An edit's text, or a label's.
    virtual void SetText(int id, const QString& text) = 0;
    virtual QString Text(int id) const = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual bool IsChecked(int id) const = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual void Show(int id, bool visible) = 0;

    // The drop-down list 1092. An index outside the list selects nothing.
    virtual void AddString(int id, const QString& text) = 0;
    virtual void SetCurSel(int id, int index) = 0;
    // The selected index, -1 when nothing is selected.
    virtual int GetCurSel(int id) const = 0;
    virtual QString ItemText(int id, int index) const = 0;

    // Ends the modal run: confirmed after a save, not confirmed on cancel.
    virtual void EndDialog(bool confirmed) = 0;
};

}  // namespace nuv
