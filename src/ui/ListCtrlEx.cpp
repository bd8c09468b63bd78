/*
 * Shows a ListCtrlModel in a Qt table and sends the user's actions back to it. The list holds the
 * state; an adapter turns its notifications into Qt model signals, and the view, registered after
 * the adapter, then brings widths, selection, arrows and scroll bars into line. Two flags keep the
 * view's own updates from returning to the list as user input. Cell editors are line edits laid
 * over the viewport, and one program-wide event watcher reports to their EditorWatch the keys,
 * focus changes and outside activity that may end an edit. The list must outlive the view, whose
 * destructor still calls it.
 */
#include "ui/ListCtrlEx.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

namespace nuv {
namespace {

// For example, 0x000080FF gives red 255, green 128 and blue 0.
QColor ToQColor(ColorRef ref) {
    // Colour references are 0x00BBGGRR.
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

}  // namespace

// ---- The item model adapter ----

ListCtrlItemModel::ListCtrlItemModel(ListCtrlModel& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
    list_.AddObserver(this);
}

ListCtrlItemModel::~ListCtrlItemModel() {
    list_.RemoveObserver(this);
}

int ListCtrlItemModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent has no rows; Qt expects this of a table model.
    return parent.isValid() ? 0 : list_.GetItemCount();
}

int ListCtrlItemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.GetColumnCount();
}

QVariant ListCtrlItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return list_.GetItemText(row, column);
        case Qt::CheckStateRole:
            // An empty value, unlike Unchecked, makes the view draw no box at all, so the other
            // columns and lists without the check box style stay plain.
            if (column == 0 && (list_.GetExtendedStyle() & liststyle::kCheckBoxes))
                return list_.GetCheck(row) ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::BackgroundRole: {
            const ColorRef background = list_.GetCellColors(row, column).background;
            // An empty value leaves the cell to the view's palette.
            return background == kNoColor ? QVariant() : QBrush(ToQColor(background));
        }
        case Qt::ForegroundRole: {
            const ColorRef text = list_.GetCellColors(row, column).text;
            return text == kNoColor ? QVariant() : QBrush(ToQColor(text));
        }
        default:
            return {};
    }
}

bool ListCtrlItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the check box is changed from the view; the model then tells the owner.
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != 0) return false;
    // No dataChanged is emitted here; the view learns of the new state when the list reports it
    // through RowChanged.
    list_.CheckBoxClick(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ListCtrlItemModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0 && (list_.GetExtendedStyle() & liststyle::kCheckBoxes))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ListCtrlItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return list_.GetColumnHeader(section);
}

// Qt needs the begin call before the row count changes and the end call after it, so the list has
// to send these notifications in pairs around each change, one row at a time.
void ListCtrlItemModel::RowAboutToBeInserted(int row) {
    beginInsertRows({}, row, row);
}
void ListCtrlItemModel::RowInserted(int) {
    endInsertRows();
}
void ListCtrlItemModel::RowAboutToBeRemoved(int row) {
    beginRemoveRows({}, row, row);
}
void ListCtrlItemModel::RowRemoved(int) {
    endRemoveRows();
}
// Sorting moves rows without changing the columns: a layout change keeps the header's widths.
void ListCtrlItemModel::RowsAboutToBeReordered() {
    // Persistent indexes are not remapped, so Qt's selection would stay on the old row numbers.
    // The view's own RowsReordered puts it right from the list afterwards.
    emit layoutAboutToBeChanged();
}
void ListCtrlItemModel::RowsReordered() {
    emit layoutChanged();
}
void ListCtrlItemModel::RowsAboutToBeReset() {
    beginResetModel();
}
void ListCtrlItemModel::RowsReset() {
    endResetModel();
}
void ListCtrlItemModel::ColumnsAboutToChange() {
    // A column change is passed on as a full reset, which costs the view its selection and current
    // cell; ListCtrlEx::ColumnsChanged restores both from the list.
    beginResetModel();
}
void ListCtrlItemModel::ColumnsChanged() {
    endResetModel();
}

void ListCtrlItemModel::RowChanged(int row) {
    const int columns = list_.GetColumnCount();
    // Both corners are inclusive, hence columns - 1. Without columns there is no valid index to
    // report.
    if (columns > 0) emit dataChanged(index(row, 0), index(row, columns - 1));
}

void ListCtrlItemModel::AllRowsChanged() {
    const int rows = list_.GetItemCount();
    const int columns = list_.GetColumnCount();
    if (rows > 0 && columns > 0) emit dataChanged(index(0, 0), index(rows - 1, columns - 1));
}

