/*
 * Tests editing inside list cells: ListCtrlModel opens and closes the edit, and an EditorWatch,
 * which several lists can share, turns keys, focus losses and clicks elsewhere into its end.
 * Opening an edit registers the editor with the watch, and ending it removes the registration,
 * hides the editor and, if accepted, writes the typed text into the cell. The fake editor has no
 * window, so a test opens an edit, sets the typed text directly, triggers an end and then reads
 * the list. The last tests cover the Tab key, first as plain stepping between cells and then as a
 * walk over the editable ones.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <vector>

#include "support/TestSupport.h"
#include "listctrl/ListCtrlModel.h"

namespace nuv {
namespace {

// An editor that records where it opened; what the subscriber types is set directly.
class FakeEditor final : public CellEditor {
public:
    void Open(int row, int column, const QString& text) override {
        cell = {row, column};
        // The editor starts with the cell's own text, so an edit accepted without typing would
        // give the same text back.
        typed = text;
        shown = true;
    }
    void Hide() override {
        shown = false;
        // Runs after shown is cleared, so whatever the callback triggers already finds the editor
        // hidden.
        if (onHide) onHide();
    }
    QString Text() const override { return typed; }

    ListCell cell;
    QString typed;
    bool shown = false;
    std::function<void()> onHide;
};

// Records the ends of edits as "row,column accept".
class EditEnds final : public ListCtrlObserver {
public:
    // The value of accept tells how the edit ended: 1 keeps the text, 0 drops it, and -1 keeps it
    // and sorts again. Escape in row 1 is therefore noted as "1,0 0".
    void EditEnded(int row, int column, int accept) override {
        ends.push_back(QStringLiteral("%1,%2 %3").arg(row).arg(column).arg(accept));
    }
    QStringList ends;
};

// The memo list: one column, every cell editable through the list's default editor.
struct MemoList {
    // The watch is passed in so that two lists can share one. The tests declare it before the
    // list, so it outlives the list.
    explicit MemoList(EditorWatch& watch, int rows = 3) : list(watch) {
        list.InsertColumn(0, "메모 - 더블클릭 : 수정", 278);
        list.DefaultEditSetting().editor = &editor;
        for (int r = 0; r < rows; ++r) list.InsertRow(r, QStringLiteral("memo %1").arg(r));
        list.AddObserver(&ends);
    }
    // Members are destroyed in reverse order, ends before list, so the observer has to be taken
    // off while both still exist.
    ~MemoList() { list.RemoveObserver(&ends); }
    ListCtrlModel list;
    FakeEditor editor;
    EditEnds ends;
};

TEST(InPlaceEdit, EndRulesDecideWhatBecomesOfTheTypedText) {
    struct Case {
        const char* name;
        std::function<void(EditorWatch&, CellEditor*)> end;
        QString expected;
        const char* endNotice;
    };
    const Case cases[] = {
        {"Enter", [](EditorWatch& w, CellEditor* e) { w.KeyDown(e, EditorKey::Enter); }, "typed",
         "1,0 1"},
        {"Escape", [](EditorWatch& w, CellEditor* e) { w.KeyDown(e, EditorKey::Escape); },
         "memo 1", "1,0 0"},
        {"focus to another window", [](EditorWatch& w, CellEditor* e) { w.FocusLost(e, false); },
         "typed", "1,0 1"},
        {"click elsewhere", [](EditorWatch& w, CellEditor*) { w.ActivityOutsideEditors(); },
         "typed", "1,0 1"},
    };
    for (const Case& c : cases) {
        // A new watch and list for each case, so that no registration or notice carries over from
        // the one before.
        EditorWatch watch;
        MemoList memo(watch);
        memo.list.DoubleClick(1, 0);
        ASSERT_TRUE(memo.editor.shown) << c.name;
        EXPECT_EQ(memo.editor.cell, (ListCell{1, 0}));
        EXPECT_EQ(memo.editor.typed, "memo 1");
        // Differs from "memo 1", which lets the text in the cell show whether the edit was kept or
        // dropped.
        memo.editor.typed = "typed";
        c.end(watch, &memo.editor);
        EXPECT_FALSE(memo.editor.shown) << c.name;
        EXPECT_FALSE(memo.list.IsEditing()) << c.name;
        EXPECT_EQ(watch.Count(), 0u) << c.name;
        EXPECT_EQ(memo.list.GetItemText(1, 0), c.expected) << c.name;
        // Comparing the whole list also catches an end that is reported twice.
        EXPECT_EQ(memo.ends.ends, QStringList{c.endNotice}) << c.name;
    }
}

TEST(InPlaceEdit, FocusInsideTheEditorOrADropDownKeepsTheEditOpen) {
    EditorWatch watch;
    MemoList memo(watch);
    memo.list.BeginEdit(0, 0);
    // The second argument says that the focus is still inside the editor, so this loss does not
    // end the edit.
    watch.FocusLost(&memo.editor, true);
    EXPECT_TRUE(memo.list.IsEditing());
    // While an editor is suspended, as with an open drop-down, neither a focus loss nor activity
    // elsewhere ends its edit.
    watch.SetSuspended(&memo.editor, true);
    watch.FocusLost(&memo.editor, false);
    watch.ActivityOutsideEditors();
    EXPECT_TRUE(memo.list.IsEditing());
    watch.SetSuspended(&memo.editor, false);
    watch.ActivityOutsideEditors();
    EXPECT_FALSE(memo.list.IsEditing());
}

TEST(InPlaceEdit, AClickOutsideEndsTheEditsOfEveryList) {
    EditorWatch watch;
    MemoList first(watch);
    MemoList second(watch);
    first.list.BeginEdit(0, 0);
    second.list.BeginEdit(2, 0);
    first.editor.typed = "one";
    second.editor.typed = "two";
    ASSERT_EQ(watch.Count(), 2u);
    // One call has to end both edits, although ending an edit also takes its registration out of
    // the watch.
    watch.ActivityOutsideEditors();
    EXPECT_EQ(watch.Count(), 0u);
    EXPECT_EQ(first.list.GetItemText(0, 0), "one");
    EXPECT_EQ(second.list.GetItemText(2, 0), "two");
}

TEST(InPlaceEdit, AnEndRequestDuringAnEndAndASecondEditLeaveOneRegistration) {
    EditorWatch watch;
    MemoList memo(watch);
    int nestedEnds = 0;
    // Hiding the editor moves the focus, which reports a focus loss while the edit ends.
    memo.editor.onHide = [&] {
        // Both calls below ask for another end from within the running one. If either got through,
        // Hide would run again and the count would pass 1.
        ++nestedEnds;
        watch.FocusLost(&memo.editor, false);
        memo.list.EndEdit(0);
    };
    memo.list.BeginEdit(0, 0);
    memo.editor.typed = "first";
    memo.list.BeginEdit(1, 0);  // ends the first edit, taking its text
    EXPECT_EQ(nestedEnds, 1);
    EXPECT_EQ(watch.Count(), 1u);
    // The text is kept although the nested EndEdit(0) asked to drop it: the end that began first
    // decides.
    EXPECT_EQ(memo.list.GetItemText(0, 0), "first");
    EXPECT_EQ(memo.list.GetEditCell(), (ListCell{1, 0}));
    memo.list.EndEdit(1);
    // Nothing is open any more, so the repeated end changes nothing and the count stays at 0.
    memo.list.EndEdit(1);
    EXPECT_EQ(watch.Count(), 0u);
}

TEST(InPlaceEdit, NothingIsWrittenWhenTheEditRowIsGone) {
    EditorWatch watch;
    MemoList memo(watch);
    memo.list.BeginEdit(2, 0);
    memo.editor.typed = "lost";
    memo.list.DeleteAllRows();
    memo.list.InsertRow(0, "refilled");
    // The edit was in row 2 and the refilled list has just row 0. Enter still closes the edit, but
    // there is no cell left to write to, and the new row 0 must not receive the text.
    watch.KeyDown(&memo.editor, EditorKey::Enter);
    EXPECT_FALSE(memo.list.IsEditing());
    EXPECT_EQ(memo.list.GetItemCount(), 1);
    EXPECT_EQ(memo.list.GetItemText(0, 0), "refilled");
    EXPECT_EQ(memo.list.FindRow("lost"), -1);
    EXPECT_TRUE(memo.ends.ends.isEmpty());  // nobody hears of a cell that is gone
}

TEST(InPlaceEdit, AcceptWithResortSortsByTheEditedColumnWithoutTurningIt) {
    EditorWatch watch;
    MemoList memo(watch);
    ColumnInfo* info = memo.list.EnsureColumnInfo(0);
    // Ascending is set beforehand, so a sort that also toggled would turn the column to descending
    // and show the arrow Down.
    info->sortFlags = sortflag::kToggles | sortflag::kAscending;
    info->sortKind = sortkind::kText;
    memo.list.BeginEdit(2, 0);
    memo.editor.typed = "a first";
    // Writes the text and then sorts by the edited column: "a first" comes before "memo 0", so the
    // row moves from 2 to 0.
    memo.list.EndEdit(-1);
    EXPECT_EQ(memo.list.GetItemText(0, 0), "a first");
    EXPECT_EQ(memo.list.GetHeaderArrow(0), HeaderArrow::Up);
    EXPECT_EQ(memo.list.FindRow("a first"), 0);
    EXPECT_EQ(memo.ends.ends, QStringList{"0,0 -1"});  // the row at its sorted place
}

TEST(InPlaceEdit, ReadOnlyCellsOpenNoEditorAndTheOwnerGetsTheDoubleClick) {
    EditorWatch watch;
    ListCtrlModel list(watch);
    FakeEditor editor;
    list.DefaultEditSetting().editor = &editor;
    list.InsertColumn(0, "IP", 125);
    list.InsertColumn(1, "!", 17);
    list.EnsureColumnInfo(0)->edit.readOnly = true;
    list.InsertRow(0, "1.2.3.4");
    list.InsertRow(1, "1.2.3.5");
    // Column 0 is read-only in both rows and row 1 in both columns, which leaves (0, 1) as the one
    // editable cell.
    list.GetItemData(1)->edit.readOnly = true;
    std::vector<ListCell> ownerClicks;
    // Receives the double clicks that open no edit, including one below the rows, which arrives
    // with row -1.
    list.SetDoubleClickHandler([&](int r, int c) { ownerClicks.push_back({r, c}); });

    list.DoubleClick(0, 0);   // read-only column
    list.DoubleClick(1, 1);   // read-only row
    list.DoubleClick(-1, 0);  // below the last row
    EXPECT_FALSE(editor.shown);
    EXPECT_EQ(ownerClicks, (std::vector<ListCell>{{0, 0}, {1, 1}, {-1, 0}}));

    // Selected first so that the check at the end can see the edit clear it.
    list.SetSelected(0, true);
    list.DoubleClick(0, 1);  // editable: the list keeps the double click
    EXPECT_TRUE(editor.shown);
    EXPECT_EQ(ownerClicks.size(), 3u);
    EXPECT_EQ(list.GetFirstSelectedRow(), -1);  // opening an edit clears the selection
}

TEST(InPlaceEdit, RowAndColumnEditorsTakePrecedenceOverTheListDefault) {
    EditorWatch watch;
    ListCtrlModel list(watch);
    FakeEditor listEditor, columnEditor, rowEditor;
    list.DefaultEditSetting().editor = &listEditor;
    list.InsertColumn(0, "a", 10);
    list.InsertColumn(1, "b", 10);
    list.InsertRow(0, "x");
    list.InsertRow(1, "y");
    list.EnsureColumnInfo(1)->edit.editor = &columnEditor;
    list.GetItemData(1)->edit.editor = &rowEditor;

    // Cell (1, 1) has both a column and a row editor and gets the row's, so the order is row,
    // column, list.
    const std::tuple<int, int, FakeEditor*> cases[] = {
        {0, 0, &listEditor}, {0, 1, &columnEditor}, {1, 0, &rowEditor}, {1, 1, &rowEditor}};
    for (const auto& [row, column, expected] : cases) {
        ASSERT_TRUE(list.BeginEdit(row, column));
        EXPECT_TRUE(expected->shown) << row << "," << column;
        // Hides the editor again, so that shown in the next round can come only from that round's
        // BeginEdit.
        list.EndEdit(0);
    }
    list.DefaultEditSetting().readOnly = true;
    // Cell (0, 0) takes its editor from the list's default setting, and that setting's read-only
    // flag now keeps it closed.
    EXPECT_FALSE(list.BeginEdit(0, 0));
}

TEST(InPlaceEdit, DestroyingAListWithAnOpenEditLeavesNoRegistration) {
    EditorWatch watch;
    FakeEditor editor;
    {
        // Lives in an inner block, so it is destroyed with its edit open while the watch and the
        // editor remain; its destructor has to withdraw the registration.
        ListCtrlModel list(watch);
        list.InsertColumn(0, "a", 10);
        list.InsertRow(0, "x");
        list.DefaultEditSetting().editor = &editor;
        list.BeginEdit(0, 0);
        EXPECT_EQ(watch.Count(), 1u);
    }
    EXPECT_EQ(watch.Count(), 0u);
    watch.ActivityOutsideEditors();  // must not reach the destroyed list
}

TEST(TabNavigation, StepsRowByRowAndLeavesAtTheEnds) {
    struct Case {
        ListCell from;
        bool forward;
        std::optional<ListCell> expected;
    };
    // The grid has 3 rows and 2 columns. Going forward, (0, 1) wraps to (1, 0), and (2, 1) has no
    // successor. From (-1, -1) the step enters at the first or last cell by direction, and a row
    // outside the grid, such as 7, counts as no cell, so forward gives (0, 0).
    const Case cases[] = {
        {{-1, -1}, true, ListCell{0, 0}}, {{-1, -1}, false, ListCell{2, 1}},
        {{0, 0}, true, ListCell{0, 1}},   {{0, 1}, true, ListCell{1, 0}},
        {{2, 1}, true, std::nullopt},     {{1, 0}, false, ListCell{0, 1}},
        {{0, 0}, false, std::nullopt},    {{7, 0}, true, ListCell{0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextTabCell(c.from, 3, 2, c.forward), c.expected)
            << c.from.row << "," << c.from.column << (c.forward ? " forward" : " backward");
    }
    // Without rows or without columns there is no cell to enter, even from outside.
    EXPECT_EQ(NextTabCell({-1, -1}, 0, 2, true), std::nullopt);
    EXPECT_EQ(NextTabCell({-1, -1}, 3, 0, true), std::nullopt);
}

TEST(TabNavigation, WalksTheEditableCellsAndLetsTheFocusGoAfterTheLast) {
    EditorWatch watch;
    MemoList memo(watch, 4);
    memo.list.GetItemData(2)->edit.readOnly = true;

    memo.list.DoubleClick(0, 0);
    memo.editor.typed = "edited";
    // TabKey takes true for going back, the opposite of NextTabCell, where true means forward.
    EXPECT_TRUE(memo.list.TabKey(false));
    EXPECT_EQ(memo.list.GetItemText(0, 0), "edited");  // the text is kept on the way
    EXPECT_EQ(memo.list.GetEditCell(), (ListCell{1, 0}));
    EXPECT_TRUE(memo.list.TabKey(false));  // the read-only row is skipped
    EXPECT_EQ(memo.list.GetEditCell(), (ListCell{3, 0}));
    EXPECT_TRUE(memo.list.TabKey(true));
    EXPECT_EQ(memo.list.GetEditCell(), (ListCell{1, 0}));
    EXPECT_TRUE(memo.list.TabKey(false));

    // In the last row Tab is not the list's: the focus moves on, which ends the edit.
    memo.editor.typed = "last";
    EXPECT_FALSE(memo.list.TabKey(false));
    watch.FocusLost(&memo.editor, false);
    EXPECT_EQ(memo.list.GetItemText(3, 0), "last");
    // Coming back, Tab starts at the first cell again.
    EXPECT_TRUE(memo.list.TabKey(false));
    EXPECT_EQ(memo.list.GetEditCell(), (ListCell{0, 0}));
}

TEST(TabNavigation, AListWithoutEditableCellsLetsTabThrough) {
    EditorWatch watch;
    ListCtrlModel list(watch);
    list.InsertColumn(0, "IP", 125);
    list.EnsureColumnInfo(0)->edit.readOnly = true;
    // All 50 rows are read-only, so the search has to run off the end in either direction and
    // report that Tab was not used.
    for (int r = 0; r < 50; ++r) list.InsertRow(r, QString::number(r));
    EXPECT_FALSE(list.TabKey(false));
    EXPECT_FALSE(list.TabKey(true));
    ListCtrlModel empty(watch);
    EXPECT_FALSE(empty.TabKey(false));
}

}  // namespace
}  // namespace nuv
