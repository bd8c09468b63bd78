#include "listctrl/InPlaceEdit.h"

namespace nuv {

std::optional<ListCell> NextTabCell(ListCell from, int rows, int columns, bool forward) {
    if (rows <= 0 || columns <= 0) return std::nullopt;
    const bool isCell =
        from.row >= 0 && from.row < rows && from.column >= 0 && from.column < columns;
    ListCell next;
    if (!isCell) {
        next = forward ? ListCell{0, 0} : ListCell{rows - 1, columns - 1};
    } else if (forward) {
        next = from.column + 1 < columns ? ListCell{from.row, from.column + 1}
                                         : ListCell{from.row + 1, 0};
    } else {
        next = from.column > 0 ? ListCell{from.row, from.column - 1}
                               : ListCell{from.row - 1, columns - 1};
    }
    if (next.row < 0 || next.row >= rows) return std::nullopt;
    return next;
}

InPlaceEdit::~InPlaceEdit() {
    // The shared watch must not keep a target that no longer exists.
    if (editor_) watch_.Unregister(editor_);
}

void InPlaceEdit::Open(ListCell cell, CellEditor* editor, const QString& text) {
    editCell_ = cell;
    tabCell_ = cell;
    editor_ = editor;
    editor->Open(cell.row, cell.column, text);
    watch_.Register(editor, &owner_);
}

CellEditor* InPlaceEdit::Close() {
    CellEditor* editor = editor_;
    editor_ = nullptr;
    // An editor destroyed while open has lost its registration already: nothing to end.
    if (!editor || !watch_.Unregister(editor)) return nullptr;
    return editor;
}

}  // namespace nuv