void ListCtrlItemModel::StyleChanged() {
    AllRowsChanged();
}

// ---- In-place editors and the watch over them ----

// A line edit that a list opens over a cell.
class LineCellEditor final : public CellEditor {
public:
    LineCellEditor(ListCtrlEx& view, QLineEdit* edit) : view_(view), edit_(edit) {
        Live().push_back(this);
        // The line edit may be deleted before this object, for instance by its parent widget. The
        // watch is then told at once, while the QPointer makes the other methods do nothing.
        destroyed_ = QObject::connect(edit, &QObject::destroyed,
                                      [this] { view_.List().Watch().EditorDestroyed(this); });
    }
    ~LineCellEditor() override {
        // Disconnected first, so that a line edit deleted later cannot call into a destroyed
        // object. The list and the watch must both drop their pointers before this one becomes
        // invalid.
        QObject::disconnect(destroyed_);
        view_.List().ForgetEditor(this);
        view_.List().Watch().EditorDestroyed(this);
        Live().erase(std::remove(Live().begin(), Live().end(), this), Live().end());
    }
    LineCellEditor(const LineCellEditor&) = delete;
    LineCellEditor& operator=(const LineCellEditor&) = delete;

    void Open(int row, int column, const QString& text) override {
        if (!edit_) return;
        // Cell rectangles are in viewport coordinates, so the edit has to be a child of the
        // viewport. Changing the parent hides a widget, which is one reason for the show() below.
        if (edit_->parentWidget() != view_.viewport()) edit_->setParent(view_.viewport());
        edit_->setText(text);
        QRect cell = view_.visualRect(view_.model()->index(row, column));
        // Never wider than the visible part of the list.
        cell.setRight(std::min(cell.right(), view_.viewport()->width() - 4 - 1));
        edit_->setGeometry(cell);
        edit_->show();
        edit_->setFocus(Qt::OtherFocusReason);
    }
    void Hide() override {
        if (edit_) edit_->hide();
    }
    QString Text() const override { return edit_ ? edit_->text() : QString(); }

    ListCtrlEx& View() const { return view_; }
    EditorWatch& Watch() const { return view_.List().Watch(); }
    bool Contains(const QWidget* widget) const {
        return edit_ && widget && (widget == edit_ || edit_->isAncestorOf(widget));
    }

    // Every existing line editor of every list, open or not. The constructor and destructor keep
    // it current, and the event watcher uses it to match a widget to its editor.
    static std::vector<LineCellEditor*>& Live() {
        static std::vector<LineCellEditor*> live;
        return live;
    }
    static LineCellEditor* Containing(const QWidget* widget) {
        if (!widget) return nullptr;
        for (LineCellEditor* editor : Live()) {
            if (editor->Contains(widget)) return editor;
        }
        return nullptr;
    }

private:
    ListCtrlEx& view_;
    QPointer<QLineEdit> edit_;
    QMetaObject::Connection destroyed_;
};

namespace {

// Looks at the events of the whole program for what ends an in-place edit: Enter, Escape and
// Tab in an editor, the focus leaving it, and presses and wheel turns anywhere else. One
// watcher serves every list; it lives while at least one list does.
class EditorEventWatcher final : public QObject {
public:
    EditorEventWatcher() {
        // The second argument of FocusLost tells whether the focus stayed inside the same editor,
        // for example on a child of the line edit. The watch can then tell such a move from a real
        // departure.
        connect(qApp, &QApplication::focusChanged, this, [](QWidget* old, QWidget* now) {
            if (LineCellEditor* editor = LineCellEditor::Containing(old))
                editor->Watch().FocusLost(editor, editor->Contains(now));
        });
        qApp->installEventFilter(this);
    }
    ~EditorEventWatcher() override {
        // The application object may already be gone when the last list is destroyed.
        if (qApp) qApp->removeEventFilter(this);
    }

    static void Acquire() {
        // The count going from 0 to 1 creates the watcher, and going back to 0 deletes it. Each
        // Acquire needs exactly one Release, and the QApplication must exist by the first call.
        if (Users()++ == 0) Instance() = new EditorEventWatcher;
    }
    static void Release() {
        if (--Users() == 0) {
            delete Instance();
            Instance() = nullptr;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
                return OnKey(watched, static_cast<QKeyEvent*>(event));
            case QEvent::MouseButtonPress:
            case QEvent::Wheel:
                OnActivity(watched);
                return false;
            default:
                return false;
        }
    }

private:
    static int& Users() {
        static int users = 0;
        return users;
    }
    static EditorEventWatcher*& Instance() {
        static EditorEventWatcher* instance = nullptr;
        return instance;
    }

