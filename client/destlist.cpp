/*
 * Keeps the list of destinations in a grid, its copy in the registry and the current destination
 * in panel 1 of the status bar. Clicks, edits, the file dialog and e1Click all set that panel, and
 * CurrentDestination reads it back as bytes. Changes to the list are written out whole by
 * SaveRecentFiles, and LoadRecentFiles rebuilds the rows from what was stored. TCellDelegate links
 * the grid's cells to the window through two handlers, one for keystrokes and one for the text
 * colour.
 */
#include "client/destlist.h"

#include "client/gridcursor.h"
#include "client/scan.h"
#include "platform/fileops.h"
#include "platform/registry.h"
#include "shared/rutinok.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QToolButton>
#include <QVariant>

using namespace client;

namespace client {

std::string RecentFileValue(int index)
{
    return "F" + std::to_string(index);
}

void StoreRecentFiles(platform::TRegistry &reg, const std::vector<std::string> &rows)
{
    reg.SetRootKey(platform::RootKey::CurrentUser);
    // Clears the old values first: after storing three rows and then two, a leftover F2 would be
    // read back as a third row.
    reg.DeleteKey(RecentFilesKey); // a missing key is no error
    if (!reg.OpenKey(RecentFilesKey, true))
        return;
    for (std::size_t i = 0; i < rows.size(); ++i)
        reg.WriteString(RecentFileValue(static_cast<int>(i)), rows[i]);
    reg.CloseKey();
}

std::optional<std::vector<std::string>> ReadRecentFiles(platform::TRegistry &reg)
{
    reg.SetRootKey(platform::RootKey::CurrentUser);
    // Opened without creating it, so a list never stored (none) differs from one stored empty (no
    // rows).
    if (!reg.OpenKey(RecentFilesKey, false))
        return std::nullopt;
    std::vector<std::string> rows;
    for (int i = 0;; ++i) {
        const std::string name = RecentFileValue(i);
        // Asks for the value's existence, not its text, so an empty row does not end the list.
        // With F0, F1 and F3 stored, two rows come back.
        if (!reg.ValueExists(name))
            break;
        rows.push_back(reg.ReadString(name));
    }
    reg.CloseKey();
    return rows;
}

std::string DestinationFolder(const std::string &destination)
{
    return rutinok::FolderOf(destination);
}

bool DestinationFolderMissing(const std::string &destination)
{
    const std::string folder = DestinationFolder(destination);
    // For "/scans/a.jpg" this checks "/scans"; the file itself need not exist.
    return !folder.empty() && !platform::DirectoryExists(folder);
}

TCellDelegate::TCellDelegate(QObject *parent, EditHandler onEdit, FormatHandler onFormat)
    : QStyledItemDelegate(parent), onEdit_(std::move(onEdit)), onFormat_(std::move(onFormat))
{
}

QWidget *TCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    // An editor of another kind, or an empty handler, is left as the base class made it.
    if (auto *line = qobject_cast<QLineEdit *>(editor); line != nullptr && onEdit_) {
        const int column = index.column();
        // The user's changes only, not the text the editor opens with.
        connect(line, &QLineEdit::textEdited, line,
                [handler = onEdit_, column](const QString &text) { handler(column, text); });
    }
    return editor;
}

void TCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // The base class fills in the option, palette included, so it must run before the colours are
    // read and changed.
    QStyledItemDelegate::initStyleOption(option, index);
    if (!onFormat_)
        return;
    const QColor normal = option->palette.color(QPalette::Text);
    QColor color = normal;
    // The handler gets the normal colour to start from; leaving it alone means no warning.
    onFormat_(index.column(), index.row(), color);
    option->palette.setColor(QPalette::Text, color);
    // A warning colour stays visible on the selected row too.
    if (color != normal)
        option->palette.setColor(QPalette::HighlightedText, color);
}

} // namespace client

std::string CurrentDestination()
{
    if (ScanF == nullptr)
        return std::string();
    // Local 8-bit bytes, the form in which the file functions take names.
    return ScanF->StatusBar1->PanelText(1).toLocal8Bit().toStdString();
}

namespace {

void SetCurrentDestination(const QString &text)
{
    // Needs ScanF to be set; unlike CurrentDestination, it does not check.
    ScanF->StatusBar1->SetPanelText(1, text);
}

std::vector<std::string> RowTexts(QTableWidget &grid)
{
    const client::TGridCursor &rows = client::TGridCursor::Of(grid);
    std::vector<std::string> texts;
    for (int i = 0; i < grid.rowCount(); ++i)
        texts.push_back(rows.Text(i).toLocal8Bit().toStdString());
    return texts;
}

} // namespace

