/*
 * Keeps one selected row number for a QTableWidget and turns moves of the current cell into
 * CellSelected reports. A replacement selection model passes the moves the grid makes through
 * setCurrentIndex to Selected, which stores the row and emits unless quiet_ is set. Row changes
 * and sorting go the other way: they end in ShowIndex, which puts the grid's current row back on
 * the stored number under a QuietScope, so that the correction is not taken for a selection.
 */
#include "client/gridcursor.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableWidget>
#include <functional>
#include <utility>

namespace client {

namespace {

// The grid moves its current cell through this for mouse, keys and program
// alike, also when the cell stays the same; removals move it without it.
class ReportingSelectionModel : public QItemSelectionModel
{
public:
    ReportingSelectionModel(QAbstractItemModel *model, QObject *parent,
                            std::function<void(const QModelIndex &)> onCurrent)
        : QItemSelectionModel(model, parent), onCurrent_(std::move(onCurrent))
    {
    }

    void setCurrentIndex(const QModelIndex &index,
                         QItemSelectionModel::SelectionFlags command) override
    {
        // The base class moves the current cell first, so whoever gets the report already finds
        // the grid on the new cell.
        QItemSelectionModel::setCurrentIndex(index, command);
        if (index.isValid())
            onCurrent_(index);
    }

private:
    std::function<void(const QModelIndex &)> onCurrent_;
};

// Restores the former value instead of false because scopes nest: DeleteRow removes a row,
// rowsRemoved calls ShowIndex, and the end of that inner scope must leave the outer one quiet.
class QuietScope
{
public:
    explicit QuietScope(bool &flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~QuietScope() { flag_ = old_; }
    QuietScope(const QuietScope &) = delete;
    QuietScope &operator=(const QuietScope &) = delete;

private:
    bool &flag_;
    const bool old_;
};

} // namespace

TGridCursor &TGridCursor::Of(QTableWidget &grid)
{
    if (auto *cursor = grid.findChild<TGridCursor *>(QString(), Qt::FindDirectChildrenOnly))
        return *cursor;
    return *new TGridCursor(grid); // owned by the grid
}

TGridCursor::TGridCursor(QTableWidget &grid) : QObject(&grid), grid_(grid)
{
    QItemSelectionModel *old = grid_.selectionModel();
    // The view does not delete the model it had before, hence the deleteLater below.
    grid_.setSelectionModel(
        new ReportingSelectionModel(grid_.model(), &grid_, [this](const QModelIndex &index) {
            Selected(index.column(), index.row());
        }));
    if (old != nullptr)
        old->deleteLater();

    QAbstractItemModel *model = grid_.model();
    // The number stays, not the row: with index 2, a row inserted at 0 pushes the current cell to
    // row 3, and ShowIndex brings it back to 2.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { ShowIndex(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { ShowIndex(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { index_ = 0; });

    QHeaderView *header = grid_.horizontalHeader();
    grid_.setSortingEnabled(false); // sorted on a click only, never on an edit
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sectionClicked, this, &TGridCursor::SortBy);
}

bool TGridCursor::NamesRow(int index) const
{
    return index >= 0 && index < grid_.rowCount();
}

void TGridCursor::SelectCell(int column, int row)
{
    if (!NamesRow(row) || column < 0 || column >= grid_.columnCount())
        return;
    grid_.setCurrentCell(row, column); // reports through the selection model
}

QString TGridCursor::Text(int row, int column) const
{
    const QTableWidgetItem *item = grid_.item(row, column);
    return item != nullptr ? item->text() : QString();
}

void TGridCursor::SetText(int row, const QString &text, int column)
{
    if (QTableWidgetItem *item = grid_.item(row, column))
        item->setText(text);
    else
        grid_.setItem(row, column, new QTableWidgetItem(text));
}

int TGridCursor::AppendRow(const QString &text)
{
    const int row = grid_.rowCount();
    // Inserting runs ShowIndex before the text is set. In an empty grid with index 0 the new row
    // thus becomes current without a CellSelected.
    grid_.insertRow(row);
    SetText(row, text);
    return row;
}

void TGridCursor::DeleteRow(int row)
{
    if (!NamesRow(row))
        return;
    // The view moves its current cell off a removed row; that is no selection.
    const QuietScope quiet(quiet_);
    grid_.removeRow(row);
}

void TGridCursor::ClearRows()
{
    // Must come before the rows go, since the editor is found through the current cell.
    CancelEdit();
    const QuietScope quiet(quiet_);
    grid_.setRowCount(0);
    index_ = 0;
}

void TGridCursor::CancelEdit()
{
    // An open in-place editor is the current cell's index widget.
    if (QWidget *editor = grid_.indexWidget(grid_.currentIndex()))
        emit grid_.itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TGridCursor::Selected(int column, int row)
{
    if (quiet_)
        return;
    // Stored before the signal, so a slot that calls Index() gets the new row.
    index_ = row;
    emit CellSelected(column, row);
}

void TGridCursor::ShowIndex()
{
    const QuietScope quiet(quiet_);
    if (NamesRow(index_)) {
        if (grid_.currentRow() != index_)
            grid_.setCurrentCell(index_, 0);
    } else {
        // The number is kept even without a row: with index 2, deleting one of three rows clears
        // the selection, and appending one later selects row 2 again.
        grid_.selectionModel()->clear();
    }
}

void TGridCursor::SortBy(int column)
{
    // From the start, clicks on columns 2, 2 and 0 sort ascending, descending and ascending.
    ascending_ = column == sortColumn_ ? !ascending_ : true;
    sortColumn_ = column;
    const Qt::SortOrder order = ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder;
    // The selected row keeps its selection wherever the sort puts it.
    const QTableWidgetItem *selected = NamesRow(index_) ? grid_.item(index_, 0) : nullptr;
    grid_.sortItems(column, order);
    grid_.horizontalHeader()->setSortIndicatorShown(true);
    grid_.horizontalHeader()->setSortIndicator(column, order);
    if (selected != nullptr)
        index_ = grid_.row(selected);
    ShowIndex();
}

} // namespace client