    static bool OnKey(QObject* watched, QKeyEvent* key) {
        LineCellEditor* editor = LineCellEditor::Containing(qobject_cast<QWidget*>(watched));
        // Keys count only for an editor that its watch has registered; otherwise they take their
        // normal way.
        if (!editor || !editor->Watch().IsRegistered(editor)) return false;
        switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                editor->Watch().KeyDown(editor, EditorKey::Enter);
                // Returning true keeps the key from the line edit and from the dialog around it,
                // where Enter could press the default button and Escape could close the window.
                return true;
            case Qt::Key_Escape:
                editor->Watch().KeyDown(editor, EditorKey::Escape);
                return true;
            case Qt::Key_Tab:
            case Qt::Key_Backtab: {
                if (key->modifiers() & Qt::ControlModifier) return false;
                // The list takes the key after the editor's turn is over, as a posted key.
                const bool backward =
                    key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                // The view is the context of the queued call, so Qt drops the call if the list is
                // destroyed before its turn.
                QPointer<ListCtrlEx> view = &editor->View();
                QMetaObject::invokeMethod(
                    view,
                    [view, backward] {
                        if (view) view->HandleTabKey(backward);
                    },
                    Qt::QueuedConnection);
                return true;
            }
            default:
                return false;
        }
    }

    static void OnActivity(QObject* watched) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Presses also pass through objects that are not widgets, such as the native window; those
        // are skipped, and the delivery to the widget itself counts.
        if (!widget || LineCellEditor::Containing(widget)) return;
        // Editors of one list share a watch, so each watch is collected once. The walk over Live()
        // is finished before any watch is called, because ending an edit could change that
        // collection.
        std::vector<EditorWatch*> watches;
        for (LineCellEditor* editor : LineCellEditor::Live()) {
            EditorWatch* watch = &editor->Watch();
            if (std::find(watches.begin(), watches.end(), watch) == watches.end())
                watches.push_back(watch);
        }
        for (EditorWatch* watch : watches) watch->ActivityOutsideEditors();
    }
};

}  // namespace

// ---- The view ----

ListCtrlEx::ListCtrlEx(ListCtrlModel& list, QWidget* parent)
    : QTableView(parent), list_(list), items_(list) {
    // setModel creates the selection model, so it has to come before the connections to
    // selectionModel() below.
    setModel(&items_);
    list_.AddObserver(this);  // after the adapter, so the view reads the adapter's new state

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab is handled by HandleTabKey; Qt's own cell-to-cell movement would compete with it.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSortIndicatorShown(true);
    header->viewport()->installEventFilter(this);

    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        list_.HeaderClick(column);
        // The header flips its own indicator on a click; the list's arrow is the one shown.
        HeaderArrowsChanged();
    });
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // Only widths dragged by the user go back to the list; those set by ApplyColumns came from
        // it.
        if (!applyingColumns_) list_.SetColumnWidth(column, size);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ForwardSelectionToModel(); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!syncingSelection_) list_.SetFocusedRow(current.isValid() ? current.row() : -1);
            });

    ApplyColumns();
    StyleChanged();
    ScrollBarsChanged();
    HeaderArrowsChanged();
    ApplySelectionFromModel();
    EditorEventWatcher::Acquire();
}

ListCtrlEx::~ListCtrlEx() {
    // Editors go first, because their destructors still use this view, the list and its watch.
    editors_.clear();
    list_.RemoveObserver(this);
    EditorEventWatcher::Release();
}

// The returned editor belongs to this view and is valid until the view is destroyed. The line edit
// itself is not owned by it: once opened, it becomes a child of the viewport.
CellEditor* ListCtrlEx::AddLineEditor(QLineEdit* edit) {
    editors_.push_back(std::make_unique<LineCellEditor>(*this, edit));
    edit->hide();
    return editors_.back().get();
}

void ListCtrlEx::ApplyColumns() {
    applyingColumns_ = true;
    for (int c = 0; c < list_.GetColumnCount(); ++c)
        horizontalHeader()->resizeSection(c, list_.GetColumnWidth(c));
    applyingColumns_ = false;
}

