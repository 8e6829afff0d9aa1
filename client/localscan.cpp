#include "client/localscan.h"

#include "client/canvas.h"
#include "client/fit.h"
#include "client/remote.h"
#include "client/savedlist.h"
#include "client/saving.h"
#include "client/scan.h"
#include "platform/fileops.h"
#include "platform/messagebox.h"
#include "shared/capvalues.h"
#include "shared/jfif.h"
#include "shared/rutinok.h"
#include "shared/scanforms.h"

#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QTimer>
#include <algorithm>
#include <array>

using namespace client;

namespace client::local {

bool StartSourceScan(twain::TTwainSource &source, const std::string &area, const std::string &mode,
                     long double resolution, char decimalSeparator)
{
    using namespace twain;
    // Every area starts from a freshly opened source.
    source.SetLoaded(false);
    source.SetLoaded(true);
    if (source.SetCapability(ICAP_XFERMECH, TWSX_FILE) != TWRC_SUCCESS)
        source.SetCapability(ICAP_XFERMECH, TWSX_NATIVE);
    if (mode == "ff") {
        source.SetCapability(ICAP_BITDEPTH, 8);
        source.SetCapability(ICAP_PIXELTYPE, TWPT_GRAY);
    } else {
        source.SetCapability(ICAP_BITDEPTH, 24);
        source.SetCapability(ICAP_PIXELTYPE, TWPT_RGB);
    }
    source.SetCapability(ICAP_UNITS, TWUN_INCHES);
    // Neither FIX32 nor a JPEG density carries more: no scan at another resolution.
    if (!(resolution >= 1 && resolution <= 32767))
        return false;
    source.SetCapability(ICAP_XRESOLUTION, resolution);
    source.SetCapability(ICAP_YRESOLUTION, resolution);
    source.SetCapability(CAP_INDICATORS, 0);
    std::array<double, 4> f{};
    for (std::uint16_t i = 0; i < 4; ++i) {
        const std::optional<long double> value =
            client::remote::ParseDecimal(rutinok::GetField(area, '|', i + 1), decimalSeparator);
        if (!value)
            return false;
        f[i] = static_cast<double>(*value);
    }
    const scanforms::LayoutFrame frame = scanforms::FrameForSource(
        {f[0], f[1], f[2], f[3]}, source.ProductFamily(), source.ProductName());
    source.SetImageLayoutFrame(frame.left, frame.top, frame.right, frame.bottom);
    return source.EnableSource(false, false);
}

FileFormat ChooseFileFormat(const std::optional<twain::CapabilityValues> &formats)
{
    if (formats && formats->Container == twain::TWON_ENUMERATION &&
        std::find(formats->Items.begin(), formats->Items.end(), "4") != formats->Items.end())
        return {".jpg", static_cast<std::uint8_t>(twain::TWFF_JFIF)};
    return {".bmp", static_cast<std::uint8_t>(twain::TWFF_BMP)};
}

std::string WithJpegExtension(const std::string &path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + ".jpg";
}

bool ConvertBmpToJpeg(const std::string &bmpPath, const std::string &jpegPath)
{
    return jfif::ConvertBmpToJpeg(bmpPath, jpegPath, std::nullopt, 90);
}

bool ShowJpegFile(client::PreviewCanvas &preview, const std::string &path)
{
    QFile in(QString::fromLocal8Bit(path.c_str()));
    const QByteArray jpeg = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    const QImage picture = QImage::fromData(jpeg, "JPEG");
    if (picture.isNull())
        return false;
    preview.SetPicture(picture, jpeg);
    return true;
}

} // namespace client::local

void TScanF::SetupLocalSource()
{
    if (SelectedSource < 0)
        return;
    twain::TTwainSource *const source = Twain1->Source(SelectedSource);
    if (source == nullptr)
        return;
    source->SetLoaded(true);
    // Read before the units are set, as the server does.
    source->GetPhysicalHeight(PhysicalHeight);
    source->GetPhysicalWidth(PhysicalWidth);
    FitToAspect(*Bevel1, 300, 400, PhysicalWidth, PhysicalHeight);
    Image1->resize(Image1->width(), Bevel1->height());
    Image1->resize(Bevel1->width(), Image1->height());
    ComboBox2->clear();
    source->SetCapability(twain::ICAP_UNITS, twain::TWUN_INCHES);
    std::vector<std::string> resolutions;
    capvalues::FillCapabilityValues(*Twain1, SelectedSource, twain::ICAP_XRESOLUTION, resolutions);
    for (const std::string &item : resolutions)
        ComboBox2->addItem(QString::fromLocal8Bit(item.c_str()));
    ComboBox2->setCurrentIndex(resolutions.empty() ? -1 : 0);
    source->SetLoaded(false);
}

