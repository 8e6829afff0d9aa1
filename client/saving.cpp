/*
 * Turns pictures into JPEG files under names not yet taken. The preview's marked areas go through
 * SavePreviewCrops and a scanned bitmap through SavePictureAsJpeg; both set quality and grey on a
 * shared work object and end in WriteJpeg, which encodes, picks the name, writes and lists.
 * Pictures that are already files are moved by MoveToDestination instead. UniqueNameSearch
 * supplies the names, and one instance serves a whole scan queue, so StartScanQueueNames belongs
 * at the start of each queue. The window routines at the end gather the settings, call these
 * functions and word the failures.
 */
#include "client/saving.h"

#include "client/destlist.h"
#include "client/fit.h"
#include "client/savedlist.h"
#include "client/scan.h"
#include "platform/fileops.h"
#include "platform/folders.h"
#include "platform/jpeg/jpeg.h"
#include "platform/messagebox.h"
#include "shared/jfif.h"
#include "shared/rutinok.h"

#include <QFile>
#include <QToolButton>
#include <algorithm>
#include <exception>
#include <optional>

using namespace client;

namespace client {

namespace {

constexpr int SavedQuality = 80;

// Deletes the temporary preview copy on every way out.
class RemoveOnExit
{
public:
    // Create it once the file is written; copying is disabled so that one object alone answers for
    // the removal.
    explicit RemoveOnExit(const std::string &path)
        : path_(QFile::decodeName(QByteArray::fromStdString(path)))
    {
    }
    ~RemoveOnExit() { QFile::remove(path_); }
    RemoveOnExit(const RemoveOnExit &) = delete;
    RemoveOnExit &operator=(const RemoveOnExit &) = delete;

private:
    const QString path_;
};

// The preview's JPEG data decoded at full size into 24-bit colour, through the
// temporary copy and the work object.
SaveStatus DecodeThroughTempCopy(platform::TJPEGImage &work, const QByteArray &data, QImage &source)
{
    const std::optional<std::string> temp = platform::TempFolder();
    if (!temp)
        return SaveStatus::Failed("no temporary folder for the preview copy");
    const std::string path = *temp + "/pv.jpg";
    try {
        {
            // The inner block ends before ToImage runs, so the copy is deleted as soon as the work
            // object has loaded it, and also when loading throws.
            platform::SaveBytesToFile(data, path, platform::FileAccess::OwnerOnly);
            const RemoveOnExit removeCopy(path);
            work.LoadFromFile(path);
        }
        // The work object may hold grey or 8-bit settings of an earlier save.
        source = work.ToImage().convertToFormat(QImage::Format_RGB888);
    } catch (const std::exception &error) {
        return SaveStatus::Failed(error.what());
    }
    return SaveStatus::Ok();
}

// "/pics/scan.jpg" gives "scan.jpg"; a path without a slash comes back whole, and one ending in a
// slash gives an empty string.
std::string LastPart(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Encodes once, writes the density into the encoded data, writes the file
// whole or not at all, then lists it.
SaveStatus WriteJpeg(platform::TJPEGImage &work, const QImage &picture, std::uint16_t density,
                     const std::string &destination, const ListPicture &list,
                     UniqueNameSearch &names)
{
    // Declared outside the try block because the listing below needs it; the list callback runs
    // only after the file is written, and what it throws is not caught here.
    std::string name;
    try {
        work.Assign(picture);
        jfif::SetJfifDensity(work, density, density);
        name = names.Next(destination);
        // An empty destination comes back from Next as it is when no entry matches it, so it is
        // stopped here.
        if (name.empty())
            return SaveStatus::Failed("cannot write the picture: no file name");
        // Such a name is a pattern to the entry test; a file of it would hide others.
        if (platform::HasWildcards(LastPart(name)))
            return SaveStatus::Failed("cannot write " + name + ": a file name may not hold * or ?");
        work.SaveToFile(name);
    } catch (const std::exception &error) {
        return SaveStatus::Failed(error.what());
    }
    if (list)
        list(name);
    return SaveStatus::Ok();
}

// A bare cast would cut 99.9 down to 99; rounding first gives 100.
int ToPixels(double value)
{
    return static_cast<int>(RoundHalfEven(static_cast<long double>(value)));
}

} // namespace

// Empty data makes a picture that counts as Empty() and not as JPEG.
TPicture TPicture::Jpeg(QByteArray data)
{
    TPicture picture;
    picture.jpeg_ = std::move(data);
    return picture;
}

TPicture TPicture::Bitmap(QImage image)
{
    TPicture picture;
    picture.bitmap_ = std::move(image);
    return picture;
}

DestinationCheck CheckDestinationOf(const std::string &destination)
{
    if (destination.empty())
        return DestinationCheck::Empty;
    return DestinationFolderMissing(destination) ? DestinationCheck::MissingFolder
                                                 : DestinationCheck::Ok;
}

UniqueNameSearch::UniqueNameSearch() : exists_(platform::EntryExists) {}

UniqueNameSearch::UniqueNameSearch(Exists exists) : exists_(std::move(exists)) {}

std::string UniqueNameSearch::Next(const std::string &destination)
{
    if (destination != destination_) {
        destination_ = destination;
        first_ = 0;
    }
    const auto slash = destination.rfind('/');
    const std::string path =
        slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
    // Only the last part is split, so dots in folder names do no harm: "/my.pics/scan.old.jpg"
    // gives the stem "scan" and then "/my.pics/scan_1.jpg". Candidate 0 keeps the extension it
    // came with; the numbered ones end in .jpg.
    const std::string stem = rutinok::GetField(LastPart(destination), '.', 1);
    const auto candidate = [&](unsigned long long n) {
        return n == 0 ? destination : path + stem + "_" + std::to_string(n) + ".jpg";
    };
    unsigned long long n = first_;
    // There is no upper limit, so the test must answer false for some number.
    while (exists_(candidate(n)))
        ++n;
    first_ = n;
    return candidate(n);
}

std::string UniqueFileName(const std::string &destination)
{
    return UniqueNameSearch().Next(destination);
}

// Both sides of control must be above zero, as they are divisors. For a picture 1000 wide in a
// control 500 wide, the scale is 2, and a marker from left 10 to right 110 becomes left 20, width
// 200. The width is right() minus left(), so a marker's right and bottom edges count as lying
// outside it.
QRect CropRect(const QRect &marker, QSize picture, QSize control)
{
    const double sx = static_cast<double>(picture.width()) / control.width();
    const double sy = static_cast<double>(picture.height()) / control.height();
    return QRect(ToPixels(marker.left() * sx), ToPixels(marker.top() * sy),
                 ToPixels((marker.right() - marker.left()) * sx),
                 ToPixels((marker.bottom() - marker.top()) * sy));
}

SaveStatus SavePreviewCrops(platform::TJPEGImage &work, const QuickSaveJob &job,
                            const ListPicture &list)
{
    // Nothing to save counts as success, so the user sees no message.
    if (job.picture.Empty())
        return SaveStatus::Ok();
    QImage source;
    if (job.picture.IsJpeg()) {
        if (SaveStatus decoded = DecodeThroughTempCopy(work, job.picture.JpegData(), source);
            !decoded)
            return decoded;
    } else {
        source = job.picture.BitmapImage();
    }
    if (source.width() <= 0 || source.height() <= 0)
        return SaveStatus::Ok();

    work.SetQuality(SavedQuality);
    work.SetGrayscale(job.grey);
    // Also keeps CropRect from dividing by zero.
    if (job.control.isEmpty())
        return SaveStatus::Ok(); // no control, no marked areas on it

    // One search for the whole run: three markers and a free scan.jpg give scan.jpg, scan_1.jpg
    // and scan_2.jpg.
    UniqueNameSearch names;
    for (const QRect &marker : job.markers) {
        const QRect area = CropRect(marker, source.size(), job.control);
        // A thin marker can round to nothing: 2 control pixels at a scale of 0.2 are 0.4, which
        // becomes 0. The test must precede the copy, because QImage::copy takes a rectangle of
        // zero width and height to mean the whole image.
        if (area.width() <= 0 || area.height() <= 0)
            return SaveStatus::Failed("a marked area covers no pixel of the preview picture");
        // Parts outside the source come out black, as a copy into a new bitmap does.
        const QImage crop = source.copy(area);
        if (SaveStatus written = WriteJpeg(work, crop, job.density, job.destination, list, names);
            !written)
            return written;
    }
    return SaveStatus::Ok();
}

MovedPicture MoveToDestination(const std::string &picture, const std::string &destination,
                               UniqueNameSearch *names)
{
    MovedPicture result;
    result.target = names ? names->Next(destination) : UniqueFileName(destination);
    // Holds the starting place until a move succeeds, so file names the picture's location on each
    // way out.
    result.file = picture;
    const platform::FileStatus moved = platform::MoveFile(picture, result.target);
    if (moved) {
        result.moved = true;
        result.file = result.target;
        // Only stricter than usual if this fails: the picture is saved all the same.
        (void)platform::SetUsualMode(result.target);
        return result;
    }
    result.reason = moved.Reason().empty() ? moved.Error() : moved.Reason();
    // The picture still occupies its own name, so temp.jpg is set aside as temp_1.jpg. If this
    // second move fails too, both flags stay false and file keeps the old path.
    const std::string aside = UniqueFileName(picture);
    if (platform::MoveFile(picture, aside)) {
        result.keptAside = true;
        result.file = aside;
    }
    return result;
}

SaveStatus SavePictureAsJpeg(platform::TJPEGImage &work, const QImage &picture, bool grey,
                             std::uint16_t density, const std::string &destination,
                             const ListPicture &list, UniqueNameSearch *names)
{
    // Set before WriteJpeg can fail, since KeepUnsavedScan encodes again with the settings left on
    // the work object.
    work.SetQuality(SavedQuality);
    work.SetGrayscale(grey);
    if (picture.isNull())
        return SaveStatus::Failed("the scanned picture holds no pixels");
    UniqueNameSearch fresh;
    return WriteJpeg(work, picture, density, destination, list, names ? *names : fresh);
}

} // namespace client

namespace {

// Needs the main window; both callers test ScanF first.
bool GreyOption()
{
    return ScanF->ToolButton11->isChecked();
}

// Belongs to the scan queue: made anew with each queue, like the queue text.
client::UniqueNameSearch &ScanQueueNames()
{
    // Shared by SaveBitmapAsJpeg and MoveScanQueuePicture, so pictures saved either way within a
    // queue continue one numbering.
    static client::UniqueNameSearch names;
    return names;
}

} // namespace

bool CheckDestination()
{
    const std::string destination = CurrentDestination();
    switch (client::CheckDestinationOf(destination)) {
    case client::DestinationCheck::Ok:
        return true;
    case client::DestinationCheck::Empty:
        platform::ShowMessage(LangText("m024"), ScanF);
        return false;
    case client::DestinationCheck::MissingFolder:
        platform::ShowMessage(LangText("m035") + QStringLiteral(" : ") +
                                  QString::fromLocal8Bit(client::DestinationFolder(destination)),
                              ScanF);
        return false;
    }
    // Reached only by a value outside the enumeration, which counts as a refusal.
    return false;
}

void QuickSaveFromPreview()
{
    if (ScanF == nullptr || WorkJpeg == nullptr)
        return;
    client::QuickSaveJob job;
    const client::PreviewCanvas &preview = *ScanF->Image1;
    // If neither branch applies, the job's picture stays empty and SavePreviewCrops writes
    // nothing.
    if (preview.IsJpeg())
        job.picture = client::TPicture::Jpeg(preview.JpegData());
    else if (preview.HasPicture())
        job.picture = client::TPicture::Bitmap(preview.Picture());
    job.control = ScanF->Image1->size();
    // Keeps the range below inside the marker table: a count of -1 becomes 0, one beyond the table
    // becomes its size.
    const int count = std::clamp(MarkerCount, 0, client::MarkerTableSize);
    job.markers.assign(Markers.begin(), Markers.begin() + count);
    job.grey = GreyOption();
    job.density = ScanResolution;
    job.destination = CurrentDestination();
    const client::SaveStatus saved = client::SavePreviewCrops(*WorkJpeg, job, ListSavedPicture);
    if (!saved)
        platform::ShowMessage(QString::fromLocal8Bit(saved.Error()), ScanF);
}

client::SaveStatus SaveBitmapAsJpeg(const QImage &picture)
{
    if (ScanF == nullptr || WorkJpeg == nullptr)
        return client::SaveStatus::Failed("the main window does not exist");
    return client::SavePictureAsJpeg(*WorkJpeg, picture, GreyOption(), ScanResolution,
                                     CurrentDestination(), ListSavedPicture, &ScanQueueNames());
}

void StartScanQueueNames()
{
    // Forgets the destination and the last number, so names freed since the previous queue are
    // found again.
    ScanQueueNames() = client::UniqueNameSearch();
}

client::MovedPicture MoveScanQueuePicture(const std::string &picture,
                                          const std::string &destination)
{
    return client::MoveToDestination(picture, destination, &ScanQueueNames());
}

QString ErrorText(const std::string &what)
{
    const QString text = LangText("m021");
    return what.empty() ? text : text + QStringLiteral(" : ") + QString::fromLocal8Bit(what);
}

QString KeepUnsavedScan(const client::SaveStatus &saved, const QImage &picture)
{
    QString text = ErrorText(saved.Error());
    const std::optional<std::string> folder = platform::TempFolder();
    // Without a work object, pixels or a temporary folder there is nothing to keep, and the
    // message names no file.
    if (WorkJpeg == nullptr || picture.isNull() || !folder)
        return text;
    // Written as the local transfer's file, then set aside from it at once.
    const std::string file = *folder + "/temp.jpg";
    try {
        WorkJpeg->Assign(picture);
        jfif::SetJfifDensity(*WorkJpeg, ScanResolution, ScanResolution);
        platform::SaveBytesToFile(WorkJpeg->SaveToBytes(), file, platform::FileAccess::OwnerOnly);
    } catch (const std::exception &) {
        // No path is added here, so a path in the message means the picture was written.
        return text;
    }
    // The file exists by now, so the name found is a different one, such as temp_1.jpg. Should the
    // move fail, the message gives the first path instead.
    const std::string aside = client::UniqueFileName(file);
    if (platform::MoveFile(file, aside))
        text += QStringLiteral("\n") + QString::fromLocal8Bit(aside);
    else
        text += QStringLiteral("\n") + QString::fromLocal8Bit(file);
    return text;
}

QString MoveFailedText(const client::MovedPicture &moved)
{
    return ErrorText(moved.reason) + QStringLiteral("\n") + QString::fromLocal8Bit(moved.file) +
           QStringLiteral(" -> ") + QString::fromLocal8Bit(moved.target);
}

// The check comes first, so an unusable destination costs no decoding; it has already shown its
// own message.
void TScanF::Button3Click()
{
    if (CheckDestination())
        QuickSaveFromPreview();
}