void TScanF::ConnectDestinationList()
{
    client::TGridCursor::Of(*NextGrid2);
    // The grid is the delegate's parent and so frees it; setItemDelegate takes no ownership.
    NextGrid2->setItemDelegate(new client::TCellDelegate(
        NextGrid2, [this](int column, const QString &value) { NextGrid2Edit(column, value); },
        [this](int column, int row, QColor &color) {
            NextGrid2CellFormating(column, row, color);
        }));
    // The signal gives row then column, the handler takes column then row.
    connect(NextGrid2, &QTableWidget::cellClicked, this,
            [this](int row, int column) { NextGrid2CellClick(column, row); });
    // Leaving for another control of this window; a dialog or another program
    // taking the focus is no exit. The member ends the connection before the
    // children go, as their destruction moves the focus.
    gridFocusExit_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            const auto inGrid = [this](const QWidget *w) {
                // The in-place editor is a child of the grid, so moving the focus into it does not
                // count as leaving.
                return w != nullptr && (w == NextGrid2 || NextGrid2->isAncestorOf(w));
            };
            if (inGrid(old) && !inGrid(now) && now != nullptr && now->window() == window())
                NextGrid2Exit();
        });
    connect(ToolButton2, &QToolButton::clicked, this, &TScanF::ToolButton2Click);
    connect(ToolButton1, &QToolButton::clicked, this, &TScanF::ToolButton1Click);
    // A destination names where pictures go; choosing a taken one asks nothing.
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
}

void TScanF::SaveRecentFiles()
{
    // Without a registry object the list lives only as long as the grid.
    if (Reg != nullptr)
        client::StoreRecentFiles(*Reg, RowTexts(*NextGrid2));
}

void TScanF::LoadRecentFiles()
{
    client::TGridCursor &rows = client::TGridCursor::Of(*NextGrid2);
    // The rows go even when nothing can be read, and a second load does not double the list.
    rows.ClearRows();
    if (Reg == nullptr)
        return;
    const std::optional<std::vector<std::string>> stored = client::ReadRecentFiles(*Reg);
    if (!stored)
        return;
    for (const std::string &text : *stored)
        rows.AppendRow(QString::fromLocal8Bit(text));
}

void TScanF::ToolButton2Click()
{
    client::TGridCursor &rows = client::TGridCursor::Of(*NextGrid2);
    if (rows.NamesRow(rows.Index()))
        SaveDialog1->selectFile(rows.Text(rows.Index()));
    if (SaveDialog1->exec() == QDialog::Accepted) {
        // value(0) gives an empty name for an empty selection, where indexing would be out of
        // range.
        const QString name = SaveDialog1->selectedFiles().value(0);
        rows.CancelEdit();
        const int row = rows.AppendRow(name);
        rows.SelectCell(0, row);
        // Selecting a cell from code emits no cellClicked, so the destination has to be set here
        // as well.
        SetCurrentDestination(name);
    }
    // Also reached when the dialog was cancelled; the unchanged list is then simply written again.
    SaveRecentFiles();
}

void TScanF::ToolButton1Click()
{
    client::TGridCursor &rows = client::TGridCursor::Of(*NextGrid2);
    if (rows.NamesRow(rows.Index()))
        rows.DeleteRow(rows.Index());
    SaveRecentFiles();
    // Cleared even when no row was deleted, so a destination must be chosen again after this
    // button.
    SetCurrentDestination(QString());
    NextGrid2->viewport()->update();
}

void TScanF::NextGrid2CellClick(int ACol, int ARow)
{
    (void)ACol;
    SetCurrentDestination(client::TGridCursor::Of(*NextGrid2).Text(ARow));
}

void TScanF::NextGrid2Edit(int ACol, const QString &Value)
{
    // Only column 0 holds destinations. The status bar follows each keystroke, before the edit is
    // finished.
    if (ACol != 0)
        return;
    SetCurrentDestination(Value);
    SaveRecentFiles();
}

void TScanF::NextGrid2Exit()
{
    SaveRecentFiles();
}

void TScanF::NextGrid2CellFormating(int ACol, int ARow, QColor &TextColor)
{
    // Runs for each cell painted, and so looks at the disk each time; a folder created meanwhile
    // loses its red at the next paint.
    const std::string text =
        client::TGridCursor::Of(*NextGrid2).Text(ARow, ACol).toLocal8Bit().toStdString();
    TextColor = client::DestinationFolderMissing(text) ? QColor(Qt::red)
                                                       : NextGrid2->palette().color(QPalette::Text);
}

void TScanF::e1Click(QObject *Sender)
{
    // Reads the text by property name, so any kind of sender will do; one without such a property
    // clears the destination. The list is not touched.
    if (Sender != nullptr)
        SetCurrentDestination(Sender->property("text").toString());
}
