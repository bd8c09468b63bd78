#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

#include "listctrl/ListRecords.h"

namespace nuv {

// One row of a list: its cell texts, its record, its check box and selection.
struct ListRow {
    QStringList cells;  // column 0 first; cells never written read as empty
    std::unique_ptr<ItemData> item;
    bool checked = false;
    bool selected = false;
    int position = 0;  // the row's index, brought up to date by the list before it is read
    quint64 serial = 0;

    QString Cell(int column) const {
        return column >= 0 && column < cells.size() ? cells[column] : QString();
    }
};

}  // namespace nuv
