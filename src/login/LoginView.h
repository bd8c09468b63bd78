#pragma once

#include <QString>

#include "login/BoardPages.h"

namespace nuv {

// Identifiers of the login window's controls: the vocabulary between its logic and its view.
namespace login_ids {
inline constexpr int kIdEdit = 1001;
inline constexpr int kPasswordEdit = 1002;
inline constexpr int kLoginButton = 1003;
inline constexpr int kSaveBox = 1000;
inline constexpr int kProductList = 1112;
inline constexpr int kServerList = 1034;
inline constexpr int kPptpRadio = 2000;
inline constexpr int kOpenVpnRadio = 2001;
inline constexpr int kL2tpRadio = 2002;
inline constexpr int kBoardTabs = 1038;
inline constexpr int kLineCheckButton = 1048;
inline constexpr int kHelpBoardButton = 1051;
inline constexpr int kOptionsButton = 1010;
inline constexpr int kRegisterButton = 1094;
inline constexpr int kLostPasswordButton = 1009;

// The two panes under the tab control, by tab index.
inline constexpr int kNoticePane = 0;
inline constexpr int kFaqPane = 1;
}  // namespace login_ids

// The login window as its logic sees it: controls by identifier, the two drop-down lists, the
// tab control with its panes, and the window itself. The program implements it with widgets;
// tests record what the logic asked for.
class LoginView {
public:
    virtual ~LoginView() = default;

    virtual void SetText(int id, const QString& text) = 0;
    virtual QString Text(int id) const = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual bool IsChecked(int id) const = 0;

    // Drop-down lists (1112, 1034). An index outside the list selects nothing.
    virtual void ResetContent(int id) = 0;
    virtual void AddString(int id, const QString& text) = 0;
    virtual void SetCurSel(int id, int index) = 0;
    // The selected index, -1 when nothing is selected.
    virtual int GetCurSel(int id) const = 0;
    virtual QString ItemText(int id, int index) const = 0;

    // The tab control 1038.
    virtual void InsertTab(int index, const QString& text) = 0;
    virtual void SelectTab(int index) = 0;
    virtual int CurrentTab() const = 0;

    // The notice and FAQ panes: created as children of the tab control showing their board
    // page, shown or hidden by pane index, destroyed before the window ends.
    virtual void CreatePanes(const BoardPage& notice, const BoardPage& faq) = 0;
    virtual void ShowPane(int pane, bool visible) = 0;
    virtual void DestroyPanes() = 0;

    // Ends the modal run (with the cancel result, the only one the window knows).
    virtual void EndDialog() = 0;
};

}  // namespace nuv
