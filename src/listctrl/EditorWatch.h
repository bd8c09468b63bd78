#pragma once

#include <cstddef>
#include <map>

#include "listctrl/CellEditor.h"

namespace nuv {

// Keys an open editor reacts to.
enum class EditorKey { Enter, Escape };

// Watches every open in-place editor of the program and decides when an edit ends: Enter,
// Escape, the focus leaving the editor, or a click, scroll, wheel turn or menu choice anywhere
// outside the editors. The view reports those events; the watch sends the end request to the
// list that opened the editor. All lists of the program share one watch, so a click in one
// list ends the edit open in another.
class EditorWatch {
public:
    static EditorWatch& Shared();

    void Register(CellEditor* editor, EndEditTarget* owner);
    // Returns whether the editor was registered. Ending an edit starts with this, so an end
    // request that arrives while an edit is being ended finds nothing to end.
    bool Unregister(CellEditor* editor);
    bool IsRegistered(const CellEditor* editor) const;
    std::size_t Count() const { return records_.size(); }

    // Requests sent to another window than the owner (null: the owner list).
    void SetNotifyTarget(CellEditor* editor, EndEditTarget* target);
    // A drop-down of the editor is open: the editor ignores focus loss and outside clicks.
    void SetSuspended(CellEditor* editor, bool suspended);

    void EditorDestroyed(CellEditor* editor);
    // The focus left a window of the registered editor; focusStaysInEditor when the window
    // receiving it is the editor itself or lies inside it.
    void FocusLost(CellEditor* editor, bool focusStaysInEditor);
    void KeyDown(CellEditor* editor, EditorKey key);
    // A button press, wheel turn, scroll or menu choice in a window outside every editor.
    void ActivityOutsideEditors();

private:
    struct Record {
        EndEditTarget* owner = nullptr;
        EndEditTarget* notifyTarget = nullptr;
        bool suspended = false;
    };
    static EndEditTarget* TargetOf(const Record& record) {
        return record.notifyTarget ? record.notifyTarget : record.owner;
    }

    std::map<CellEditor*, Record> records_;
};

}  // namespace nuv
