/*
 * Carries out the list's row, column, sort and edit operations on plain data and tells the
 * observers what changed. Rows are held by pointer, so a row keeps its address and serial when it
 * moves: the focus and the text index rely on the address, and finding a row again after a sort
 * relies on the serial. Positions are renumbered late, just before they are read. Inserting and
 * deleting rows or columns sends one notice before the change and one after it. Starting an edit
 * first ends the open one; ending it stores the text, sorts if asked and then reports.
 */
#include "listctrl/ListCtrlModel.h"

#include <algorithm>

#include "listctrl/SortComparators.h"

namespace nuv {

ListCtrlModel::ListCtrlModel(EditorWatch& watch) : watch_(watch), edit_(watch, *this) {}

// Destroying edit_ unregisters an editor that is still open, so the watch keeps no record owned by
// this list. The editor is neither hidden nor read.
ListCtrlModel::~ListCtrlModel() = default;

// Calls f on the observers present when the round starts. One removed midway is still called in
// this round; one added midway waits for the next notice.
template <typename F>
void ListCtrlModel::Notify(F&& f) {
    // A follower may add or remove followers while it is told.
    const std::vector<ListCtrlObserver*> observers = observers_;
    for (ListCtrlObserver* observer : observers) f(*observer);
}

void ListCtrlModel::AddObserver(ListCtrlObserver* observer) {
    // Null and an observer already in the list are ignored, so nobody is told twice of one change.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void ListCtrlModel::RemoveObserver(ListCtrlObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void ListCtrlModel::SetDoubleClickHandler(std::function<void(int, int)> handler) {
    onDoubleClick_ = std::move(handler);
}

void ListCtrlModel::SetCheckBoxHandler(std::function<void(int, bool)> handler) {
    onCheckBox_ = std::move(handler);
}

// ---- Look ----

void ListCtrlModel::SetExtendedStyle(int style) {
    style_ = style;
    Notify([](ListCtrlObserver& o) { o.StyleChanged(); });
}

void ListCtrlModel::SetDefaultColors(ColorRef background, ColorRef text) {
    defaults_ = CellColors{background, text};
    Notify([](ListCtrlObserver& o) { o.AllRowsChanged(); });
}

void ListCtrlModel::SetHideVerticalScrollBar(bool hide) {
    hideVertical_ = hide;
    Notify([](ListCtrlObserver& o) { o.ScrollBarsChanged(); });
}

void ListCtrlModel::SetHideHorizontalScrollBar(bool hide) {
    hideHorizontal_ = hide;
    Notify([](ListCtrlObserver& o) { o.ScrollBarsChanged(); });
}

// ---- Columns ----

int ListCtrlModel::InsertColumn(int column, const QString& header, int width) {
    if (column < 0) return -1;
    // An index past the end appends: 9 in a list of 3 columns becomes 3.
    column = std::min(column, GetColumnCount());
    Notify([](ListCtrlObserver& o) { o.ColumnsAboutToChange(); });
    columns_.insert(columns_.begin() + column, Column{header, width});
    // The arrow stays with its header: on column 1, an insert at 1 moves it to 2. Without an arrow
    // the value is -1, below any valid index, and stays so.
    if (arrowColumn_ >= column) ++arrowColumn_;
    Notify([](ListCtrlObserver& o) { o.ColumnsChanged(); });
    return column;
}

bool ListCtrlModel::DeleteColumn(int column) {
    if (column < 0 || column >= GetColumnCount()) return false;
    Notify([](ListCtrlObserver& o) { o.ColumnsAboutToChange(); });
    columns_.erase(columns_.begin() + column);
    // The arrow belongs to a header item: it goes with its item and moves with it.
    if (arrowColumn_ == column) {
        arrowColumn_ = -1;
        arrow_ = HeaderArrow::None;
    } else if (arrowColumn_ > column) {
        // With the arrow on column 3 and column 1 deleted, the arrow is now on 2.
        --arrowColumn_;
    }
    Notify([](ListCtrlObserver& o) { o.ColumnsChanged(); });
    return true;
}

void ListCtrlModel::DeleteAllColumns() {
    if (columns_.empty()) return;
    Notify([](ListCtrlObserver& o) { o.ColumnsAboutToChange(); });
    columns_.clear();
    arrowColumn_ = -1;
    arrow_ = HeaderArrow::None;
    Notify([](ListCtrlObserver& o) { o.ColumnsChanged(); });
}

QString ListCtrlModel::GetColumnHeader(int column) const {
    return column >= 0 && column < GetColumnCount() ? columns_[column].header : QString();
}

int ListCtrlModel::GetColumnWidth(int column) const {
    return column >= 0 && column < GetColumnCount() ? columns_[column].width : 0;
}

void ListCtrlModel::SetColumnWidth(int column, int width) {
    // An unchanged width sends nothing. A changed one moves or resizes the area that the header
    // tip may cover, hence the notice below.
    if (column < 0 || column >= GetColumnCount() || columns_[column].width == width) return;
    columns_[column].width = width;
    Notify([](ListCtrlObserver& o) { o.HeaderTipChanged(); });
}

// Finds or creates the column's record and clears its editor in either case; the other settings of
// an existing record stay. Records are held by pointer, so one handed out earlier stays valid when
// the vector grows.
ColumnInfo* ListCtrlModel::EnsureColumnInfo(int column) {
    if (column < 0) return nullptr;
    ColumnInfo* info = FindColumnInfo(column);
    if (!info) {
        columnInfos_.push_back(std::make_unique<ColumnInfo>());
        info = columnInfos_.back().get();
        info->column = column;
    }
    info->edit.editor = nullptr;
    return info;
}

ColumnInfo* ListCtrlModel::FindColumnInfo(int column) const {
    for (const auto& info : columnInfos_) {
        if (info->column == column) return info.get();
    }
    return nullptr;
}

// ---- Rows ----

void ListCtrlModel::MarkStaleFrom(int row) const {
    // Keeps the lowest changed row: stale from 5, then a change at 2 gives 2, and a later one at 7
    // leaves it at 2.
    firstStale_ = std::min(firstStale_, row);
}

// Rewrites positions from the first stale row to the end, so it must run before a position is
// read. It can be const because firstStale_ is mutable and the rows are reached through pointers.
void ListCtrlModel::Renumber() const {
    const int count = GetItemCount();
    for (int i = firstStale_; i < count; ++i) rows_[i]->position = i;
    firstStale_ = count;
}

// Searches row by row for the serial, which finds a row again after a sort; -1 once the row is
// deleted.
int ListCtrlModel::RowOfSerial(quint64 serial) const {
    for (int i = 0; i < GetItemCount(); ++i) {
        if (rows_[i]->serial == serial) return i;
    }
    return -1;
}

int ListCtrlModel::InsertRow(int row, const QString& text) {
    if (row < 0) return -1;
    row = std::min(row, GetItemCount());
    auto added = std::make_unique<ListRow>();
    added->cells.append(text);
    added->item = std::make_unique<ItemData>();
    // Serials start at 1 and count up, which lets BeginEdit use 0 for "no serial".
    added->serial = nextSerial_++;
    Notify([row](ListCtrlObserver& o) { o.RowAboutToBeInserted(row); });
    // The index gets the row's address before ownership moves into rows_; that move leaves the row
    // object where it is.
    index_.Add(added.get());
    rows_.insert(rows_.begin() + row, std::move(added));
    MarkStaleFrom(row);
    Notify([row](ListCtrlObserver& o) { o.RowInserted(row); });
    return row;
}

bool ListCtrlModel::DeleteRow(int row) {
    if (!IsRow(row)) return false;
    Notify([row](ListCtrlObserver& o) { o.RowAboutToBeRemoved(row); });
    ListRow* gone = rows_[row].get();
    // The index and the focus hold plain pointers to the row, so both must let go before erase
    // frees it.
    index_.Remove(gone);
    if (focused_ == gone) focused_ = nullptr;
    rows_.erase(rows_.begin() + row);
    MarkStaleFrom(row);
    Notify([row](ListCtrlObserver& o) { o.RowRemoved(row); });
    return true;
}

void ListCtrlModel::DeleteAllRows() {
    Notify([](ListCtrlObserver& o) { o.RowsAboutToBeReset(); });
    index_.Clear();
    focused_ = nullptr;
    rows_.clear();
    firstStale_ = 0;
    Notify([](ListCtrlObserver& o) { o.RowsReset(); });
}

void ListCtrlModel::FreeAllItemData() {
    for (auto& row : rows_) row->item.reset();
    Notify([](ListCtrlObserver& o) { o.AllRowsChanged(); });
}

// Creates a missing record. An existing one has just its user value reset to 0 and keeps its
// colours and edit setting. Null for an index that is not a row.
ItemData* ListCtrlModel::EnsureItemData(int row) {
    if (!IsRow(row)) return nullptr;
    auto& item = rows_[row]->item;
    if (!item) {
        item = std::make_unique<ItemData>();
    } else {
        item->userValue = 0;
    }
    return item.get();
}

ItemData* ListCtrlModel::GetItemData(int row) const {
    return IsRow(row) ? rows_[row]->item.get() : nullptr;
}

QString ListCtrlModel::GetItemText(int row, int column) const {
    return IsRow(row) ? rows_[row]->Cell(column) : QString();
}

bool ListCtrlModel::SetItemText(int row, int column, const QString& text) {
    if (!IsRow(row) || column < 0) return false;
    // A short row is padded: text for column 3 in a row with one cell appends three empty cells,
    // then fills the last.
    ListRow& target = *rows_[row];
    // The index finds rows by first-column text, so the row must leave it while it still has the
    // old text and rejoin with the new one.
    if (column == 0) index_.Remove(&target);
    while (target.cells.size() <= column) target.cells.append(QString());
    target.cells[column] = text;
    if (column == 0) index_.Add(&target);
    Notify([row](ListCtrlObserver& o) { o.RowChanged(row); });
    return true;
}

bool ListCtrlModel::GetCheck(int row) const {
    return IsRow(row) && rows_[row]->checked;
}

bool ListCtrlModel::SetCheck(int row, bool checked) {
    if (!IsRow(row)) return false;
    rows_[row]->checked = checked;
    Notify([row](ListCtrlObserver& o) { o.RowChanged(row); });
    return true;
}

bool ListCtrlModel::IsSelected(int row) const {
    return IsRow(row) && rows_[row]->selected;
}

bool ListCtrlModel::SetSelected(int row, bool selected) {
    if (!IsRow(row)) return false;
    // A row already in that state counts as success but sends no notice.
    if (rows_[row]->selected == selected) return true;
    rows_[row]->selected = selected;
    Notify([](ListCtrlObserver& o) { o.SelectionChanged(); });
    return true;
}

void ListCtrlModel::ClearSelection() {
    bool changed = false;
    for (auto& row : rows_) {
        changed = changed || row->selected;
        row->selected = false;
    }
    // One notice covers however many rows were deselected; with nothing selected there is none.
    if (changed) Notify([](ListCtrlObserver& o) { o.SelectionChanged(); });
}

int ListCtrlModel::GetFirstSelectedRow() const {
    for (int i = 0; i < GetItemCount(); ++i) {
        if (rows_[i]->selected) return i;
    }
    return -1;
}

int ListCtrlModel::GetFocusedRow() const {
    if (!focused_) return -1;
    Renumber();
    return focused_->position;
}

void ListCtrlModel::SetFocusedRow(int row) {
    // An index that is not a row clears the focus. The row is remembered by address, so the focus
    // follows it through inserts and sorts.
    ListRow* focused = IsRow(row) ? rows_[row].get() : nullptr;
    if (focused == focused_) return;
    focused_ = focused;
    Notify([](ListCtrlObserver& o) { o.SelectionChanged(); });
}

void ListCtrlModel::EnsureVisible(int row) {
    if (IsRow(row)) Notify([row](ListCtrlObserver& o) { o.EnsureVisible(row, -1); });
}

int ListCtrlModel::FindRow(const QString& text) const {
    // The result is the found row's stored position, so earlier inserts, deletes and sorts must be
    // numbered first.
    Renumber();
    const ListRow* row = index_.First(text);
    return row ? row->position : -1;
}

bool ListCtrlModel::SetRowColor(int row, ColorRef background) {
    ItemData* item = EnsureItemData(row);
    if (!item) return false;
    item->background = background;
    item->text = kNoColor;
    Notify([row](ListCtrlObserver& o) { o.RowChanged(row); });
    return true;
}

// The first match wins: row background, row text, column background, then the default background
// with the column's text colour. The winner supplies both colours, so a row with just a background
// shows the default text colour even if its column sets another.
CellColors ListCtrlModel::GetCellColors(int row, int column) const {
    CellColors colors;
    const ItemData* item = GetItemData(row);
    const ColumnInfo* info = FindColumnInfo(column);
    if (item && item->background != kNoColor) {
        colors = CellColors{item->background, item->text};
    } else if (item && item->text != kNoColor) {
        colors = CellColors{defaults_.background, item->text};
    } else if (info && info->background != kNoColor) {
        colors = CellColors{info->background, info->text};
    } else {
        colors = CellColors{defaults_.background, info ? info->text : kNoColor};
    }
    if (colors.text == kNoColor) colors.text = defaults_.text;
    return colors;
}

// ---- Sorting ----

int ListCtrlModel::SortByColumn(int column, bool toggle) {
    ColumnInfo* info = FindColumnInfo(column);
    constexpr int kAnySortBit = sortflag::kAscending | sortflag::kDescending | sortflag::kToggles;
    // A column without a record, or with none of these flags, is not sortable.
    if (!info || (info->sortFlags & kAnySortBit) == 0) return 0;

    constexpr int kDirection = sortflag::kAscending | sortflag::kDescending;
    if (info->sortFlags & sortflag::kToggles) {
        // The first click on a column sorts ascending: start from descending, then turn.
        if ((info->sortFlags & kDirection) == 0) info->sortFlags |= sortflag::kDescending;
        // Flipping both bits swaps them: descending becomes ascending, and the next click turns it
        // back. With toggle false, as after an edit, the stored direction is used again.
        if (toggle) info->sortFlags ^= kDirection;
    }
    sortColumn_ = column;
    SortRows(*info);
    arrowColumn_ = column;
    arrow_ = (info->sortFlags & sortflag::kAscending) ? HeaderArrow::Up : HeaderArrow::Down;
    Notify([](ListCtrlObserver& o) { o.HeaderArrowsChanged(); });
    return 1;
}

// Makes one key per row up front, sorts keys and rows together and puts the rows back in the new
// order. Just the pointers move, so the focus and the text index still name the same rows.
void ListCtrlModel::SortRows(const ColumnInfo& info) {
    const int direction = (info.sortFlags & sortflag::kAscending)    ? 1
                          : (info.sortFlags & sortflag::kDescending) ? -1
                                                                     : 0;
    const SortKindEntry* kind = FindSortKind(info.sortKind);
    // Without a direction or a known kind every row compares equal: the order stays.
    if (direction == 0 || !kind) return;

    struct Entry {
        SortKey key;
        std::unique_ptr<ListRow> row;
    };
    std::vector<Entry> entries;
    entries.reserve(rows_.size());
    for (auto& row : rows_) {
        // Braces evaluate left to right, so the key is read from the cell before the row is moved
        // out.
        entries.push_back(Entry{kind->makeKey(row->Cell(info.column)), std::move(row)});
    }
    // Stable, so rows that compare equal keep their order (a shuffled list stays shuffled
    // within equal states). The comparison need not be a strict order (number-or-text mixes
    // two orders); a merge sort stays within bounds whatever the answers.
    Notify([](ListCtrlObserver& o) { o.RowsAboutToBeReordered(); });
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        // A result below zero puts a first. Descending turns a compare of 1 into -1, so a goes
        // first; a tie stays 0 in both directions.
        return direction * kind->compare(a.key, b.key) < 0;
    });
    for (std::size_t i = 0; i < entries.size(); ++i) rows_[i] = std::move(entries[i].row);
    // Any row may have moved, so all positions count as stale.
    firstStale_ = 0;
    Notify([](ListCtrlObserver& o) { o.RowsReordered(); });
}

