#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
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

    // One memo row per IP list row, in the same order; while the pane is shown the rows follow
    // the IP list when it is sorted or filled again. Memos exist only for the fixed-IP
    // product, whose "ID" column carries the slot numbers; other products get empty rows.
    void FillMemos(const QList<MemoEntry>& memos);
    void ShowPanel(bool visible);
    void Place(const QRect& screenRect);

    ListCtrlModel MemoList;  // control 1088
    // The memos of the last MemoList by "@" and slot number, and each memo sent since.
    QHash<QString, QString> MemoMap;

private:
    // The IP list row a memo row stands beside: its address and the "ID" shown there. The
    // memo belongs to that address's slot wherever the IP list has moved the address since.
    struct MemoRowOwner {
        QString address;
        QString idText;
        bool operator==(const MemoRowOwner&) const = default;
    };

    // Tells the pane that the IP list's rows changed (a sort, a new fill, a new "ID").
    class IpListWatch final : public ListCtrlObserver {
    public:
        explicit IpListWatch(MemoDialog& pane) : pane_(pane) {}
        void RowInserted(int) override { pane_.ScheduleFollow(); }
        void RowRemoved(int) override { pane_.ScheduleFollow(); }
        void RowsReordered() override { pane_.ScheduleFollow(); }
        void RowsReset() override { pane_.ScheduleFollow(); }
        void RowChanged(int) override { pane_.ScheduleFollow(); }

    private:
        MemoDialog& pane_;
    };

    void EditEnded(int row, int column, int accept) override;
    // Sends a memo unless its escaped form overflows the server's field.
    void SaveMemoText(const QString& idText, const QString& memo);

    QList<MemoRowOwner> IpListRowOwners() const;
    // The server's memo for an "ID"; only the fixed-IP product has slots in that column.
    QString StoredMemo(const QString& idText) const;
    void LayOutRows(QList<MemoRowOwner> owners, const QStringList& memos);
    // A fill of the IP list changes it row by row: the pane follows once the change is over.
    void ScheduleFollow();
    // Puts each memo beside its address again, carrying the texts on screen along.
    void FollowIpList();

    CTarvoClientDlg& main_;
    IpListWatch ipListWatch_{*this};
    QList<MemoRowOwner> rowOwners_;  // one per memo row
    bool shown_ = false;
    bool followScheduled_ = false;
    // After the list it shows, so the widgets go first.
    std::unique_ptr<MemoPaneView> view_;
};

}  // namespace nuv
