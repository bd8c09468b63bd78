/*
 * Maps each registered editor to a record and turns key presses, focus loss and outside activity
 * into EndEdit calls on the record's notify target, or on the owner if none is set. Editors
 * without a record are ignored. The called target may unregister the editor, so no record is read
 * after its EndEdit call without a new lookup.
 */
#include "listctrl/EditorWatch.h"

#include <vector>

namespace nuv {

EditorWatch& EditorWatch::Shared() {
    static EditorWatch watch;
    return watch;
}

void EditorWatch::Register(CellEditor* editor, EndEditTarget* owner) {
    if (!editor || !owner) return;
    // Registering the same editor again replaces its record, which also clears its notify target
    // and suspension.
    records_[editor] = Record{owner, nullptr, false};
}

bool EditorWatch::Unregister(CellEditor* editor) {
    return records_.erase(editor) > 0;
}

bool EditorWatch::IsRegistered(const CellEditor* editor) const {
    return records_.count(const_cast<CellEditor*>(editor)) > 0;
}

void EditorWatch::SetNotifyTarget(CellEditor* editor, EndEditTarget* target) {
    auto it = records_.find(editor);
    if (it != records_.end()) it->second.notifyTarget = target;
}

void EditorWatch::SetSuspended(CellEditor* editor, bool suspended) {
    auto it = records_.find(editor);
    if (it != records_.end()) it->second.suspended = suspended;
}

void EditorWatch::EditorDestroyed(CellEditor* editor) {
    records_.erase(editor);
}

void EditorWatch::FocusLost(CellEditor* editor, bool focusStaysInEditor) {
    auto it = records_.find(editor);
    if (it == records_.end() || it->second.suspended || focusStaysInEditor) return;
    TargetOf(it->second)->EndEdit(1);
}

void EditorWatch::KeyDown(CellEditor* editor, EditorKey key) {
    auto it = records_.find(editor);
    if (it == records_.end()) return;
    // Suspension is not checked here: Enter and Escape are passed on even while a drop-down is
    // open.
    TargetOf(it->second)->EndEdit(key == EditorKey::Enter ? 1 : 0);
}

void EditorWatch::ActivityOutsideEditors() {
    // Ending one edit changes the map (and may open or end others), so walk a snapshot and
    // look each editor up again before sending.
    std::vector<CellEditor*> editors;
    editors.reserve(records_.size());
    for (const auto& entry : records_) editors.push_back(entry.first);
    for (CellEditor* editor : editors) {
        auto it = records_.find(editor);
        // If ending one edit also ended this one, its record is gone and no second request is
        // sent.
        if (it == records_.end() || it->second.suspended) continue;
        TargetOf(it->second)->EndEdit(1);
    }
}

}  // namespace nuv
