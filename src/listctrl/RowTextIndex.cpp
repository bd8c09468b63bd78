/*
 * Keeps pointers to rows in buckets found by their case-folded first cell. Remove works out the
 * bucket from the row's present text, so a row must leave the index before that text changes.
 */
#include "listctrl/RowTextIndex.h"

#include <algorithm>

namespace nuv {

void RowTextIndex::Add(ListRow* row) {
    buckets_[Key(row->Cell(0))].push_back(row);
}

void RowTextIndex::Remove(ListRow* row) {
    auto it = buckets_.find(Key(row->Cell(0)));
    if (it == buckets_.end()) return;
    std::vector<ListRow*>& rows = it.value();
    rows.erase(std::remove(rows.begin(), rows.end(), row), rows.end());
    // Without this, texts no longer in the list would leave empty buckets behind.
    if (rows.empty()) buckets_.erase(it);
}

ListRow* RowTextIndex::First(const QString& text) const {
    auto it = buckets_.constFind(Key(text));
    if (it == buckets_.constEnd()) return nullptr;
    ListRow* first = nullptr;
    for (ListRow* row : it.value()) {
        if (!first || row->position < first->position) first = row;
    }
    return first;
}

}  // namespace nuv