HeaderArrow ListCtrlModel::GetHeaderArrow(int column) const {
    return column == arrowColumn_ ? arrow_ : HeaderArrow::None;
}

void ListCtrlModel::ClearSortArrow() {
    if (arrow_ == HeaderArrow::None) return;
    arrowColumn_ = -1;
    arrow_ = HeaderArrow::None;
    Notify([](ListCtrlObserver& o) { o.HeaderArrowsChanged(); });
}

// ---- Header tip ----

void ListCtrlModel::SetHeaderTip(const QString& text) {
    if (GetColumnCount() <= 1) return;
    // An empty text takes the second column's header as it reads now; the tip keeps that copy when
    // columns change later.
    tip_ = HeaderTip{1, 2, text.isEmpty() ? GetColumnHeader(1) : text};
    Notify([](ListCtrlObserver& o) { o.HeaderTipChanged(); });
}

QString ListCtrlModel::HeaderTipAt(int x, int horizontalScroll) const {
    if (!tip_ || GetColumnCount() <= tip_->column) return {};
    // The tool covers its column wherever the column now is (widths change by dragging).
    int left = -horizontalScroll;
    for (int c = 0; c < tip_->column; ++c) left += GetColumnWidth(c);
    // With widths 100 and 80 and a scroll of 30, left is -30 + 100 = 70 and right is 150, so x
    // from 70 to 149 shows the tip.
    const int right = left + GetColumnWidth(tip_->column);
    return x >= left && x < right ? tip_->text : QString();
}

