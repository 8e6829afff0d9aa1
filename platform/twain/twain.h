// A TWAIN-like scanner layer over SANE: a manager component, its sources (one
// per SANE device) and capabilities in TWAIN's terms, items handed out as texts.
#pragma once

#include <QImage>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace twain {

// Capability identifiers, containers and values, numbered as TWAIN numbers them.
constexpr std::uint16_t ICAP_PIXELTYPE = 0x0101;
constexpr std::uint16_t ICAP_UNITS = 0x0102;
constexpr std::uint16_t ICAP_XFERMECH = 0x0103;
constexpr std::uint16_t CAP_INDICATORS = 0x100B;
constexpr std::uint16_t ICAP_IMAGEFILEFORMAT = 0x110C;
constexpr std::uint16_t ICAP_PHYSICALWIDTH = 0x1111;
constexpr std::uint16_t ICAP_PHYSICALHEIGHT = 0x1112;
constexpr std::uint16_t ICAP_XRESOLUTION = 0x1118;
constexpr std::uint16_t ICAP_YRESOLUTION = 0x1119;
constexpr std::uint16_t ICAP_BITDEPTH = 0x112B;

constexpr std::uint16_t TWON_ARRAY = 3;
constexpr std::uint16_t TWON_ENUMERATION = 4;
constexpr std::uint16_t TWON_ONEVALUE = 5;
constexpr std::uint16_t TWON_RANGE = 6;

constexpr std::uint16_t TWUN_INCHES = 0;
constexpr std::uint16_t TWUN_CENTIMETERS = 1;
constexpr std::uint16_t TWUN_PIXELS = 5;
constexpr std::uint16_t TWPT_BW = 0;
constexpr std::uint16_t TWPT_GRAY = 1;
constexpr std::uint16_t TWPT_RGB = 2;
constexpr std::uint16_t TWSX_NATIVE = 0;
constexpr std::uint16_t TWSX_FILE = 1;
constexpr std::uint16_t TWFF_BMP = 2;
constexpr std::uint16_t TWFF_JFIF = 4;

// Return codes of a request.
constexpr std::uint16_t TWRC_SUCCESS = 0;
constexpr std::uint16_t TWRC_FAILURE = 1;
constexpr std::uint16_t TWRC_CHECKSTATUS = 2;
constexpr std::uint16_t TWRC_CANCEL = 3;

// Condition codes that an acquire error carries, numbered as TWAIN numbers them.
constexpr std::uint16_t TWCC_SUCCESS = 0;
constexpr std::uint16_t TWCC_BUMMER = 1; // failure of no known cause
constexpr std::uint16_t TWCC_LOWMEMORY = 2;
constexpr std::uint16_t TWCC_OPERATIONERROR = 5; // the device failed to do what it was asked
constexpr std::uint16_t TWCC_BADVALUE = 10;
constexpr std::uint16_t TWCC_SEQERROR = 11;
constexpr std::uint16_t TWCC_DENIED = 16;
constexpr std::uint16_t TWCC_PAPERJAM = 20;
constexpr std::uint16_t TWCC_FILEWRITEERROR = 22;
constexpr std::uint16_t TWCC_CHECKDEVICEONLINE = 23;
constexpr std::uint16_t TWCC_INTERLOCK = 24; // a cover or door is open
constexpr std::uint16_t TWCC_NOMEDIA = 29;   // the feeder is empty

struct TW_FIX32
{
    std::int16_t Whole = 0;
    std::uint16_t Frac = 0;
};

// value * 65536 + 0.5, rounded half to even; upper 16 bits whole, lower fraction.
TW_FIX32 FloatToFix32(long double value);
long double Fix32ToFloat(TW_FIX32 value);
// Whole part, the decimal separator, the raw 16-bit fraction: 150.5 is "150" sep "32768".
std::string Fix32ToText(TW_FIX32 value, char decimalSeparator);

// What a capability read (MSG_GET) hands back, every item as a text.
struct CapabilityValues
{
    std::uint16_t Container = 0;
    std::vector<std::string> Items;                 // array, enumeration, or the one value
    std::string Min, Max, Step, Default, Current;   // range
    std::size_t CurrentIndex = 0, DefaultIndex = 0; // enumeration
};

class TTwainIdentity
{
public:
    std::uint16_t MajorVersion = 1;
    std::uint16_t MinorVersion = 0;
    std::uint16_t CountryCode = 1;
    std::string VersionInfo;
    std::string Manufacturer;
    std::string ProductFamily;
    std::string ProductName;
};

