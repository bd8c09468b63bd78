#pragma once

#include <QString>

namespace nuv {

// The window that edits a cell in place. The list's view supplies it; the list decides when it
// opens, where (by cell) and what becomes of its text.
class CellEditor {
public:
    virtual ~CellEditor() = default;
    // Takes the cell's text, stands over the cell, shows itself and takes the focus.
    virtual void Open(int row, int column, const QString& text) = 0;
    virtual void Hide() = 0;
    virtual QString Text() const = 0;
};

// Whoever ends an open edit when the editor watch says so (the list that opened it).
class EndEditTarget {
public:
    virtual ~EndEditTarget() = default;
    // accept: 1 take the editor's text, 0 drop it, -1 take it and sort again.
    virtual void EndEdit(int accept) = 0;
};

}  // namespace nuv
