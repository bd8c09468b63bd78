#pragma once

#include <QHash>
#include <QString>
#include <vector>

#include "listctrl/ListRow.h"

namespace nuv {

// Rows by their first-column text with letter case ignored, so that finding a row costs the
// same in a list of ten rows and in one of thousands. Rows with the same text share a bucket;
// the first of them from the top is the one with the lowest position.
class RowTextIndex {
public:
    static QString Key(const QString& text) { return text.toCaseFolded(); }

    void Add(ListRow* row);
    // Removes the row under its present first-column text.
    void Remove(ListRow* row);
    void Clear() { buckets_.clear(); }

    // The matching row nearest the top; the rows' positions must be up to date.
    ListRow* First(const QString& text) const;

private:
    QHash<QString, std::vector<ListRow*>> buckets_;
};

}  // namespace nuv
