/*
 * Drives a table view built over a list model and checks both directions between them. Rows,
 * colours, sorting and selection set on the model must show in the view, while clicks on check
 * boxes, headers and cells must reach the model or its handlers. The later tests edit cells in
 * place with a line edit that the view lays over the cell, and follow how Enter, Escape, Tab and a
 * click elsewhere end the edit. An editor watch is handed to each model; the editing tests use the
 * shared one, so an edit left open there would carry over to the next test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include "support/TestSupport.h"
#include "ui/ListCtrlEx.h"

namespace nuv {
namespace {

// Sets up three read-only columns that sort when their header is clicked. Each column is inserted
// before its info is asked for, since the info is filled in by column index.
void ConfigureIpList(ListCtrlModel& list) {
    list.SetExtendedStyle(liststyle::kGridLines | liststyle::kCheckBoxes |
                          liststyle::kFullRowSelect | liststyle::kLabelTip |
                          liststyle::kDoubleBuffer);
    const std::pair<const char*, int> columns[] = {{"IP", 150}, {"!", 17}, {"상태", 36}};
    int c = 0;
    for (const auto& [header, width] : columns) {
        list.InsertColumn(c, QString::fromUtf8(header), width);
        ColumnInfo* info = list.EnsureColumnInfo(c);
        info->edit.readOnly = true;
        info->sortFlags = sortflag::kToggles;
        info->sortKind = c == 0 ? sortkind::kIpAddress : sortkind::kText;
        ++c;
    }
    list.SetHeaderTip("IP불량신고한 아이피");
    list.SetHideHorizontalScrollBar(true);
}

// Reads through the view's Qt model rather than the list, so it checks what the view is given to
// paint.
QString Shown(const QTableView& view, int row, int column) {
    return view.model()->index(row, column).data().toString();
}

TEST(ListCtrlEx, ShowsWhatTheModelSays) {
    EditorWatch watch;
    ListCtrlModel list(watch);
    ConfigureIpList(list);
    // The columns exist before the view and the rows come after it, so the test covers both what
    // the view picks up at construction and what it must follow later.
    ListCtrlEx view(list);
    list.InsertRow(0, "10.0.0.10");
    list.InsertRow(1, "10.0.0.9");
    list.SetItemText(1, 2, "사용");
    list.SetRowColor(1, 0x0080FF80);
    list.SetCheck(0, true);

    QAbstractItemModel* items = view.model();
    EXPECT_EQ(items->rowCount(), 2);
    EXPECT_EQ(items->columnCount(), 3);
    EXPECT_EQ(items->headerData(2, Qt::Horizontal).toString(), "상태");
    EXPECT_EQ(view.horizontalHeader()->sectionSize(0), 150);
    EXPECT_EQ(Shown(view, 1, 2), "사용");
    EXPECT_EQ(items->index(1, 2).data(Qt::BackgroundRole).value<QBrush>().color(),
              QColor(0x80, 0xFF, 0x80));
    // A row with no colour of its own gives an invalid value, which leaves the background to the
    // view.
    EXPECT_FALSE(items->index(0, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(items->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(view.showGrid());
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // Changed while the view is alive, so the policy has to follow the model after construction
    // too.
    list.SetHideVerticalScrollBar(true);
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    list.SortByColumn(0, true);
    EXPECT_EQ(Shown(view, 0, 0), "10.0.0.9");
    EXPECT_EQ(view.horizontalHeader()->sortIndicatorSection(), 0);
    EXPECT_EQ(view.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

    list.SetSelected(1, true);
    // Selection and focus are set separately; the view shows focus as its current index.
    list.SetFocusedRow(1);
    EXPECT_TRUE(view.selectionModel()->isRowSelected(1, {}));
    EXPECT_EQ(view.currentIndex().row(), 1);

    // Only the rows go: the columns and their widths stay.
    list.DeleteAllRows();
    EXPECT_EQ(items->rowCount(), 0);
    EXPECT_EQ(view.horizontalHeader()->sectionSize(0), 150);
}

TEST(ListCtrlEx, ClicksOnACheckBoxOrAHeaderReachTheModel) {
    EditorWatch watch;
    ListCtrlModel list(watch);
    ConfigureIpList(list);
    std::vector<std::pair<int, bool>> checks;
    list.SetCheckBoxHandler([&](int row, bool checked) { checks.push_back({row, checked}); });
    ListCtrlEx view(list);
    view.resize(300, 200);
    view.show();
    list.InsertRow(0, "10.0.0.10");
    list.InsertRow(1, "10.0.0.9");

    // Asks the style where it draws the check box in row 1, since the place differs between
    // styles. Without the check indicator feature in the option the style would give no box to
    // click.
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    option.rect = view.visualRect(view.model()->index(1, 0));
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box =
        view.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_TRUE(list.GetCheck(1));
    EXPECT_EQ(checks, (std::vector<std::pair<int, bool>>{{1, true}}));

    QHeaderView* header = view.horizontalHeader();
    // Ten pixels into the column keeps the click off the section's edge, where a header takes the
    // mouse for resizing.
    const QPoint ipHeader(header->sectionViewportPosition(0) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, ipHeader);
    EXPECT_EQ(list.GetItemText(0, 0), "10.0.0.9");
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_TRUE(list.GetCheck(0));  // the check box went with its row
    // A second click on the same header turns the order round, as the column's toggle flag asks.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, ipHeader);
    EXPECT_EQ(list.GetItemText(0, 0), "10.0.0.10");
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(list.GetHeaderArrow(0), HeaderArrow::Down);

    // The header tip over the "!" column.
    const QPoint bang(header->sectionViewportPosition(1) + 5, header->height() / 2);
    // Sent directly instead of hovering, so the test need not wait for the tooltip delay. The
    // event carries both the header's own position and the global one.
    QHelpEvent help(QEvent::ToolTip, bang, header->viewport()->mapToGlobal(bang));
    QApplication::sendEvent(header->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), "IP불량신고한 아이피");
    // The tooltip belongs to the whole application, so it is taken down before the next test.
    QToolTip::hideText();
}

TEST(ListCtrlEx, DoubleClickOnAReadOnlyListGoesToTheOwner) {
    EditorWatch watch;
    ListCtrlModel list(watch);
    ConfigureIpList(list);
    // Starts at -2, neither a row nor the usual -1 for "no row", so a handler that is not called,
    // or is called without a row, fails the check.
    int ownerRow = -2;
    list.SetDoubleClickHandler([&](int row, int) { ownerRow = row; });
    ListCtrlEx view(list);
    view.resize(300, 200);
    view.show();
    list.InsertRow(0, "10.0.0.1");
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                       view.visualRect(view.model()->index(0, 2)).center());
    EXPECT_EQ(ownerRow, 0);
}

// The memo pane: a list whose cells a line edit changes in place, beside another control.
struct MemoPane {
    MemoPane() : list(EditorWatch::Shared()) {
        list.InsertColumn(0, "메모 - 더블클릭 : 수정", 278);
        for (int r = 0; r < 3; ++r) list.InsertRow(r, QStringLiteral("memo %1").arg(r));
        auto* layout = new QVBoxLayout(&window);
        view = new ListCtrlEx(list, &window);
        other = new QPushButton("other", &window);
        layout->addWidget(view);
        layout->addWidget(other);
        editor = new QLineEdit(&window);
        // The view registers the line edit and returns what the list's default edit setting needs;
        // column 0 is given no setting of its own.
        list.DefaultEditSetting().editor = view->AddLineEditor(editor);
        window.resize(320, 240);
        window.show();
        // Keyboard focus exists only in an active window, and the editing tests check where the
        // focus goes.
        QApplication::setActiveWindow(&window);
        // An EXPECT because the fatal ASSERT macros return from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void DoubleClick(int row) {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                           view->visualRect(view->model()->index(row, 0)).center());
    }

    // Must stay declared before window. Members are destroyed in reverse order, so the window
    // deletes its child view while the list that the view was built on still exists.
    ListCtrlModel list;
    QWidget window;
    ListCtrlEx* view = nullptr;
    QPushButton* other = nullptr;
    QLineEdit* editor = nullptr;
};

TEST(ListCtrlExEdit, DoubleClickOpensTheEditorOverTheCellWithItsText) {
    MemoPane pane;
    pane.DoubleClick(1);
    ASSERT_TRUE(pane.list.IsEditing());
    EXPECT_TRUE(pane.editor->isVisible());
    EXPECT_EQ(pane.editor->text(), "memo 1");
    EXPECT_TRUE(pane.editor->hasFocus());
    // Once open, the editor is a child of the viewport, so its geometry and the cell's visualRect
    // share one coordinate system.
    EXPECT_EQ(pane.editor->parentWidget(), pane.view->viewport());
    EXPECT_EQ(pane.editor->geometry().top(),
              pane.view->visualRect(pane.view->model()->index(1, 0)).top());
    // The editor's right edge stays short of the viewport's: in a viewport 300 wide it may reach
    // 296 at most.
    EXPECT_LE(pane.editor->geometry().right(), pane.view->viewport()->width() - 4);
}

TEST(ListCtrlExEdit, EnterKeepsEscapeDropsAndAClickElsewhereKeeps) {
    MemoPane pane;
    pane.DoubleClick(0);
    pane.editor->setText("typed");
    QTest::keyClick(pane.editor, Qt::Key_Return);
    EXPECT_FALSE(pane.editor->isVisible());
    EXPECT_EQ(pane.list.GetItemText(0, 0), "typed");

    pane.DoubleClick(1);
    pane.editor->setText("dropped");
    QTest::keyClick(pane.editor, Qt::Key_Escape);
    EXPECT_EQ(pane.list.GetItemText(1, 0), "memo 1");
    EXPECT_TRUE(pane.window.isVisible());

    pane.DoubleClick(2);
    pane.editor->setText("clicked away");
    // The click lands on a control outside the list, and the edit must still end as Enter ends it,
    // with the text kept.
    QTest::mouseClick(pane.other, Qt::LeftButton);
    EXPECT_FALSE(pane.list.IsEditing());
    EXPECT_EQ(pane.list.GetItemText(2, 0), "clicked away");
    // After three edits ended in three ways, none may remain in the shared watch.
    EXPECT_EQ(EditorWatch::Shared().Count(), 0u);
}

TEST(ListCtrlExEdit, TabMovesTheEditorDownAndOutOfTheList) {
    MemoPane pane;
    pane.DoubleClick(1);
    pane.editor->setText("one");
    // Tab stores the text like Enter, then opens the editor on the next row down, here from row 1
    // to row 2.
    QTest::keyClick(pane.editor, Qt::Key_Tab);
    QApplication::processEvents();  // the list takes the key after the editor
    EXPECT_EQ(pane.list.GetItemText(1, 0), "one");
    EXPECT_EQ(pane.list.GetEditCell(), (ListCell{2, 0}));
    EXPECT_TRUE(pane.editor->hasFocus());

    pane.editor->setText("last");
    // Row 2 is the last, so there is no cell to move to: the text is stored, the edit ends and the
    // focus leaves both the editor and the list.
    QTest::keyClick(pane.editor, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_FALSE(pane.list.IsEditing());
    EXPECT_EQ(pane.list.GetItemText(2, 0), "last");
    EXPECT_FALSE(pane.view->hasFocus());
    EXPECT_FALSE(pane.editor->hasFocus());
}

}  // namespace
}  // namespace nuv
