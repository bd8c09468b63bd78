#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>
#include <memory>
#include <vector>

#include "listctrl/ListCtrlModel.h"

class QLineEdit;

namespace nuv {

// A list model as Qt's item views read it: texts, colours and check boxes by role.
class ListCtrlItemModel final : public QAbstractTableModel, public ListCtrlObserver {
    Q_OBJECT

public:
    explicit ListCtrlItemModel(ListCtrlModel& list, QObject* parent = nullptr);
    ~ListCtrlItemModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void RowAboutToBeInserted(int row) override;
    void RowInserted(int row) override;
    void RowAboutToBeRemoved(int row) override;
    void RowRemoved(int row) override;
    void RowsAboutToBeReordered() override;
    void RowsReordered() override;
    void RowsAboutToBeReset() override;
    void RowsReset() override;
    void ColumnsAboutToChange() override;
    void ColumnsChanged() override;
    void RowChanged(int row) override;
    void AllRowsChanged() override;
    void StyleChanged() override;

private:
    ListCtrlModel& list_;
};

class LineCellEditor;

// The list control on screen: a report view of a ListCtrlModel with grid lines, check boxes,
// row colours, the header arrow and tip, in-place editing and hidden scroll bars, all as the
// model says. It forwards double clicks, header clicks, check-box clicks and Tab to the model
// and reports to the model's editor watch what ends an edit. The model must outlive the view.
class ListCtrlEx final : public QTableView, public ListCtrlObserver {
    Q_OBJECT

public:
    explicit ListCtrlEx(ListCtrlModel& list, QWidget* parent = nullptr);
    ~ListCtrlEx() override;

    ListCtrlModel& List() const { return list_; }
    // Makes a line edit (a child of a dialog, usually hidden) an in-place editor of this list;
    // the returned editor goes into an edit setting of the model. The view keeps it.
    CellEditor* AddLineEditor(QLineEdit* edit);

    void RowsReordered() override;
    void RowsReset() override;
    void ColumnsChanged() override;
    void SelectionChanged() override;
    void HeaderArrowsChanged() override;
    void StyleChanged() override;
    void ScrollBarsChanged() override;
    void EnsureVisible(int row, int column) override;

    // Tab or Shift+Tab for the list (also when its editor had the key).
    void HandleTabKey(bool backward);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ApplyColumns();
    void ApplySelectionFromModel();
    void ForwardSelectionToModel();

    ListCtrlModel& list_;
    ListCtrlItemModel items_;
    std::vector<std::unique_ptr<LineCellEditor>> editors_;
    bool syncingSelection_ = false;
    bool applyingColumns_ = false;
};

}  // namespace nuv
