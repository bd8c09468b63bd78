#pragma once

#include <QString>
#include <map>

#include "app/SystemTools.h"

namespace nuv {

class CTarvoClientDlg;
class OptionView;

// The options window's logic (dialog 133, "옵션 설정"): reconnection, start at logon, the IP
// switch hot key and shortcuts to the desktop's system tools. It lives for one modal run,
// takes its values from the main window when it opens and, on "저장", writes them to the
// settings file and back into the main window. Widgets are reached only through OptionView.
class CManageOption {
public:
    CManageOption(CTarvoClientDlg& main, OptionView& view);

    // Opening the window: the main window's values, the letters "A" to "Z", the tool buttons.
    void OnInitDialog();
    // A click of a button, by identifier.
    void OnCommand(int id);
    // "저장" (1008).
    void OnSave();
    // "공유기접속" (1093): the router's page in the browser.
    void OpenRouterPage();
    // "취소" (2), Esc or the close box: the window ends and nothing is written.
    void OnCancel();

    // The text shown when an edit holds no whole number; the field keeps its value.
    static const QString kNotAnInteger;
    // Shown in the hot-key group where the desktop gives the program no hot key.
    static const QString kHotKeyCommandHint;

    // The fields behind edits 1041 and 1005.
    int RedialCountField = 0;
    int RedialSecondsField = 0;

private:
    // Puts the fields into the edits, or reads the edits into the fields. Reading keeps the
    // value of a field whose edit holds no integer and tells the subscriber once.
    void PushFields();
    void ReadFields();
    void OpenSystemTool(int id);
    // A check box whose key is absent from a new settings file: written only when the
    // subscriber changed it, so an untouched file keeps meaning "as the program decides".
    void SaveCheckBoxIfChanged(int id, const QString& key, int& mirror);

    CTarvoClientDlg& main_;
    OptionView& view_;
    std::map<int, SystemTool> tools_;  // button → the desktop program it starts
};

}  // namespace nuv
