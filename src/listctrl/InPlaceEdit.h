#pragma once

#include <optional>

#include "listctrl/CellEditor.h"
#include "listctrl/EditorWatch.h"

namespace nuv {

struct ListCell {
    int row = -1;
    int column = -1;
    friend bool operator==(const ListCell&, const ListCell&) = default;
};

// The next cell that Tab (forward) or Shift+Tab (backward) moves to in a list of rows x
// columns, walking row by row; a position that is not a cell starts at the first cell (or the
// last one backward). Empty when the step leaves the list.
std::optional<ListCell> NextTabCell(ListCell from, int rows, int columns, bool forward);

// The in-place edit of one list: closed, or open on one cell with one editor. It remembers the
// cell of the open (or last) edit and the cell from which Tab continues, and keeps the editor's
// registration with the watch in step with its own state.
class InPlaceEdit {
public:
    InPlaceEdit(EditorWatch& watch, EndEditTarget& owner) : watch_(watch), owner_(owner) {}
    ~InPlaceEdit();
    InPlaceEdit(const InPlaceEdit&) = delete;
    InPlaceEdit& operator=(const InPlaceEdit&) = delete;

    bool IsOpen() const { return editor_ != nullptr; }
    CellEditor* Editor() const { return editor_; }
    ListCell EditCell() const { return editCell_; }
    ListCell TabCell() const { return tabCell_; }
    void SetTabCell(ListCell cell) { tabCell_ = cell; }

    // Opens the editor on the cell with the cell's text, then registers it, so that the focus
    // moving into the editor while it opens is not taken for the end of the edit.
    void Open(ListCell cell, CellEditor* editor, const QString& text);

    // Starts ending the open edit: returns its editor, now closed and unregistered, or null
    // when there is nothing to end (no edit open, or its end is already under way).
    CellEditor* Close();

private:
    EditorWatch& watch_;
    EndEditTarget& owner_;
    CellEditor* editor_ = nullptr;
    ListCell editCell_;
    ListCell tabCell_;
};

}  // namespace nuv
