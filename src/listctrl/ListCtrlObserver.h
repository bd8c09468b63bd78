#pragma once

namespace nuv {

// What a view of a list follows. Structural changes come in pairs around the change, as item
// views need them; everything has an empty default so a follower picks what it needs.
class ListCtrlObserver {
public:
    virtual ~ListCtrlObserver() = default;

    virtual void RowAboutToBeInserted(int /*row*/) {}
    virtual void RowInserted(int /*row*/) {}
    virtual void RowAboutToBeRemoved(int /*row*/) {}
    virtual void RowRemoved(int /*row*/) {}
    // Every row may have changed place or gone (sorting, deleting all rows).
    virtual void RowsAboutToBeReordered() {}
    virtual void RowsReordered() {}
    virtual void RowsAboutToBeReset() {}
    virtual void RowsReset() {}
    virtual void ColumnsAboutToChange() {}
    virtual void ColumnsChanged() {}
    // A row's texts, colours or check box.
    virtual void RowChanged(int /*row*/) {}
    // The colours of every row (records freed, default colours).
    virtual void AllRowsChanged() {}
    virtual void SelectionChanged() {}
    virtual void HeaderArrowsChanged() {}
    virtual void HeaderTipChanged() {}
    virtual void StyleChanged() {}
    virtual void ScrollBarsChanged() {}
    // The view scrolls so that the cell is visible (column -1: the row).
    virtual void EnsureVisible(int /*row*/, int /*column*/) {}
    // An in-place edit of a cell that still exists has ended, with EndEdit's accept flag; a
    // row that the end's sort moved is given at its new place.
    virtual void EditEnded(int /*row*/, int /*column*/, int /*accept*/) {}
};

}  // namespace nuv