// ---- In-place editing ----

bool ListCtrlModel::BeginEdit(int row, int column) {
    if (edit_.IsOpen()) {
        // Ending the open edit may sort (when it asked to), so find the row again by its
        // record's row.
        const quint64 serial = IsRow(row) && rows_[row]->item ? rows_[row]->serial : 0;
        EndEdit(1);
        // If the row was deleted meanwhile, this gives -1 and the check below refuses the edit. A
        // row without a record has 0 here and keeps the index it was asked for.
        if (serial != 0) row = RowOfSerial(serial);
    }
    if (!IsRow(row) || column < 0 || column >= GetColumnCount()) return false;
    const ColumnInfo* info = FindColumnInfo(column);
    const ItemData* item = rows_[row]->item.get();
    const bool columnReadOnly = info && info->edit.readOnly;
    const bool rowReadOnly = item && item->edit.readOnly;
    // Read-only on either the column or the row is enough to refuse, whichever editor would be
    // chosen.
    if (columnReadOnly || rowReadOnly) return false;

    EditSetting chosen = defaultEdit_;
    if (info && info->edit.editor) chosen = info->edit;
    // The most specific editor wins: row, then column, then the list's default. A setting that
    // names no editor is passed over.
    if (item && item->edit.editor) chosen = item->edit;
    if (!chosen.editor || chosen.readOnly) return false;

    // Sent before opening, since the editor takes its place over the cell as it opens.
    Notify([row, column](ListCtrlObserver& o) { o.EnsureVisible(row, column); });
    const QString text = GetItemText(row, column);
    ClearSelection();
    edit_.Open(ListCell{row, column}, chosen.editor, text);
    return true;
}