void ListCtrlEx::ApplySelectionFromModel() {
    if (syncingSelection_) return;
    // While this is set, the selection and current-row signals caused below are not forwarded to
    // the list as if the user had made them.
    syncingSelection_ = true;
    QItemSelection selection;
    const int columns = list_.GetColumnCount();
    if (columns > 0) {
        for (int r = 0; r < list_.GetItemCount(); ++r) {
            if (list_.IsSelected(r))
                selection.select(items_.index(r, 0), items_.index(r, columns - 1));
        }
    }
    // The whole selection is built first and applied in one step, so rows no longer selected are
    // cleared without a pass of their own.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    const int focused = list_.GetFocusedRow();
    // NoUpdate moves only the focus; any other command could change the selection just applied.
    selectionModel()->setCurrentIndex(
        focused >= 0 && columns > 0 ? items_.index(focused, 0) : QModelIndex(),
        QItemSelectionModel::NoUpdate);
    syncingSelection_ = false;
}

void ListCtrlEx::ForwardSelectionToModel() {
    if (syncingSelection_) return;
    // The flag also stops a SelectionChanged sent by the list during this loop from writing a
    // half-copied selection back into the view.
    syncingSelection_ = true;
    for (int r = 0; r < list_.GetItemCount(); ++r)
        list_.SetSelected(r, selectionModel()->isRowSelected(r, {}));
    syncingSelection_ = false;
}

void ListCtrlEx::RowsReordered() {
    ApplySelectionFromModel();
}

void ListCtrlEx::RowsReset() {
    // The reset has dropped the view's selection and may have changed its section widths, so both
    // are read from the list again.
    ApplyColumns();
    ApplySelectionFromModel();
}

void ListCtrlEx::ColumnsChanged() {
    ApplyColumns();
    HeaderArrowsChanged();
    ApplySelectionFromModel();
}

void ListCtrlEx::SelectionChanged() {
    ApplySelectionFromModel();
}

void ListCtrlEx::HeaderArrowsChanged() {
    // The platform style draws its ascending and descending arrows.
    for (int c = 0; c < list_.GetColumnCount(); ++c) {
        const HeaderArrow arrow = list_.GetHeaderArrow(c);
        if (arrow != HeaderArrow::None) {
            // Qt's header shows one indicator, so the first column with an arrow wins. Section -1
            // below shows none.
            horizontalHeader()->setSortIndicator(
                c, arrow == HeaderArrow::Up ? Qt::AscendingOrder : Qt::DescendingOrder);
            return;
        }
    }
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

void ListCtrlEx::StyleChanged() {
    setShowGrid(list_.GetExtendedStyle() & liststyle::kGridLines);
}

void ListCtrlEx::ScrollBarsChanged() {
    setVerticalScrollBarPolicy(list_.HidesVerticalScrollBar() ? Qt::ScrollBarAlwaysOff
                                                              : Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(list_.HidesHorizontalScrollBar() ? Qt::ScrollBarAlwaysOff
                                                                  : Qt::ScrollBarAsNeeded);
}

void ListCtrlEx::EnsureVisible(int row, int column) {
    // A negative column stands for the first one. A row outside the list gives an invalid index
    // and nothing scrolls.
    const QModelIndex index = items_.index(row, std::max(column, 0));
    if (index.isValid()) scrollTo(index, QAbstractItemView::EnsureVisible);
}

void ListCtrlEx::HandleTabKey(bool backward) {
    // The list gets the first chance at Tab; true means it has used the key.
    if (list_.TabKey(backward)) return;
    // Not the list's key: the focus moves on; leaving an open editor ends its edit.
    if (list_.IsEditing()) setFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    QTableView::focusNextPrevChild(!backward);
}

bool ListCtrlEx::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Caught here because QWidget::event uses Tab for moving the focus before keyPressEvent
        // would see it. Shift+Tab can arrive as Backtab or as Tab with Shift, so both count as
        // backward.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            !(key->modifiers() & Qt::ControlModifier)) {
            HandleTabKey(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QTableView::event(event);
}

bool ListCtrlEx::eventFilter(QObject* watched, QEvent* event) {
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The position is relative to the visible header, so the scroll offset goes along to let
        // the list find the column.
        const QString tip = list_.HeaderTipAt(help->pos().x(), horizontalHeader()->offset());
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), tip, horizontalHeader()->viewport());
        }
        // Handled even without a tip, so the header does not look for one of its own.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void ListCtrlEx::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Below the last row the owner still hears of the double click, with no row.
    list_.DoubleClick(index.isValid() ? index.row() : -1,
                      index.isValid() ? index.column() : columnAt(pos.x()));
    // The base class is not called, so Qt's doubleClicked signal does not fire; the list's
    // DoubleClick is the only report.
    event->accept();
}

}  // namespace nuv
