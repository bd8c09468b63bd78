// The memo pane and the bad-IP report as the main window drives them: the memo button, the
// server's memos, the pane following the window, and what a memo or a report sends.
#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "app/ControlIds.h"
#include "app/IpListRules.h"
#include "app/MemoDialog.h"
#include "session/ClientSock.h"

namespace nuv {

void CTarvoClientDlg::OnMemoButton() {
    if (memo.MemoShown) {
        s_.view->Enable(ids::kMemoButton, false);
        HideMemoWindow();
        s_.view->Enable(ids::kMemoButton, true);
        return;
    }
    // The memo list stands over the IP list's right-hand side and scrolls for both.
    ips.SetHideVerticalScrollBar(true);
    // The pane shows when the memos arrive.
    session.Send(BuildMemoListRequest());
}

void CTarvoClientDlg::OnMemoList(const QList<MemoEntry>& memos) {
    if (!memo.MemoWindow) return;
    // A pane beside a hidden window would stand alone on the desktop: it waits for the window.
    if (!s_.view->IsWindowVisible()) {
        memo.HoldMemos(memos);
        return;
    }
    ShowMemoWindow(memos);
}

void CTarvoClientDlg::OnWindowShown() {
    if (std::optional<QList<MemoEntry>> held = memo.TakeHeldMemos()) ShowMemoWindow(*held);
}

void CTarvoClientDlg::ShowMemoWindow(const QList<MemoEntry>& memos) {
    // Hiding the window gave the IP list its scroll bar back; the memo list scrolls for both.
    ips.SetHideVerticalScrollBar(true);
    PlaceMemoWindow();
    s_.view->Enable(ids::kMemoButton, false);
    memo.ShowMemos(memos);
    s_.view->Enable(ids::kMemoButton, true);
}

void CTarvoClientDlg::PlaceMemoWindow() {
    if (memo.MemoWindow)
        memo.Place(MemoPaneRect(s_.view->WindowFrame(), s_.view->ControlScreenRect(ids::kIpList)));
}

void CTarvoClientDlg::OnWindowGeometryChanged() {
    if (memo.MemoShown) PlaceMemoWindow();
}

void CTarvoClientDlg::HideMemoWindow() {
    ips.SetHideVerticalScrollBar(false);
    memo.Hide();
}

void CTarvoClientDlg::SaveMemo(int slot, const QByteArray& escapedMemo) {
    const std::optional<QByteArray> frame = BuildMemoSave(slot, escapedMemo);
    if (frame) session.Send(*frame);
}

void CTarvoClientDlg::OnBadIpReportButton() {
    if (s_.reportWindows) s_.reportWindows->Run();
}

void CTarvoClientDlg::SendBadIpReport(int category, const QString& address,
                                      const QByteArray& escapedReason) {
    const std::optional<QByteArray> frame = BuildBadIpReport(category, address, escapedReason);
    if (!frame || !session.SessionSocket) return;
    // Only a report that went out whole marks the address; a failure is not told.
    if (session.Send(*frame) != frame->size()) return;
    ips.MarkReported(address);
}

}  // namespace nuv
