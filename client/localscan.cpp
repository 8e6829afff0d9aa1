/*
 * Runs a scan on a TWAIN source of this PC and takes the result into the preview or the list of
 * saved pictures. SetupLocalSource reads the selected source's size and resolutions into the
 * window; StartLocalScan sets the source up and enables it, and the rest happens in the Twain1
 * handlers. A file transfer passes through Twain1SourceSetupFileXfer, which fixes ImagePath and
 * ImageFormat, and then Twain1SourceFileTransfer, which reads both; a native transfer arrives as
 * an image in Twain1TwainAcquire. In either case IsPreview decides where the picture goes.
 */
#include "client/localscan.h"

#include "client/canvas.h"
#include "client/fit.h"
#include "client/remote.h"
#include "client/savedlist.h"
#include "client/saving.h"
#include "client/scan.h"
#include "platform/fileops.h"
#include "platform/folders.h"
#include "platform/locale.h"
#include "platform/messagebox.h"
#include "shared/capvalues.h"
#include "shared/jfif.h"
#include "shared/protocol.h"
#include "shared/rutinok.h"

#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QTimer>
#include <array>

using namespace client;

namespace client::local {

bool StartSourceScan(twain::TTwainSource &source, const std::string &area, const std::string &mode,
                     long double resolution, char decimalSeparator)
{
    // Reopening and settings come before the area is parsed, so a false for a bad area leaves the
    // source already reopened and set.
    scansetup::ReopenForTransfer(source);
    // The client sends only "ff" and "sz": compared as it is.
    if (!scansetup::SetScanSettings(source, mode == wire::GreyMode, resolution))
        return false;
    std::array<double, 4> f{};
    for (std::uint16_t i = 0; i < 4; ++i) {
        // Fields count from 1, hence i + 1. With a comma as separator, "0,5|1|4|6" fills f with
        // 0.5, 1, 4 and 6, that is left, top, right and bottom.
        const std::optional<long double> value =
            client::remote::ParseDecimal(rutinok::GetField(area, '|', i + 1), decimalSeparator);
        if (!value)
            return false;
        f[i] = static_cast<double>(*value);
    }
    return scansetup::SetFrameAndEnable(source, {f[0], f[1], f[2], f[3]});
}

bool ConvertBmpToJpeg(const std::string &bmpPath, const std::string &jpegPath)
{
    return jfif::ConvertBmpToJpeg(bmpPath, jpegPath, std::nullopt, 90);
}

bool ShowJpegFile(client::PreviewCanvas &preview, const std::string &path)
{
    QFile in(QString::fromLocal8Bit(path.c_str()));
    // A file that cannot be opened gives empty bytes, which decode to a null image, so the one
    // check below covers missing files and files that are no JPEG.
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
    // Paired with SetLoaded(false) at the end; a return added in between would leave the source
    // loaded.
    source->SetLoaded(true);
    // Read before the units are set, as the server does.
    source->GetPhysicalHeight(PhysicalHeight);
    source->GetPhysicalWidth(PhysicalWidth);
    FitToAspect(*Bevel1, 300, 400, PhysicalWidth, PhysicalHeight);
    // Height first, then width: after both steps Image1 has the size FitToAspect gave Bevel1
    // within 300 by 400.
    Image1->resize(Image1->width(), Bevel1->height());
    Image1->resize(Bevel1->width(), Image1->height());
    ComboBox2->clear();
    // TWAIN states resolutions per current unit, so inches must be set before the list is read for
    // it to hold dots per inch.
    source->SetCapability(twain::ICAP_UNITS, twain::TWUN_INCHES);
    std::vector<std::string> resolutions;
    capvalues::FillCapabilityValues(*Twain1, SelectedSource, twain::ICAP_XRESOLUTION, resolutions);
    for (const std::string &item : resolutions)
        ComboBox2->addItem(QString::fromLocal8Bit(item.c_str()));
    // Picks the first resolution, or -1 for no choice when the source reported none.
    ComboBox2->setCurrentIndex(resolutions.empty() ? -1 : 0);
    source->SetLoaded(false);
}

void TScanF::StartLocalScan(const std::string &area, const std::string &mode,
                            long double resolution)
{
    twain::TTwainSource *const source = Twain1->Source(SelectedSource);
    if (source == nullptr || !client::local::StartSourceScan(*source, area, mode, resolution,
                                                             platform::LocaleDecimalSeparator())) {
        thvege();
        platform::ShowMessage(LangText("m021"), this);
    }
}

void TScanF::Twain1SourceSetupFileXfer(twain::TTwainManager * /*Sender*/, int /*Index*/)
{
    twain::TTwainSource *const source = Twain1->Source(SelectedSource);
    // Without a source there is no capability to ask for, and the choice is made from an empty
    // value.
    const client::local::FileFormat chosen = client::local::ChooseFileFormat(
        source != nullptr ? source->GetCapability(twain::ICAP_IMAGEFILEFORMAT) : std::nullopt);
    // Kept for Twain1SourceFileTransfer, which must know whether the file that arrives is a BMP.
    ImageFormat = chosen.format;
    const std::optional<std::string> folder = platform::TempFolder();
    // Without a private folder the transfer is written nowhere.
    ImagePath = folder ? *folder + "/temp" + chosen.extension : std::string();
    if (source != nullptr && !ImagePath.empty())
        source->SetupFileTransfer(ImagePath, ImageFormat);
}

void TScanF::Twain1SourceFileTransfer(twain::TTwainManager * /*Sender*/, int /*Index*/,
                                      const std::string & /*Filename*/, std::uint16_t /*Format*/,
                                      bool & /*Cancel*/)
{
    // Empty when Twain1SourceSetupFileXfer found no temporary folder and so set up no file; the
    // scan ends here with the error message.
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
        // From here on ImagePath names a JPEG whatever the source delivered, as both the move and
        // the preview expect.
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
            // A picture that was kept aside no longer stands in the way, so control goes on to
            // Timer3 as after a successful move; otherwise the scan stops here.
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
    // A file that cannot be shown leaves the old preview in place, yet the preview scan is still
    // finished the same way.
    if (!client::local::ShowJpegFile(*Image1, ImagePath))
        platform::ShowMessage(LangText("m021"), this);
    thvege();
    Timer1->start();
}

// If Cancel is already set on entry, the image is neither saved nor shown.
void TScanF::Twain1TwainAcquire(twain::TTwainManager * /*Sender*/, int /*Index*/,
                                const QImage &Image, bool &Cancel)
{
    if (!Cancel) {
        if (!IsPreview) {
            // A failed save is reported with the text from KeepUnsavedScan, and Timer3 starts all
            // the same.
            if (const client::SaveStatus saved = SaveBitmapAsJpeg(Image); !saved)
                platform::ShowMessage(KeepUnsavedScan(saved, Image), this);
            Timer3->start();
        } else {
            // A QImage can refer to pixel memory it does not own; copy() gives the preview pixels
            // of its own that outlast this call.
            Image1->SetPicture(Image.copy());
            thvege();
            Timer1->start();
        }
    }
    // One native acquisition gives one picture.
    Cancel = true;
}

// Both codes are ignored: each acquisition error ends the scan with the same general message.
void TScanF::Twain1AcquireError(twain::TTwainManager * /*Sender*/, int /*Index*/,
                                std::uint16_t /*ErrorCode*/, std::uint16_t /*Additional*/)
{
    thvege();
    platform::ShowMessage(LangText("m021"), this);
}

// A cancelled scan ends like a failed one but shows no message.
void TScanF::Twain1AcquireCancel(twain::TTwainManager * /*Sender*/, int /*Index*/)
{
    thvege();
}

void TScanF::ConnectLocalScan()
{
    scansetup::ConnectTransferEvents(*Twain1, *this);
}
