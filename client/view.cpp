#include "client/view.h"

#include "client/fit.h"
#include "client/gridcursor.h"
#include "client/savedlist.h"
#include "client/scan.h"
#include "platform/formrules.h"
#include "platform/jpeg/jpeg.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QTransform>
#include <exception>
#include <stdexcept>
#include <string>

using namespace client;

TViewF *client::ViewF = nullptr;

namespace {

QToolButton *MakeSpeedButton(QWidget &parent, const char *name, const QRect &place,
                             const char *image)
{
    auto *button = new QToolButton(&parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setIconSize(QSize(16, 16));
    button->setIcon(QIcon(QStringLiteral(":/client/%1.png").arg(QLatin1String(image))));
    button->setFocusPolicy(Qt::NoFocus); // speed buttons take no focus
    return button;
}

// The hourglass for one operation, the arrow back however it ends.
class TBusyCursor
{
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

// The encoder's grey option for one encoding, the shared setting back after it.
class TGreyOutput
{
public:
    TGreyOutput(platform::TJPEGImage &jpeg, bool grey) : jpeg_(jpeg), saved_(jpeg.Grayscale())
    {
        jpeg_.SetGrayscale(grey);
    }
    ~TGreyOutput() { jpeg_.SetGrayscale(saved_); }
    TGreyOutput(const TGreyOutput &) = delete;
    TGreyOutput &operator=(const TGreyOutput &) = delete;

private:
    platform::TJPEGImage &jpeg_;
    const bool saved_;
};

// The full file name of the saved-pictures list's selected row.
std::string SelectedSavedFile()
{
    if (ScanF == nullptr)
        throw std::runtime_error("no saved-pictures list");
    const client::TGridCursor &rows = client::TGridCursor::Of(*ScanF->NextGrid1);
    return rows.Text(rows.Index(), 0).toLocal8Bit().toStdString();
}

// The file's picture decoded through the shared JPEG object, whatever its extension.
QImage ReadSavedJpeg(const std::string &path)
{
    if (WorkJpeg == nullptr)
        throw std::runtime_error("no JPEG object");
    WorkJpeg->LoadFromFile(path);
    return WorkJpeg->ToImage();
}

QImage Turned(const QImage &picture, int direction)
{
    QImage turned = picture.transformed(QTransform().rotate(direction == 0 ? 90 : -90));
    // The turn must not change a grey picture into another kind.
    if (turned.format() != picture.format())
        turned.convertTo(picture.format());
    return turned;
}

} // namespace

void TShape::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    emit MouseUp();
}

void TShape::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    QPen pen(QColor(166, 202, 240), 2, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

TViewF::TViewF(QWidget *parent) : QWidget(parent, Qt::Window)
{
    ViewF = this;
    setObjectName(QStringLiteral("ViewF"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFont(FormFont());
    resize(202, 250);
    // Centred on the screen at every show; the fitting keeps the top-left corner.
    platform::PlaceOnShow(*this, platform::FormPosition::ScreenCenter, parent);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);

    Shape1 = new TShape(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));

    SpeedButton1 = MakeSpeedButton(*this, "SpeedButton1", {8, 12, 28, 20}, "rotate-left");
    SpeedButton2 = MakeSpeedButton(*this, "SpeedButton2", {40, 12, 28, 20}, "rotate-right");
    SpeedButton3 = MakeSpeedButton(*this, "SpeedButton3", {80, 12, 28, 20}, "clipboard");
    Place();

    connect(SpeedButton1, &QToolButton::clicked, this, &TViewF::ToolButton2Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TViewF::ToolButton1Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TViewF::SpeedButton3Click);
    connect(Shape1, &TShape::MouseUp, this, &TViewF::Shape1MouseUp);
}

void TViewF::RotatePicture(int direction)
{
    const TBusyCursor busy;
    try {
        const std::string f = SelectedSavedFile();
        const QImage picture = ReadSavedJpeg(f);
        // The new file replaces the old one only once complete, and never one
        // that is not to be written.
        if (!QFileInfo(QFile::decodeName(QByteArray::fromStdString(f))).isWritable())
            throw std::runtime_error("cannot write " + f + ": the file is read only");
        {
            // The quality is the shared object's; grey stays one component.
            const TGreyOutput grey(*WorkJpeg, picture.format() == QImage::Format_Grayscale8);
            WorkJpeg->Assign(Turned(picture, direction));
            WorkJpeg->SaveToFile(f);
        }
        const client::LoadedPicture loaded = client::LoadPictureFile(f);
        if (!loaded.error.empty())
            throw std::runtime_error(loaded.error);
        Image1->setPixmap(QPixmap::fromImage(loaded.picture));
        FitToAspect(*this, 500, 500, loaded.picture.width(), loaded.picture.height());
    } catch (const std::exception &error) {
        platform::ShowMessage(QString::fromLocal8Bit(error.what()), this);
    }
}

void TViewF::SpeedButton3Click()
{
    try {
        const QImage picture = ReadSavedJpeg(SelectedSavedFile());
        QApplication::clipboard()->setImage(picture);
    } catch (const std::exception &error) {
        platform::ShowMessage(QString::fromLocal8Bit(error.what()), this);
    }
}

TViewF::~TViewF()
{
    if (ViewF == this)
        ViewF = nullptr;
}

void TViewF::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Place();
}

void TViewF::Place()
{
    // Both fill the client area, the frame above the picture, the buttons above both.
    Image1->setGeometry(rect());
    Shape1->setGeometry(rect());
}
