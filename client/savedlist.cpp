/*
 * Keeps the list of saved pictures and the viewer in step. ListSavedPicture appends a row and
 * selects it; that selection, like a wheel step, arrives in NextGrid1SelectCell, which loads the
 * named file into the viewer. SuppressViewer links the two: set just before a selection made by
 * code, it makes the handler leave the viewer alone once. ConnectSavedList wires the grid, the
 * wheel filter and the delete button, so it has to run before they react.
 */
#include "client/savedlist.h"

#include "client/fit.h"
#include "client/gridcursor.h"
#include "client/scan.h"
#include "client/view.h"
#include "platform/fileops.h"
#include "platform/messagebox.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <QWheelEvent>

using namespace client;

namespace client {

namespace {

constexpr int Notch = 120; // eighths of a degree

} // namespace

// As a child of the widget the filter is deleted with it, so the caller need not keep the pointer.
TWheelNotches::TWheelNotches(QWidget &widget, std::function<void()> down, std::function<void()> up)
    : QObject(&widget), down_(std::move(down)), up_(std::move(up))
{
    widget.installEventFilter(this);
}

bool TWheelNotches::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        // Fine-grained wheels and touch pads send parts of a notch.
        pending_ += static_cast<QWheelEvent *>(event)->angleDelta().y();
        // The remainder waits for the next event: three deltas of -50 add up to -150, which gives
        // one step down and leaves -30. A single delta of 240 gives two steps up.
        while (pending_ <= -Notch) {
            pending_ += Notch;
            down_();
        }
        while (pending_ >= Notch) {
            pending_ -= Notch;
            up_();
        }
    }
    return QObject::eventFilter(watched, event);
}

LoadedPicture LoadPictureFile(const std::string &path)
{
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
    const QFileInfo info(name);
    // Neither picture nor error is set, so the viewer is cleared without a message.
    if (info.isFile() && info.size() == 0)
        return {};
    QImageReader reader(name, info.suffix().toLower().toLatin1());
    // With detection on, the reader would also go by the contents, and a PNG named .jpg would
    // load.
    reader.setAutoDetectImageFormat(false);
    QImage picture = reader.read();
    if (picture.isNull())
        return {QImage(), "cannot load " + path + ": " + reader.errorString().toStdString()};
    return {std::move(picture), std::string()};
}

} // namespace client

void ListSavedPicture(const std::string &FileName)
{
    if (ScanF == nullptr)
        return;
    client::TGridCursor &rows = client::TGridCursor::Of(*ScanF->NextGrid1);
    const int row = rows.AppendRow(QString::fromLocal8Bit(FileName));
    // Has to precede SelectCell, whose handler reads the flag and clears it.
    SuppressViewer = true;
    rows.SelectCell(0, row);
    ScanF->NextGrid1->scrollToItem(ScanF->NextGrid1->item(row, 0));
}

void TScanF::ConnectSavedList()
{
    client::TGridCursor &rows = client::TGridCursor::Of(*NextGrid1);
    connect(&rows, &client::TGridCursor::CellSelected, this, &TScanF::NextGrid1SelectCell);
    new client::TWheelNotches(
        *NextGrid1->viewport(), [this] { NextGrid1MouseWheelDown(); },
        [this] { NextGrid1MouseWheelUp(); });
    connect(ToolButton3, &QToolButton::clicked, this, &TScanF::ToolButton3Click);
}

void TScanF::NextGrid1SelectCell(int ACol, int ARow)
{
    if (!SuppressViewer && ViewF != nullptr) {
        const std::string t =
            client::TGridCursor::Of(*NextGrid1).Text(ARow, ACol).toLocal8Bit().toStdString();
        if (platform::EntryExists(t)) {
            ViewF->show();
            ViewF->raise();
            const client::LoadedPicture loaded = client::LoadPictureFile(t);
            if (!loaded.error.empty()) {
                SuppressViewer = false;
                platform::ShowMessage(QString::fromLocal8Bit(loaded.error), this);
                return;
            }
            ViewF->Image1->setPixmap(QPixmap::fromImage(loaded.picture));
            ViewF->setWindowTitle(QString::fromLocal8Bit(t));
            FitToAspect(*ViewF, 500, 500, loaded.picture.width(), loaded.picture.height());
            // Keys and the wheel go on browsing the list.
            activateWindow();
            NextGrid1->setFocus(Qt::OtherFocusReason);
        }
    }
    SuppressViewer = false;
}

void TScanF::NextGrid1MouseWheelDown()
{
    client::TGridCursor &rows = client::TGridCursor::Of(*NextGrid1);
    if (rows.Index() != NextGrid1->rowCount() - 1)
        rows.SelectCell(0, rows.Index() + 1);
}

void TScanF::NextGrid1MouseWheelUp()
{
    client::TGridCursor &rows = client::TGridCursor::Of(*NextGrid1);
    if (rows.Index() != 0)
        rows.SelectCell(0, rows.Index() - 1);
}

void TScanF::ToolButton3Click()
{
    if (ViewF != nullptr)
        ViewF->hide();
    client::TGridCursor &rows = client::TGridCursor::Of(*NextGrid1);
    const int index = rows.Index();
    if (rows.NamesRow(index)) {
        const std::string t = rows.Text(index).toLocal8Bit().toStdString();
        // A row whose file is already gone is still deleted.
        if (platform::EntryExists(t))
            QFile::remove(QFile::decodeName(QByteArray::fromStdString(t)));
        rows.DeleteRow(index);
    }
    // Deleting the last of rows 0 to 2 leaves index 2 without a name, so row 1 is selected with
    // the viewer kept shut. Deleting row 1 moves the old row 2 into its place, and no selection is
    // made here.
    if (!rows.NamesRow(index) && rows.NamesRow(index - 1)) {
        SuppressViewer = true;
        rows.SelectCell(0, index - 1);
    }
}