void ListCtrlModel::EndEdit(int accept) {
    // Close comes first because it unregisters the editor: a focus loss caused by hiding it then
    // finds no record, and a nested call returns at once.
    CellEditor* editor = edit_.Close();
    if (!editor) return;
    editor->Hide();
    const ListCell cell = edit_.EditCell();
    // The row may be gone by now. Then no text is stored and no EditEnded is sent, but a requested
    // sort still runs.
    if (!IsRow(cell.row)) {
        if (accept == -1) SortByColumn(cell.column, false);
        return;
    }
    const QString text = editor->Text();
    if (accept != 0) SetItemText(cell.row, cell.column, text);
    // The sort may move the row, so its serial finds it again and EditEnded reports its new index.
    // A dropped edit (0) is reported too.
    const quint64 serial = rows_[cell.row]->serial;
    if (accept == -1) SortByColumn(cell.column, false);
    const int row = accept == -1 ? RowOfSerial(serial) : cell.row;
    Notify([row, cell, accept](ListCtrlObserver& o) { o.EditEnded(row, cell.column, accept); });
}

void ListCtrlModel::ForgetEditor(CellEditor* editor) {
    if (!editor) return;
    // Closes the edit without hiding or reading the editor, so text typed so far is not stored.
    if (edit_.Editor() == editor) edit_.Close();
    auto forget = [editor](EditSetting& setting) {
        if (setting.editor == editor) setting.editor = nullptr;
    };
    forget(defaultEdit_);
    for (auto& info : columnInfos_) forget(info->edit);
    for (auto& row : rows_) {
        if (row->item) forget(row->item->edit);
    }
}

