#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

#include "listctrl/ListCtrlModel.h"
#include "session/SessionCodec.h"

namespace nuv {

class CTarvoClientDlg;
class MemoPaneView;

// Where the memo pane stands: its left edge 170 pixels inside the main window's right edge, as
// high as the IP list and level with it, 300 pixels wide (screen coordinates), so it covers the
// list's right-hand columns and leaves the address and its "ID" in view.
QRect MemoPaneRect(const QRect& windowFrame, const QRect& ipList);

// The slot number in an "ID" text: every "@" removed, then read as a decimal number the way
// the C library reads one; 0 when there is none ("@12" gives 12, "@kim" 0).
int MemoSlotNumber(const QString& idText);

// The memo pane (dialog 105): one memo beside each row of the IP list. The session server keeps
// the memos; the pane is filled from its MemoList reply, and each memo the subscriber edits in
// place goes back to it when the edit ends. The pane lives as long as the main window object.
class MemoDialog final : public QObject, private ListCtrlObserver {
    Q_OBJECT

public:
    using ViewFactory = std::function<std::unique_ptr<MemoPaneView>(ListCtrlModel& memoList)>;

    // Creates the pane's widgets (none without a factory) hidden.
    MemoDialog(CTarvoClientDlg& main, const ViewFactory& createView);
    ~MemoDialog() override;
    MemoDialog(const MemoDialog&) = delete;
    MemoDialog& operator=(const MemoDialog&) = delete;

    // One memo row per IP list row, in the same order. Memos exist only for the fixed-IP
    // product, whose "ID" column carries the slot numbers; other products get empty rows.
    void FillMemos(const QList<MemoEntry>& memos);
    void ShowPanel(bool visible);
    void Place(const QRect& screenRect);

    ListCtrlModel MemoList;  // control 1088
    // The memos of the last MemoList by "@" and slot number.
    QHash<QString, QString> MemoMap;

private:
    void EditEnded(int row, int column, int accept) override;
    // Sends a memo unless its escaped form overflows the server's field.
    void SaveMemoText(const QString& idText, const QString& memo);

    CTarvoClientDlg& main_;
    // After the list it shows, so the widgets go first.
    std::unique_ptr<MemoPaneView> view_;
};

}  // namespace nuv