class TTwainSource
{
public:
    virtual ~TTwainSource() = default;

    virtual const TTwainIdentity &Identity() const = 0;
    const std::string &ProductName() const { return Identity().ProductName; }
    const std::string &ProductFamily() const { return Identity().ProductFamily; }

    // The open switch: opening an open source does nothing; closing always
    // leaves it closed.
    virtual bool Loaded() const = 0;
    virtual void SetLoaded(bool open) = 0;

    // MSG_GET: no value when the source is closed or the capability unknown.
    virtual std::optional<CapabilityValues> GetCapability(std::uint16_t capability) const = 0;

    // MSG_SET with a one-value container; the return code of the request.
    virtual std::uint16_t SetCapability(std::uint16_t capability, long double value) = 0;

    // ICAP_PHYSICALWIDTH/HEIGHT as numbers in the source's current units; on
    // failure the variable keeps its value.
    virtual bool GetPhysicalWidth(long double &width) const = 0;
    virtual bool GetPhysicalHeight(long double &height) const = 0;

    // The transfer mode last asked for through ICAP_XFERMECH, kept even when
    // the request failed (a source that refused it scans natively).
    virtual std::uint16_t TransferMode() const = 0;

    // The area to scan, in the current units, from the bed's top-left corner.
    // Values beyond the bed are brought onto it (TWRC_CHECKSTATUS).
    virtual std::uint16_t SetImageLayoutFrame(double left, double top, double right,
                                              double bottom) = 0;

    // The file a file transfer writes, and its format (TWFF_BMP or TWFF_JFIF,
    // as offered). Usually called from OnSourceSetupFileXfer.
    virtual std::uint16_t SetupFileTransfer(const std::string &fileName, std::uint16_t format) = 0;

    // Starts one scan in the background and returns at once; the image, an
    // error or a cancel arrives through the manager's events on its thread,
    // which is also the one thread to call the source from.
    // The source has no user interface of its own, so both flags are
    // accepted and ignored. False when the source is closed, already
    // scanning, or the scan cannot be started.
    virtual bool EnableSource(bool showUI, bool modal) = 0;
    // Scanning or about to hand over its image.
    virtual bool Enabled() const = 0;

    // For tests and diagnostics: offer less than the layer can do, so that
    // each of the callers' paths can be driven. The current choice falls
    // back to the first offered when it is no longer among them.
    virtual void SetOfferedTransferMechanisms(std::vector<std::uint16_t> mechanisms) = 0;
    virtual void SetOfferedFileFormats(std::vector<std::uint16_t> formats) = 0;
};

// The manager component ("Twain1"): the library, the source manager and its list.
class TTwainManager : public QObject
{
    Q_OBJECT
public:
    explicit TTwainManager(QObject *parent = nullptr);
    ~TTwainManager() override;

    // The application identity announced to the source manager.
    TTwainIdentity Info;

    bool LoadLibrary(); // sane_init; true when loaded, loading again is harmless
    bool LibraryLoaded() const;
    void UnloadLibrary();

    bool LoadSourceManager(); // lists the devices afresh
    bool SourceManagerLoaded() const;
    void UnloadSourceManager(bool forced); // drops the source objects

    int SourceCount();
    TTwainSource *Source(int index); // nullptr outside 0..SourceCount()-1

    // The modal source selection dialog: the chosen index, -1 on cancel or failure.
    int SelectSource(QWidget *parent = nullptr);

    // Events, raised on the thread this manager lives on while an enabled
    // source hands over its image. Sender is this manager, Index the source's.
    // A handler that sets Cancel ends the acquisition; one image comes per
    // enable, so it has nothing more to discard.
    std::function<void(TTwainManager *Sender, int Index)> OnSourceSetupFileXfer;
    std::function<void(TTwainManager *Sender, int Index, const std::string &Filename,
                       std::uint16_t Format, bool &Cancel)>
        OnSourceFileTransfer;
    // The picture lives only until the handler returns (copy it to keep it).
    std::function<void(TTwainManager *Sender, int Index, const QImage &Image, bool &Cancel)>
        OnTwainAcquire;
    // ErrorCode is a TWRC_* return, Additional a TWCC_* condition code.
    std::function<void(TTwainManager *Sender, int Index, std::uint16_t ErrorCode,
                       std::uint16_t Additional)>
        OnAcquireError;
    std::function<void(TTwainManager *Sender, int Index)> OnAcquireCancel;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace twain