void TScanF::StartLocalScan(const std::string &area, const std::string &mode,
                            long double resolution)
{
    twain::TTwainSource *const source = Twain1->Source(SelectedSource);
    if (source == nullptr || !client::local::StartSourceScan(*source, area, mode, resolution,
                                                             twain::LocaleDecimalSeparator())) {
        thvege();
        platform::ShowMessage(LangText("m021"), this);
    }
}

void TScanF::Twain1SourceSetupFileXfer(twain::TTwainManager * /*Sender*/, int /*Index*/)
{
    twain::TTwainSource *const source = Twain1->Source(SelectedSource);
    const client::local::FileFormat chosen = client::local::ChooseFileFormat(
        source != nullptr ? source->GetCapability(twain::ICAP_IMAGEFILEFORMAT) : std::nullopt);
    ImageFormat = chosen.format;
    const std::optional<std::string> folder = rutinok::TempFolder();
    // Without a private folder the transfer is written nowhere.
    ImagePath = folder ? *folder + "/temp" + chosen.extension : std::string();
    if (source != nullptr && !ImagePath.empty())
        source->SetupFileTransfer(ImagePath, ImageFormat);
}

void TScanF::Twain1SourceFileTransfer(twain::TTwainManager * /*Sender*/, int /*Index*/,
                                      const std::string & /*Filename*/, std::uint16_t /*Format*/,
                                      bool & /*Cancel*/)
{
    if (ImagePath.empty()) {
        thvege();
        platform::ShowMessage(LangText("m021"), this);
        return;
    }
    if (ImageFormat == twain::TWFF_BMP) {
        const std::string jpeg = client::local::WithJpegExtension(ImagePath);
        if (!client::local::ConvertBmpToJpeg(ImagePath, jpeg)) {
            thvege();
            platform::ShowMessage(LangText("m021"), this);
            return;
        }
        ImagePath = jpeg;
    }
    if (!IsPreview) {
        const client::MovedPicture moved =
            MoveScanQueuePicture(ImagePath, StatusBar1->PanelText(1).toLocal8Bit().toStdString());
        // A failed move lists nothing; the picture stays in the temporary folder.
        if (moved.moved) {
            ListSavedPicture(moved.file);
        } else {
            platform::ShowMessage(MoveFailedText(moved), this);
            if (!moved.keptAside) {
                // The next transfer would replace it, and closing would delete it.
                ImagePath.clear();
                thvege();
                return;
            }
        }
        Timer3->start();
        return;
    }
    if (!client::local::ShowJpegFile(*Image1, ImagePath))
        platform::ShowMessage(LangText("m021"), this);
    thvege();
    Timer1->start();
}

void TScanF::Twain1TwainAcquire(twain::TTwainManager * /*Sender*/, int /*Index*/,
                                const QImage &Image, bool &Cancel)
{
    if (!Cancel) {
        if (!IsPreview) {
            if (const client::SaveStatus saved = SaveBitmapAsJpeg(Image); !saved)
                platform::ShowMessage(KeepUnsavedScan(saved, Image), this);
            Timer3->start();
        } else {
            Image1->SetPicture(Image.copy());
            thvege();
            Timer1->start();
        }
    }
    // One native acquisition gives one picture.
    Cancel = true;
}

void TScanF::Twain1AcquireError(twain::TTwainManager * /*Sender*/, int /*Index*/,
                                std::uint16_t /*ErrorCode*/, std::uint16_t /*Additional*/)
{
    thvege();
    platform::ShowMessage(LangText("m021"), this);
}

void TScanF::Twain1AcquireCancel(twain::TTwainManager * /*Sender*/, int /*Index*/)
{
    thvege();
}

void TScanF::ConnectLocalScan()
{
    Twain1->OnSourceSetupFileXfer = [this](twain::TTwainManager *sender, int index) {
        Twain1SourceSetupFileXfer(sender, index);
    };
    Twain1->OnSourceFileTransfer = [this](twain::TTwainManager *sender, int index,
                                          const std::string &file, std::uint16_t format,
                                          bool &cancel) {
        Twain1SourceFileTransfer(sender, index, file, format, cancel);
    };
    Twain1->OnTwainAcquire = [this](twain::TTwainManager *sender, int index, const QImage &image,
                                    bool &cancel) {
        Twain1TwainAcquire(sender, index, image, cancel);
    };
    Twain1->OnAcquireError = [this](twain::TTwainManager *sender, int index,
                                    std::uint16_t errorCode, std::uint16_t additional) {
        Twain1AcquireError(sender, index, errorCode, additional);
    };
    Twain1->OnAcquireCancel = [this](twain::TTwainManager *sender, int index) {
        Twain1AcquireCancel(sender, index);
    };
}
