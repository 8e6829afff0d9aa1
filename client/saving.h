// Saving pictures: the destination check, the unique naming rule, the quick
// save of the marked areas of the preview and the saving of a scanned bitmap.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class TJPEGImage;
} // namespace platform

namespace client {

// The outcome of a save: success, or the message that says what went wrong.
class [[nodiscard]] SaveStatus
{
public:
    static SaveStatus Ok() { return SaveStatus(std::string()); }
    static SaveStatus Failed(std::string why) { return SaveStatus(std::move(why)); }

    explicit operator bool() const { return error_.empty(); }
    const std::string &Error() const { return error_; }

private:
    explicit SaveStatus(std::string error) : error_(std::move(error)) {}
    std::string error_;
};

// The preview control's picture: JPEG data as it arrived, or a bitmap.
class TPicture
{
public:
    TPicture() = default;
    static TPicture Jpeg(QByteArray data);
    static TPicture Bitmap(QImage image);

    bool Empty() const { return jpeg_.isEmpty() && bitmap_.isNull(); }
    bool IsJpeg() const { return !jpeg_.isEmpty(); }
    const QByteArray &JpegData() const { return jpeg_; }
    const QImage &BitmapImage() const { return bitmap_; }

private:
    QByteArray jpeg_;
    QImage bitmap_;
};

enum class DestinationCheck
{
    Ok,
    Empty,         // no destination chosen
    MissingFolder, // its folder is no directory
};

// Only the folder is tested; a name without one is taken relative to the
// current folder and passes.
DestinationCheck CheckDestinationOf(const std::string &destination);

// The destination while no entry of its name exists, else the lowest free
// "<folder>/<stem>_<n>.jpg", the stem being the file name up to its first dot.
std::string UniqueFileName(const std::string &destination);

// UniqueFileName over one run of saves (one quick save, one scan queue). A run
// only adds pictures, so a number found taken stays taken and is not tested
// again: each name after the first costs a test or two, not one per picture
// saved before it. The name handed out last is tested again, since its save
// may have failed. Another destination starts the search afresh.
class UniqueNameSearch
{
public:
    using Exists = std::function<bool(const std::string &name)>;
    UniqueNameSearch(); // tests the file system
    explicit UniqueNameSearch(Exists exists);

    std::string Next(const std::string &destination);

private:
    Exists exists_;
    std::string destination_;
    unsigned long long first_ = 0; // lower numbers are taken; 0 is the destination itself
};

// The rectangle of the source picture under a marker (in pixels of a control
// over which the picture is stretched).
QRect CropRect(const QRect &marker, QSize picture, QSize control);

using ListPicture = std::function<void(const std::string &fileName)>;

// One quick save: what the window holds when its button is clicked.
struct QuickSaveJob
{
    TPicture picture;
    QSize control;              // the preview control's size
    std::vector<QRect> markers; // in the control's pixels, in order
    bool grey = false;
    std::uint16_t density = 0; // dots per inch written into every file
    std::string destination;
};

// Cuts each marked area out of the preview and writes it as a JPEG under a
// unique destination name, listing each file once written. JPEG data is
// decoded once through a temporary copy that never outlives the call. Stops
// at the first failure; the files written before it stay listed.
SaveStatus SavePreviewCrops(platform::TJPEGImage &work, const QuickSaveJob &job,
                            const ListPicture &list);

// Where a picture from the temporary folder ended up.
struct MovedPicture
{
    bool moved = false;
    bool keptAside = false; // not moved, but under a name no later transfer uses
    std::string target;     // the destination name it was meant for
    std::string file;       // where the picture is now
    std::string reason;     // the system's reason when it was not moved
};

// Moves a picture to the unique name of its destination (from `names` when
// given), where it gets the mode of any other saved picture. When that fails
// the picture is renamed within its folder to a unique name of its own, so the
// next transfer does not replace it.
MovedPicture MoveToDestination(const std::string &picture, const std::string &destination,
                               UniqueNameSearch *names = nullptr);

// Writes one picture as a JPEG under a unique destination name and lists it;
// the name comes from `names` when given.
SaveStatus SavePictureAsJpeg(platform::TJPEGImage &work, const QImage &picture, bool grey,
                             std::uint16_t density, const std::string &destination,
                             const ListPicture &list, UniqueNameSearch *names = nullptr);

} // namespace client

// The main window's routines over the current destination, WorkJpeg and the
// saved-pictures list.

// Shows "m024" or "m035" when saving may not go on.
bool CheckDestination();
// Failures are shown with their own message.
void QuickSaveFromPreview();
// Failures go back to the caller.
client::SaveStatus SaveBitmapAsJpeg(const QImage &picture);
// What a failed move shows: the error text of the current language, the
// system's reason, where the picture is and where it was meant to go.
QString MoveFailedText(const client::MovedPicture &moved);
// The error text of the current language followed by what went wrong, if known.
QString ErrorText(const std::string &what);
// Keeps a picture that SaveBitmapAsJpeg could not save in the temporary
// folder, as it would have been saved, and gives the message to show: what
// went wrong and where the picture is.
QString KeepUnsavedScan(const client::SaveStatus &saved, const QImage &picture);
// A new scan queue starts its names afresh; its pictures are moved in with
// MoveScanQueuePicture, under the lowest names still free.
void StartScanQueueNames();
client::MovedPicture MoveScanQueuePicture(const std::string &picture,
                                          const std::string &destination);
