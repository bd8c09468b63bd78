/*
 * Tests ListCtrlModel without a window: finding rows by text, sorting, colours, the records
 * attached to rows and columns, and the header tip. A list is filled through the public calls,
 * changed, and read back, usually as the texts of a column in their present row order. Sorting
 * links most of these parts, since it reads its settings from the column records and moves texts,
 * colours and checks along with their rows. Where the data is generated, the result is compared
 * with a plain walk over the rows or with the same texts sorted separately.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

#include "support/TestSupport.h"
#include "listctrl/ListCtrlModel.h"

namespace nuv {
namespace {

// A list with the IP list's fixed-product columns and sort settings.
void ConfigureFixedColumns(ListCtrlModel& list) {
    const std::pair<const char*, int> columns[] = {{"IP", 125},  {"!", 17},    {"ID", 40},
                                                   {"상태", 36}, {"일수", 45}, {"PC", 60}};
    int c = 0;
    for (const auto& [header, width] : columns) {
        list.InsertColumn(c, QString::fromUtf8(header), width);
        ColumnInfo* info = list.EnsureColumnInfo(c);
        info->edit.readOnly = true;
        // The toggle bit without a direction: the first click on such a column sorts it ascending,
        // the next one descending.
        info->sortFlags = sortflag::kToggles;
        info->sortKind =
            c == 0 ? sortkind::kIpAddress : (c == 2 ? sortkind::kNumberOrText : sortkind::kText);
        ++c;
    }
}

QStringList Column(const ListCtrlModel& list, int column) {
    QStringList texts;
    for (int r = 0; r < list.GetItemCount(); ++r) texts << list.GetItemText(r, column);
    return texts;
}

void AddRows(ListCtrlModel& list, const QStringList& texts) {
    // Inserting at the present row count appends, so the rows keep the order of the given texts.
    for (const QString& text : texts) list.InsertRow(list.GetItemCount(), text);
}

TEST(ListCtrlModelFindRow, WholeTextCaseIgnoredFirstFromTheTop) {
    ListCtrlModel list;
    list.InsertColumn(0, "IP", 100);
    AddRows(list, {"10.0.0.1", "Memo", "10.0.0.10", "memo", "MEMO", "Ärger", ""});

    // Rows 1, 3 and 4 differ only in case, and the topmost, 1, is the answer for each spelling. A
    // part such as "10.0.0" or a trailing blank does not match, and "ärger" shows that ignoring
    // case reaches beyond ASCII.
    const std::pair<const char*, int> cases[] = {
        {"10.0.0.1", 0}, {"10.0.0.10", 2},  {"memo", 1},        {"mEmO", 1}, {"ärger", 5},
        {"10.0.0", -1},  {"10.0.0.1 ", -1}, {"10.0.0.100", -1}, {"", 6},
    };
    for (const auto& [text, row] : cases)
        EXPECT_EQ(list.FindRow(QString::fromUtf8(text)), row) << text;
}

// Insertions at the top and in the middle, deletions, new texts and sorts all move rows; the
// index must keep answering exactly what a walk from the top would.
TEST(ListCtrlModelFindRow, IndexAgreesWithAWalkFromTheTopAfterEveryChange) {
    ListCtrlModel list;
    list.InsertColumn(0, "IP", 100);
    ColumnInfo* info = list.EnsureColumnInfo(0);
    info->sortFlags = sortflag::kToggles;
    info->sortKind = sortkind::kText;

    // A fixed seed, so that a run of the same build repeats its steps and a reported step number
    // can be reached again.
    QRandomGenerator random(7);
    // Just twelve different texts, a0 to a11, so duplicates are common and it matters that the
    // first from the top is found.
    auto text = [&] { return QStringLiteral("a%1").arg(random.bounded(12)); };
    // The reference answer: the first row whose whole text matches without regard to case, or -1.
    auto walk = [&](const QString& wanted) {
        for (int r = 0; r < list.GetItemCount(); ++r) {
            if (list.GetItemText(r, 0).compare(wanted, Qt::CaseInsensitive) == 0) return r;
        }
        return -1;
    };
    for (int step = 0; step < 600; ++step) {
        const int count = list.GetItemCount();
        // Two of the six values insert and one deletes, so the list tends to grow over the 600
        // steps.
        switch (random.bounded(6)) {
            case 0:
            case 1:
                list.InsertRow(random.bounded(count + 1), text());
                break;
            case 2:
                // On an empty list this names row 0, which does not exist, so the call also has to
                // cope with a missing row.
                list.DeleteRow(count ? random.bounded(count) : 0);
                break;
            case 3:
                list.SetItemText(count ? random.bounded(count) : 0, 0, text().toUpper());
                break;
            case 4:
                list.HeaderClick(0);
                break;
            case 5:
                // Changes a cell outside column 0, the one FindRow looks in, so the answers must
                // stay as they were.
                list.SetItemText(count ? random.bounded(count) : 0, 1, text());
                break;
        }
        const QString wanted = random.bounded(2) ? text() : text().toUpper();
        ASSERT_EQ(list.FindRow(wanted), walk(wanted)) << "step " << step;
    }
    list.DeleteAllRows();
    EXPECT_EQ(list.FindRow("a1"), -1);
}

TEST(ListCtrlModelSort, HeaderClicksToggleEachColumnOnItsOwnAndShowTheArrow) {
    ListCtrlModel list;
    ConfigureFixedColumns(list);
    AddRows(list, {"10.0.0.10", "10.0.0.9", "9.1.1.1", "192.168.0.1"});
    list.SetItemText(0, 2, "@12");
    list.SetItemText(1, 2, "9");
    list.SetItemText(2, 2, "12");
    list.SetItemText(3, 2, "012");

    list.HeaderClick(0);
    EXPECT_EQ(Column(list, 0), QStringList({"9.1.1.1", "10.0.0.9", "10.0.0.10", "192.168.0.1"}));
    EXPECT_EQ(list.GetHeaderArrow(0), HeaderArrow::Up);
    list.HeaderClick(0);
    EXPECT_EQ(Column(list, 0), QStringList({"192.168.0.1", "10.0.0.10", "10.0.0.9", "9.1.1.1"}));
    EXPECT_EQ(list.GetHeaderArrow(0), HeaderArrow::Down);

    // Another column starts ascending and takes the arrow; column 0 keeps its direction.
    list.HeaderClick(2);
    // Two plain numbers compare by value, so 9 comes before 12, which text order would reverse.
    // "012" and "@12" stand where text order puts them: '0' is below '1' and '9', and '@' is above
    // the digits.
    EXPECT_EQ(Column(list, 2), QStringList({"012", "9", "12", "@12"}));
    EXPECT_EQ(list.GetHeaderArrow(0), HeaderArrow::None);
    EXPECT_EQ(list.GetHeaderArrow(2), HeaderArrow::Up);
    EXPECT_EQ(list.GetSortColumn(), 2);
    // Column 0 was last sorted descending, so this click turns it to ascending again.
    list.HeaderClick(0);
    EXPECT_EQ(list.GetHeaderArrow(0), HeaderArrow::Up);

    // Sorting again without toggling (a refill) keeps the direction.
    EXPECT_EQ(list.SortByColumn(list.GetSortColumn(), false), 1);
    EXPECT_EQ(list.GetHeaderArrow(0), HeaderArrow::Up);
    // Removes the arrow alone; the sort column stays 0, so a refill can still sort by it.
    list.ClearSortArrow();
    EXPECT_EQ(list.GetHeaderArrow(0), HeaderArrow::None);
    EXPECT_EQ(list.GetSortColumn(), 0);
}

TEST(ListCtrlModelSort, ColumnsWithoutSortSettingsDoNotSort) {
    ListCtrlModel list;
    list.InsertColumn(0, "a", 10);
    list.InsertColumn(1, "b", 10);
    list.EnsureColumnInfo(1);  // no flags
    AddRows(list, {"b", "a"});
    // The result tells whether a sort took place: 0 for column 0, which has no record, and for
    // column 1, whose record has no flags. Neither becomes the sort column, which stays -1.
    EXPECT_EQ(list.SortByColumn(0, true), 0);
    EXPECT_EQ(list.SortByColumn(1, true), 0);
    EXPECT_EQ(Column(list, 0), QStringList({"b", "a"}));
    EXPECT_EQ(list.GetSortColumn(), -1);

    // A fixed direction without the toggle bit stays as it is.
    ColumnInfo* info = list.EnsureColumnInfo(0);
    info->sortFlags = sortflag::kDescending;
    info->sortKind = sortkind::kText;
    list.HeaderClick(0);
    list.HeaderClick(0);
    EXPECT_EQ(Column(list, 0), QStringList({"b", "a"}));
    EXPECT_EQ(list.GetHeaderArrow(0), HeaderArrow::Down);
}

TEST(ListCtrlModelSort, RowsKeepTheirColourCheckAndCellsAndEqualRowsKeepTheirOrder) {
    ListCtrlModel list;
    ConfigureFixedColumns(list);
    AddRows(list, {"1.0.0.3", "1.0.0.1", "1.0.0.2", "1.0.0.4"});
    const QString states[] = {"대기", "사용", "대기", "불가"};
    for (int r = 0; r < 4; ++r) list.SetItemText(r, 3, states[r]);
    // The sort below puts the old rows in the order 0, 2, 3, 1, so this colour must arrive at row
    // 3 and the check of row 2 at row 1.
    list.SetRowColor(1, 0x0080FF80);
    list.SetCheck(2, true);

    list.HeaderClick(3);  // 대기 < 불가 < 사용 in code-unit order
    EXPECT_EQ(Column(list, 0), QStringList({"1.0.0.3", "1.0.0.2", "1.0.0.4", "1.0.0.1"}));
    EXPECT_EQ(list.GetCellColors(3, 0).background, 0x0080FF80);
    EXPECT_EQ(list.GetCellColors(0, 0).background, kNoColor);
    EXPECT_TRUE(list.GetCheck(1));
    EXPECT_EQ(list.FindRow("1.0.0.1"), 3);
}

TEST(ListCtrlModelSort, MixedNumbersAndTextsThatFormNoOrderStillGiveEveryRowOnce) {
    ListCtrlModel list;
    ConfigureFixedColumns(list);
    QStringList ids;
    for (int i = 0; i < 300; ++i) {
        // Mixes plain numbers, digits ending in a letter, leading zeros and negatives: i = 1 gives
        // "1919a", i = 2 gives "0838" and i = 3 gives "-757". If two numbers compare by value and
        // other pairs as text, then 9 < 12, 12 < 1a and 1a < 9 form a circle, which a sort relying
        // on a strict order may not survive.
        const char* forms[] = {"%1", "1%1a", "0%1", "-%1"};
        const QString id = QString::fromLatin1(forms[i % 4]).arg(i * 7919 % 1000);
        list.InsertRow(i, QString::number(i));
        list.SetItemText(i, 2, id);
        ids << id;
    }
    list.HeaderClick(2);
    QStringList sorted = Column(list, 2);
    // Both lists are put in plain text order just to compare their contents; the row order itself
    // is not checked, only that no id was lost or doubled.
    sorted.sort();
    ids.sort();
    EXPECT_EQ(sorted, ids);
}

TEST(ListCtrlModelColors, RowColoursWinOverColumnColoursAndDefaultsFillTheRest) {
    ListCtrlModel list;
    list.InsertColumn(0, "a", 10);
    list.InsertColumn(1, "b", 10);
    list.SetDefaultColors(0xFFFFFF, 0x000000);
    ColumnInfo* column1 = list.EnsureColumnInfo(1);
    column1->background = 0x00AA00;
    column1->text = 0x0000AA;
    AddRows(list, {"plain", "row bg", "row text"});
    list.SetRowColor(1, 0x00BFBFFF);
    list.GetItemData(2)->text = 0x123456;

    struct Case {
        int row, column;
        CellColors expected;
    };
    // A row with a colour of its own shuts out both column colours. Row 1 sets only a background,
    // so its text falls back to the default 0x000000 and not to the column's 0x0000AA; row 2 is
    // the same case with the text set.
    const Case cases[] = {
        {0, 0, {0xFFFFFF, 0x000000}},    // defaults
        {0, 1, {0x00AA00, 0x0000AA}},    // column colours
        {1, 1, {0x00BFBFFF, 0x000000}},  // row background, default text
        {2, 1, {0xFFFFFF, 0x123456}},    // row text only: default background
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.GetCellColors(c.row, c.column), c.expected) << c.row << "," << c.column;
    }

    // Without defaults nothing is applied where nothing was set.
    ListCtrlModel bare;
    bare.InsertColumn(0, "a", 10);
    bare.InsertRow(0, "x");
    EXPECT_EQ(bare.GetCellColors(0, 0), (CellColors{kNoColor, kNoColor}));
}

TEST(ListCtrlModelRecords, FreedRecordsLeaveRowsWithoutColourUntilTheyGetANewOne) {
    ListCtrlModel list;
    list.InsertColumn(0, "a", 10);
    AddRows(list, {"x", "y"});
    list.SetRowColor(0, 0x00FFFFFF);
    list.GetItemData(0)->userValue = 5;
    // EnsureItemData on a row that already has a record clears its user value, while GetItemData
    // hands the record out as it is.
    EXPECT_EQ(list.EnsureItemData(0)->userValue, 0);

    // Takes away the records but not the rows: their texts and FindRow go on working, while
    // GetItemData gives null.
    list.FreeAllItemData();
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemData(0), nullptr);
    EXPECT_EQ(list.GetCellColors(0, 0).background, kNoColor);
    // Makes a new record for a row that has none; it fails only where the row itself is missing,
    // as with row 7 below.
    EXPECT_TRUE(list.SetRowColor(0, 0x0000FFFF));
    EXPECT_EQ(list.GetCellColors(0, 0).background, 0x0000FFFF);
    EXPECT_FALSE(list.SetRowColor(7, 0x0000FFFF));
    EXPECT_EQ(list.FindRow("y"), 1);
}

TEST(ListCtrlModelRecords, ColumnRecordsOutliveTheirColumnsAndKeepTheirDirection) {
    ListCtrlModel list;
    ConfigureFixedColumns(list);
    AddRows(list, {"2.2.2.2", "1.1.1.1"});
    list.HeaderClick(0);
    list.DeleteAllColumns();
    // The columns are gone but the rows stay, as the sort at the end of this test still finds
    // both.
    EXPECT_EQ(list.GetColumnCount(), 0);
    EXPECT_EQ(list.GetHeaderArrow(0), HeaderArrow::None);

    // Configured again for another product: the record keeps its flags, loses its editor.
    list.InsertColumn(0, "IP", 150);
    struct NoEditor final : CellEditor {
        void Open(int, int, const QString&) override {}
        void Hide() override {}
        QString Text() const override { return {}; }
    } editor;
    // FindColumnInfo returns the record that outlived its column; an editor is put there to show
    // that EnsureColumnInfo removes it.
    list.FindColumnInfo(0)->edit.editor = &editor;
    ColumnInfo* info = list.EnsureColumnInfo(0);
    EXPECT_EQ(info->edit.editor, nullptr);
    EXPECT_EQ(info->sortFlags & sortflag::kAscending, sortflag::kAscending);
    list.HeaderClick(0);
    EXPECT_EQ(Column(list, 0), QStringList({"2.2.2.2", "1.1.1.1"}));
}

TEST(ListCtrlModelRecords, AListWithoutColumnsStillKeepsItsRowTexts) {
    // A product without columns is still filled in the fixed layout; its rules read the cells.
    ListCtrlModel list;
    list.InsertRow(0, "1.2.3.4");
    list.SetItemText(0, 3, "대기");
    EXPECT_EQ(list.GetItemText(0, 3), "대기");
    EXPECT_EQ(list.GetItemText(0, 9), "");
    EXPECT_EQ(list.FindRow("1.2.3.4"), 0);
    // A negative position is refused with -1, while one past the end appends and returns the row
    // really used, here 1.
    EXPECT_EQ(list.InsertRow(-1, "x"), -1);
    EXPECT_EQ(list.InsertRow(99, "x"), 1);
}

TEST(ListCtrlModelHeaderTip, CoversTheSecondColumnWhereverItIs) {
    ListCtrlModel list;
    list.InsertColumn(0, "IP", 125);
    // With a single column this call leaves no tip, so it is made again below once a second column
    // is there.
    list.SetHeaderTip("IP불량신고한 아이피");
    EXPECT_FALSE(list.GetHeaderTip());  // one column: no tip
    list.InsertColumn(1, "!", 17);
    list.InsertColumn(2, "ID", 40);
    list.SetHeaderTip("IP불량신고한 아이피");
    ASSERT_TRUE(list.GetHeaderTip());
    EXPECT_EQ(list.GetHeaderTip()->toolId, 2);

    // The second column starts at 125 and is 17 wide, so the tip covers 125 to 141. The second
    // argument is the scroll offset: 115 scrolled by 10 is again 125. With the first column at
    // 100, the range becomes 100 to 116.
    EXPECT_EQ(list.HeaderTipAt(124, 0), "");
    EXPECT_EQ(list.HeaderTipAt(125, 0), "IP불량신고한 아이피");
    EXPECT_EQ(list.HeaderTipAt(141, 0), "IP불량신고한 아이피");
    EXPECT_EQ(list.HeaderTipAt(142, 0), "");
    EXPECT_EQ(list.HeaderTipAt(115, 10), "IP불량신고한 아이피");  // scrolled right by 10
    list.SetColumnWidth(0, 100);                                  // divider dragged
    EXPECT_EQ(list.HeaderTipAt(100, 0), "IP불량신고한 아이피");
    EXPECT_EQ(list.HeaderTipAt(125, 0), "");

    list.SetHeaderTip("");
    EXPECT_EQ(list.GetHeaderTip()->text, "!");
}

}  // namespace
}  // namespace nuv
