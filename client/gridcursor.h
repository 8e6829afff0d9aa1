// The selection of a grid as the client's lists use it: one selected index
// that stays a number when rows come and go, a report of every selection of a
// cell, and sorting by a click on a column header.
#pragma once

#include <QObject>
#include <QString>

class QTableWidget;

namespace client {

class TGridCursor : public QObject
{
    Q_OBJECT
public:
    // The grid's cursor, attached on first use and owned by the grid.
    static TGridCursor &Of(QTableWidget &grid);

    // 0 at start and after ClearRows; appending or deleting rows leaves it.
    int Index() const { return index_; }
    bool NamesRow(int index) const;

    // Selects a cell as the user's click would, reporting it also when it is
    // the selected one already; a row that does not exist is ignored.
    void SelectCell(int column, int row);

    // The text of a cell, empty for a cell without text.
    QString Text(int row, int column = 0) const;
    void SetText(int row, const QString &text, int column = 0);
    // Appends a row with one text and gives its index.
    int AppendRow(const QString &text);
    // Rows go through these two, so that the view's own moves of its current
    // cell off removed rows do not count as selections.
    void DeleteRow(int row);
    // All rows go, an open edit with them, and the index is 0 again.
    void ClearRows();

    // Closes an open in-place edit, dropping the editor's text.
    void CancelEdit();

signals:
    // Every selection of a cell: by mouse, keys or SelectCell.
    void CellSelected(int column, int row);

private:
    explicit TGridCursor(QTableWidget &grid);
    void Selected(int column, int row);
    // Shows the index as the grid's current row, reporting nothing.
    void ShowIndex();
    void SortBy(int column);

    QTableWidget &grid_;
    int index_ = 0;
    bool quiet_ = false;
    int sortColumn_ = -1;
    bool ascending_ = false;
};

} // namespace client
