#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "listctrl/CellEditor.h"
#include "listctrl/EditorWatch.h"
#include "listctrl/InPlaceEdit.h"
#include "listctrl/ListCtrlObserver.h"
#include "listctrl/ListRecords.h"
#include "listctrl/ListRow.h"
#include "listctrl/RowTextIndex.h"

namespace nuv {

// The header tooltip: one tool over one header cell.
struct HeaderTip {
    int column = 1;
    int toolId = 2;  // column index plus one
    QString text;
};

// The report-view list behind the IP list and the memo list, without widgets: rows with their
// records, columns with theirs, colours, check boxes, selection, sorting by a column with a
// toggling direction and a header arrow, the in-place edit with its end rules and Tab walk,
// the header tip and the scroll-bar hiding. The owner's logic drives it by row and column
// index; a view follows it through ListCtrlObserver and forwards clicks and keys to it.
class ListCtrlModel final : public EndEditTarget {
public:
    explicit ListCtrlModel(EditorWatch& watch = EditorWatch::Shared());
    ~ListCtrlModel() override;
    ListCtrlModel(const ListCtrlModel&) = delete;
    ListCtrlModel& operator=(const ListCtrlModel&) = delete;

    EditorWatch& Watch() const { return watch_; }
    void AddObserver(ListCtrlObserver* observer);
    void RemoveObserver(ListCtrlObserver* observer);
    // The owner receives a double click that opened no editor, and a check box that the
    // subscriber clicked (not one that the owner set).
    void SetDoubleClickHandler(std::function<void(int row, int column)> handler);
    void SetCheckBoxHandler(std::function<void(int row, bool checked)> handler);

    // Look
    void SetExtendedStyle(int style);
    int GetExtendedStyle() const { return style_; }
    // The list's own colours when it was attached (kNoColor: the view's palette).
    void SetDefaultColors(ColorRef background, ColorRef text);
    void SetHideVerticalScrollBar(bool hide);
    void SetHideHorizontalScrollBar(bool hide);
    bool HidesVerticalScrollBar() const { return hideVertical_; }
    bool HidesHorizontalScrollBar() const { return hideHorizontal_; }

    // Columns
    int InsertColumn(int column, const QString& header, int width);
    bool DeleteColumn(int column);
    void DeleteAllColumns();
    int GetColumnCount() const { return static_cast<int>(columns_.size()); }
    QString GetColumnHeader(int column) const;
    int GetColumnWidth(int column) const;
    // Also what a drag of a header divider reports.
    void SetColumnWidth(int column, int width);
    ColumnInfo* EnsureColumnInfo(int column);
    ColumnInfo* FindColumnInfo(int column) const;

    // Rows
    int GetItemCount() const { return static_cast<int>(rows_.size()); }
    // Inserts a row with its first-column text and a new record; a row index past the end
    // appends. Returns the new row's index, or -1 for a negative index.
    int InsertRow(int row, const QString& text);
    bool DeleteRow(int row);
    void DeleteAllRows();
    // Frees every row's record; the rows stay, without records (and so without colours).
    void FreeAllItemData();
    ItemData* EnsureItemData(int row);
    ItemData* GetItemData(int row) const;
    QString GetItemText(int row, int column) const;
    bool SetItemText(int row, int column, const QString& text);
    bool GetCheck(int row) const;
    bool SetCheck(int row, bool checked);
    bool IsSelected(int row) const;
    bool SetSelected(int row, bool selected);
    void ClearSelection();
    int GetFirstSelectedRow() const;
    int GetFocusedRow() const;
    void SetFocusedRow(int row);
    void EnsureVisible(int row);
    // The first row from the top whose first-column text equals the text, letter case
    // ignored; -1 if none.
    int FindRow(const QString& text) const;
    bool SetRowColor(int row, ColorRef background);
    CellColors GetCellColors(int row, int column) const;

    // Sorting: returns 1 when it sorted, 0 when the column is not sortable.
    int SortByColumn(int column, bool toggle);
    int GetSortColumn() const { return sortColumn_; }
    HeaderArrow GetHeaderArrow(int column) const;
    // Takes the arrow off the sort column's header; the sort column stays.
    void ClearSortArrow();

    // Header tip over the second column; an empty text shows that column's header text.
    void SetHeaderTip(const QString& text);
    std::optional<HeaderTip> GetHeaderTip() const { return tip_; }
    // The tip at a point of the header (x in header pixels, with the horizontal scroll
    // position of the list); empty outside the tool's area.
    QString HeaderTipAt(int x, int horizontalScroll) const;

    // In-place editing
    EditSetting& DefaultEditSetting() { return defaultEdit_; }
    bool BeginEdit(int row, int column);
    void EndEdit(int accept) override;
    bool IsEditing() const { return edit_.IsOpen(); }
    // The editor is going away: no edit setting names it any more and its edit is closed.
    void ForgetEditor(CellEditor* editor);
    ListCell GetEditCell() const { return edit_.EditCell(); }
    ListCell GetTabCell() const { return edit_.TabCell(); }

    // What the view forwards from the subscriber
    void DoubleClick(int row, int column);
    void HeaderClick(int column);
    void CheckBoxClick(int row, bool checked);
    // Tab (backward: Shift+Tab) while the list or its editor has the focus. Returns whether
    // the list took the key; if not, the focus moves on as usual.
    bool TabKey(bool backward);

private:
    struct Column {
        QString header;
        int width = 0;
    };

    bool IsRow(int row) const { return row >= 0 && row < GetItemCount(); }
    void MarkStaleFrom(int row) const;
    void Renumber() const;
    int RowOfSerial(quint64 serial) const;
    void SortRows(const ColumnInfo& info);
    template <typename F>
    void Notify(F&& f);

    EditorWatch& watch_;
    std::vector<ListCtrlObserver*> observers_;
    std::function<void(int, int)> onDoubleClick_;
    std::function<void(int, bool)> onCheckBox_;

    int style_ = liststyle::kFullRowSelect;
    CellColors defaults_;
    bool hideVertical_ = false;
    bool hideHorizontal_ = false;

    std::vector<Column> columns_;
    std::vector<std::unique_ptr<ColumnInfo>> columnInfos_;  // in creation order
    std::vector<std::unique_ptr<ListRow>> rows_;
    RowTextIndex index_;
    mutable int firstStale_ = 0;  // rows from here on have out-of-date positions
    quint64 nextSerial_ = 1;
    ListRow* focused_ = nullptr;

    int sortColumn_ = -1;
    int arrowColumn_ = -1;
    HeaderArrow arrow_ = HeaderArrow::None;
    std::optional<HeaderTip> tip_;

    EditSetting defaultEdit_;
    InPlaceEdit edit_;
};

}  // namespace nuv
