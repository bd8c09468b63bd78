#pragma once

#include <QString>

namespace nuv {

class CellEditor;

// Colours are Windows colour references (0x00BBGGRR) because the IP-list rules are written in
// them; -1 means "none set" and is never drawn.
using ColorRef = int;
inline constexpr ColorRef kNoColor = -1;

// How a list edits its cells: the same four fields for a row, a column and the list default.
// A setting offers an editor when its editor is set.
struct EditSetting {
    CellEditor* editor = nullptr;
    bool readOnly = false;
};

// One record per row. A new record has no editor, is editable and has no colours.
struct ItemData {
    EditSetting edit;
    ColorRef background = kNoColor;
    ColorRef text = kNoColor;
    int userValue = 0;
};

// Sort flags of a column: the direction now, and whether a header click turns it around.
namespace sortflag {
inline constexpr int kAscending = 1;
inline constexpr int kDescending = 2;
inline constexpr int kToggles = 4;
}  // namespace sortflag

// How the cells of a column compare when the list is sorted by it.
namespace sortkind {
inline constexpr int kText = 3;
inline constexpr int kNumberOrText = 4;
inline constexpr int kIpAddress = 8;
}  // namespace sortkind

// One record per configured column, looked up by column index; it outlives the column itself,
// so a column inserted again at the same index finds its direction and kind unchanged.
struct ColumnInfo {
    EditSetting edit;
    int column = 0;
    ColorRef background = kNoColor;
    ColorRef text = kNoColor;
    int sortFlags = 0;
    int sortKind = 0;
};

// The list-wide look, as list-view extended styles.
namespace liststyle {
inline constexpr int kGridLines = 0x1;
inline constexpr int kCheckBoxes = 0x4;
inline constexpr int kFullRowSelect = 0x20;
inline constexpr int kLabelTip = 0x4000;
inline constexpr int kDoubleBuffer = 0x10000;
}  // namespace liststyle

// The colours a cell is painted with; kNoColor leaves the view's own colour.
struct CellColors {
    ColorRef background = kNoColor;
    ColorRef text = kNoColor;
    friend bool operator==(const CellColors&, const CellColors&) = default;
};

// The arrow a header cell shows.
enum class HeaderArrow { None, Up, Down };

}  // namespace nuv