// ---- What the view forwards ----

void ListCtrlModel::DoubleClick(int row, int column) {
    // BeginEdit ends an open edit before it decides, so the handler may run after that edit was
    // stored.
    if (BeginEdit(row, column)) return;
    if (onDoubleClick_) onDoubleClick_(row, column);
}

void ListCtrlModel::HeaderClick(int column) {
    SortByColumn(column, true);
}

void ListCtrlModel::CheckBoxClick(int row, bool checked) {
    if (!SetCheck(row, checked)) return;
    // The check is stored before the handler runs, so the handler can read the new state through
    // GetCheck.
    if (onCheckBox_) onCheckBox_(row, checked);
}

// Steps past cells that cannot be edited until BeginEdit accepts one. With 2 rows of 3 columns,
// Tab from (0,2) tries (1,0); after (1,2) there is no next cell and the key is not taken.
bool ListCtrlModel::TabKey(bool backward) {
    ListCell position = edit_.TabCell();
    for (;;) {
        const std::optional<ListCell> next =
            NextTabCell(position, GetItemCount(), GetColumnCount(), !backward);
        if (!next) {
            // Left the list: the next Tab into it starts again at its first cell.
            edit_.SetTabCell(ListCell{});
            return false;
        }
        position = *next;
        // Saved before the attempt. A successful one overwrites it with the cell it opened on,
        // whose row may differ if ending the previous edit moved rows.
        edit_.SetTabCell(position);
        if (BeginEdit(position.row, position.column)) return true;
    }
}

}  // namespace nuv
