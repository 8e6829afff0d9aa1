// Saving pictures: the entry test and move, unique names, the destination
// check, the crop arithmetic, the quick save and the bitmap save, alone and
// through the main window.
#include "client/destlist.h"
#include "client/fit.h"
#include "client/saving.h"
#include "platform/fileops.h"
#include "platform/jpeg/jpeg.h"
#include "tests/client/clientfixture.h"
#include "tests/client/test_saving_support.h"
#include "tests/testsupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace client;

using namespace clienttest;
using namespace savingtest;

namespace {

std::string Str(const QString &s)
{
    return s.toStdString();
}

void Touch(const QString &path)
{
    testsupport::WriteFile(Str(path), "x");
}

// --- The entry test and the move ---

TEST(Wildcards, StarAndQuestionMarkOnlyAreSpecial)
{
    // The rows settle the edges: * may stand for nothing, ? needs exactly one character, letters
    // are matched by case, and brackets stand for themselves. For a*b*c against axxbyyc the first
    // star takes xx and the second yy; without the final c nothing is left to match it.
    const struct
    {
        const char *pattern;
        const char *name;
        bool match;
    } cases[] = {
        {"*.jpg", "page.jpg", true},
        {"*.jpg", ".jpg", true},
        {"*.jpg", "page.jpeg", false},
        {"page?.jpg", "page1.jpg", true},
        {"page?.jpg", "page.jpg", false},
        {"page?.jpg", "page12.jpg", false},
        {"*_1.jpg", "a_1.jpg", true},
        {"*_1.jpg", "a_11.jpg", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*", "", true},
        {"[ab].jpg", "a.jpg", false},
        {"[ab].jpg", "[ab].jpg", true},
        {"PAGE.jpg", "page.jpg", false},
        {"**?", "x", true},
        {"page.jpg", "page.jpg", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match)
            << c.pattern << " against " << c.name;
}

TEST(EntryTest, FilesFoldersAndPatternsCount)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    Touch(d + "/page.jpg");
    QDir(d).mkdir(QStringLiteral("folder.jpg"));
    QDir(d).mkdir(QStringLiteral("empty"));
    // One matching name, be it a file or a folder, is enough for a pattern to exist. The empty
    // folder matches nothing under *, so its . and .. entries must not count.
    const struct
    {
        QString name;
        bool exists;
    } cases[] = {
        {d + "/page.jpg", true},     {d + "/folder.jpg", true},
        {d + "/missing.jpg", false}, {d + "/*.jpg", true},
        {d + "/p?ge.jpg", true},     {d + "/x*.jpg", false},
        {d + "/empty/*", false},     {d + "/nowhere/*.jpg", false},
        {d + "/*/page.jpg", false}, // a pattern only in the last part
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::EntryExists(Str(c.name)), c.exists) << Str(c.name);
    EXPECT_TRUE(platform::DirectoryExists(Str(d + "/folder.jpg")));
    EXPECT_FALSE(platform::DirectoryExists(Str(d + "/page.jpg")));
    EXPECT_FALSE(platform::DirectoryExists(""));
}

TEST(MoveFile, MovesWithinAFileSystemAndNeverReplaces)
{
    QTemporaryDir dir;
    const QString from = dir.filePath("from.jpg");
    const QString to = dir.filePath("to.jpg");
    testsupport::WriteFile(Str(from), "picture");
    EXPECT_TRUE(platform::MoveFile(Str(from), Str(to)));
    EXPECT_FALSE(QFile::exists(from));
    EXPECT_EQ(testsupport::ReadFile(Str(to)), "picture");

    // The target name now exists, and a plain rename would silently replace it. The move must
    // fail, name the target in its error and leave both files with their contents.
    testsupport::WriteFile(Str(from), "second");
    const platform::FileStatus taken = platform::MoveFile(Str(from), Str(to));
    EXPECT_FALSE(taken);
    EXPECT_NE(taken.Error().find("to.jpg"), std::string::npos) << taken.Error();
    EXPECT_EQ(testsupport::ReadFile(Str(to)), "picture") << "the taken name keeps its file";
    EXPECT_EQ(testsupport::ReadFile(Str(from)), "second") << "the file stays where it was";
}

TEST(MoveFile, CopiesAndDeletesWhereARenameCannotGo)
{
    QTemporaryDir dir;
    const QString from = dir.filePath("from.jpg");
    const QString to = dir.filePath("to.jpg");
    testsupport::WriteFile(Str(from), std::string(200000, 'p'));
    ::chmod(Str(from).c_str(), 0640);
    // MoveByCopy is called directly, because both names lie in one folder, where an ordinary move
    // need not copy at all.
    ASSERT_TRUE(platform::MoveByCopy(Str(from), Str(to)));
    EXPECT_FALSE(QFile::exists(from));
    EXPECT_EQ(testsupport::ReadFile(Str(to)), std::string(200000, 'p'));
    struct stat st
    {
    };
    // The copy is a new file, so the mode 0640 has to be carried over; without that the umask
    // would help decide it.
    ASSERT_EQ(::stat(Str(to).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("to.jpg")}) << "no copy left";

    testsupport::WriteFile(Str(from), "second");
    EXPECT_FALSE(platform::MoveByCopy(Str(from), Str(to)));
    EXPECT_EQ(testsupport::ReadFile(Str(to)), std::string(200000, 'p'));
    EXPECT_TRUE(QFile::exists(from));
    EXPECT_FALSE(platform::MoveByCopy(Str(dir.filePath("none")), Str(dir.filePath("n2"))));
}

TEST(MoveToDestination, SavesWithTheUsualModeOrKeepsThePictureAside)
{
    QTemporaryDir temp;
    QTemporaryDir out;
    const QString picture = temp.filePath("tempc.jpg");
    // The mask is fixed so that a newly saved file has a known mode: 0666 without 022 is 0644. It
    // belongs to the whole process and is put back at the end, so the checks between use EXPECT;
    // an ASSERT that failed would return early and leave the mask to later tests.
    const mode_t oldMask = ::umask(022);
    const auto mode = [](const QString &path) {
        struct stat st
        {
        };
        return ::stat(Str(path).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };

    // Moved: the private working file reads like any saved picture.
    testsupport::WriteFile(Str(picture), "first");
    ::chmod(Str(picture).c_str(), 0600);
    // The name asked for is taken, so the picture goes to page_1.jpg; target and file then both
    // give the name really used.
    Touch(out.filePath("page.jpg"));
    client::MovedPicture moved =
        client::MoveToDestination(Str(picture), Str(out.filePath("page.jpg")));
    EXPECT_TRUE(moved.moved);
    EXPECT_EQ(moved.file, Str(out.filePath("page_1.jpg")));
    EXPECT_EQ(moved.target, moved.file);
    EXPECT_EQ(testsupport::ReadFile(moved.file), "first");
    EXPECT_EQ(mode(out.filePath("page_1.jpg")), 0644u);

    // Not moved: set aside under the lowest free name beside it, never over one.
    testsupport::WriteFile(Str(temp.filePath("tempc_1.jpg")), "kept before");
    const std::string missing = Str(out.filePath("gone/page.jpg"));
    // tempc_1.jpg is taken, so the first failed move gives tempc_2.jpg and the second tempc_3.jpg.
    // Each picture holds its expected name as its content, which shows that the right file was set
    // aside and no earlier one written over.
    for (const char *expected : {"tempc_2.jpg", "tempc_3.jpg"}) {
        testsupport::WriteFile(Str(picture), expected);
        moved = client::MoveToDestination(Str(picture), missing);
        EXPECT_FALSE(moved.moved);
        EXPECT_TRUE(moved.keptAside);
        EXPECT_EQ(moved.target, missing);
        EXPECT_EQ(moved.file, Str(temp.filePath(expected)));
        EXPECT_EQ(moved.reason, std::strerror(ENOENT));
        EXPECT_EQ(testsupport::ReadFile(moved.file), expected);
        EXPECT_FALSE(QFile::exists(picture));
    }
    EXPECT_EQ(testsupport::ReadFile(Str(temp.filePath("tempc_1.jpg"))), "kept before");
    ::umask(oldMask);
}

TEST(MoveFile, CrossesFileSystems)
{
    // /dev/shm is a memory file system apart from the build folder on most machines.
    QTemporaryDir here;
    QTemporaryDir there(QStringLiteral("/dev/shm/orvane-move-XXXXXX"));
    struct stat a
    {
    };
    struct stat b
    {
    };
    // Differing st_dev values mean that the two folders lie on separate file systems. Where they
    // are equal, the move could be a plain rename and would prove nothing here, so the test is
    // skipped rather than failed.
    if (!there.isValid() || ::stat(Str(here.path()).c_str(), &a) != 0 ||
        ::stat(Str(there.path()).c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at hand";
    const QString from = here.filePath("scan.jpg");
    const QString to = there.filePath("scan.jpg");
    testsupport::WriteFile(Str(from), "scan");
    // A rename fails with EXDEV between file systems, so success here means that the contents were
    // copied and the source removed.
    ASSERT_TRUE(platform::MoveFile(Str(from), Str(to)));
    EXPECT_FALSE(QFile::exists(from));
    EXPECT_EQ(testsupport::ReadFile(Str(to)), "scan");
}

// --- Unique names and the destination check ---

TEST(UniqueFileName, TakesTheLowestFreeNumberAfresh)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    const std::string page = Str(d + "/page.jpg");
    EXPECT_EQ(client::UniqueFileName(page), page) << "a free destination is used unchanged";
    // With page, _1 and _3 taken, the first gap is _2, and after that _4. Removing _1 makes that
    // the answer again, since no counter is kept between calls.
    for (const char *name : {"page.jpg", "page_1.jpg", "page_3.jpg"})
        Touch(d + "/" + name);
    EXPECT_EQ(client::UniqueFileName(page), Str(d + "/page_2.jpg"));
    Touch(d + "/page_2.jpg");
    EXPECT_EQ(client::UniqueFileName(page), Str(d + "/page_4.jpg"));
    QFile::remove(d + "/page_1.jpg");
    EXPECT_EQ(client::UniqueFileName(page), Str(d + "/page_1.jpg"));
}

TEST(UniqueFileName, StemsFoldersAndPatterns)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    QDir(d).mkpath(QStringLiteral("folder/page.jpg"));
    QDir(d).mkpath(QStringLiteral("my.scans"));
    for (const char *name : {"archive.2024.jpg", "my.scans/page", "page", ".jpg", "a.jpg"})
        Touch(d + "/" + name);
    const struct
    {
        const char *destination;
        const char *expected;
    } cases[] = {
        {"/folder/page.jpg", "/folder/page_1.jpg"}, // a folder counts as taken
        {"/archive.2024.jpg", "/archive_1.jpg"},
        {"/my.scans/page", "/my.scans/page_1.jpg"},
        {"/page", "/page_1.jpg"},
        {"/.jpg", "/_1.jpg"},
        {"/page.png", "/page.png"},
        {"/*.jpg", "/*_1.jpg"}, // the pattern finds a.jpg
        {"/?.jpg", "/?_1.jpg"},
        {"/??.jpg", "/??.jpg"},
        {"/folder", "/folder_1.jpg"}, // the destination is itself a folder
    };
    for (const auto &c : cases)
        EXPECT_EQ(client::UniqueFileName(Str(d + c.destination)), Str(d + c.expected))
            << c.destination;
    Touch(d + "/page.png");
    EXPECT_EQ(client::UniqueFileName(Str(d + "/page.png")), Str(d + "/page_1.jpg"));
}

// A run of saves into a folder that already holds scattered names: each name
// is the one the stateless rule gives at that moment, and the names found
// taken earlier in the run are not tested again.
TEST(UniqueNameSearch, GivesTheStatelessNamesWithoutTestingTakenOnesAgain)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    for (const char *name : {"page.jpg", "page_1.jpg", "page_2.jpg", "page_5.jpg"})
        Touch(d + "/" + name);
    int tests = 0;
    // The test for a taken name is passed in, so its calls can be counted. UniqueFileName below
    // does not go through it and leaves the count alone.
    client::UniqueNameSearch names([&tests](const std::string &name) {
        ++tests;
        return platform::EntryExists(name);
    });
    const std::string page = Str(d + "/page.jpg");
    for (int i = 0; i < 40; ++i) {
        // Asked first, in the same state of the folder, so both answers must match. Save 0 has to
        // test page, _1, _2 and _3, four calls, and takes _3. Save 1 needs _3 and _4, two calls.
        // Save 2 tests _4, finds _5 taken as well and takes _6, three calls.
        const std::string expected = client::UniqueFileName(page);
        const int before = tests;
        const std::string name = names.Next(page);
        ASSERT_EQ(name, expected) << "save " << i;
        if (i > 0) {
            // The name handed out last, then the next free one; one more
            // across the single taken number that the folder had beyond it.
            EXPECT_LE(tests - before, 3) << "save " << i;
        }
        // Save 7 is given _11 but writes nothing, so save 8 must be given _11 again; a search that
        // simply counted on would go to _12.
        if (i != 7) // a save that failed leaves its name free
            Touch(QString::fromStdString(name));
    }
    EXPECT_LE(tests, 4 + 2 * 40 + 1) << "about two tests a picture, not one per earlier picture";

    // Another destination starts afresh, and coming back does too.
    EXPECT_EQ(names.Next(Str(d + "/other.jpg")), Str(d + "/other.jpg"));
    // Asking for other.jpg must have dropped the place reached for page.jpg, or the freed _1 would
    // be passed over.
    QFile::remove(d + "/page_1.jpg");
    EXPECT_EQ(names.Next(page), Str(d + "/page_1.jpg"));
}

TEST(UniqueFileName, ABareNameIsTakenInTheCurrentFolder)
{
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back below; otherwise later
    // relative names would resolve against a deleted folder.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    Touch(QStringLiteral("page.jpg"));
    EXPECT_EQ(client::UniqueFileName("page.jpg"), "page_1.jpg");
    QDir::setCurrent(old);
}

TEST(DestinationCheck, TestsOnlyTheFolder)
{
    QTemporaryDir dir;
    const std::string d = Str(dir.path());
    // Two destinations give an empty folder with different results: no name at all is Empty, while
    // a bare page.jpg means the current folder and passes. For /page.jpg the folder stays /, since
    // an empty one would mean the current folder. A trailing slash passes too, because the file
    // name is not looked at.
    const struct
    {
        std::string destination;
        client::DestinationCheck result;
        std::string folder;
    } cases[] = {
        {"", client::DestinationCheck::Empty, ""},
        {d + "/page.jpg", client::DestinationCheck::Ok, d},
        {d + "/missing/page.jpg", client::DestinationCheck::MissingFolder, d + "/missing"},
        {"page.jpg", client::DestinationCheck::Ok, ""},
        {"/page.jpg", client::DestinationCheck::Ok, "/"},
        {d + "/", client::DestinationCheck::Ok, d},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(client::CheckDestinationOf(c.destination), c.result) << c.destination;
        EXPECT_EQ(client::DestinationFolder(c.destination), c.folder) << c.destination;
    }
}

// --- Crop arithmetic ---

TEST(Rounding, HalvesGoToTheEvenNeighbour)
{
    // Ties go to the even side: 37.5 to 38 but 52.5 to 52. The first four values are the products
    // that the worked crop example gives when it is scaled by 2.5.
    const struct
    {
        long double value;
        long double rounded;
    } cases[] = {{37.5L, 38}, {52.5L, 52}, {62.5L, 62}, {97.5L, 98}, {0.5L, 0},   {1.5L, 2},
                 {2.4L, 2},   {2.6L, 3},   {-0.5L, 0},  {-1.5L, -2}, {-2.6L, -3}, {7, 7}};
    for (const auto &c : cases)
        EXPECT_EQ(client::RoundHalfEven(c.value), c.rounded) << static_cast<double>(c.value);
}

TEST(CropRect, ScalesTheMarkerToThePicture)
{
    // 750 / 300 and 1000 / 400 both give 2.5. The corner is 15 * 2.5 = 37.5, so 38, and 21 * 2.5 =
    // 52.5, so 52. The size is the distance between the corners: 25 * 2.5 = 62.5, so 62, and 39 *
    // 2.5 = 97.5, so 98.
    EXPECT_EQ(client::CropRect(QRect(QPoint(15, 21), QPoint(40, 60)), {750, 1000}, {300, 400}),
              QRect(38, 52, 62, 98));
    // At scale 1 the width is 299 and not the 300 that QRect::width gives for these corners, as
    // QRect counts both end pixels.
    EXPECT_EQ(client::CropRect(QRect(QPoint(0, 0), QPoint(299, 399)), {300, 400}, {300, 400}),
              QRect(0, 0, 299, 399));
}

// --- The quick save and the bitmap save, without a window ---

// White where the crop of the worked example lies, black around it, so a crop
// one pixel off shows a dark edge.
QImage ExamplePreview()
{
    QImage image(750, 1000, QImage::Format_RGB888);
    image.fill(Qt::black);
    QPainter painter(&image);
    // The rectangle is the one CropRect gives for ExampleMarker, so the two must change together.
    painter.fillRect(QRect(38, 52, 62, 98), Qt::white);
    return image;
}

const QRect ExampleMarker(QPoint(15, 21), QPoint(40, 60));

// Runs the saves with no window. Job builds the usual request, tests change what they need, and
// Recorder stands in for the list by noting the names in the order they are reported. The same
// work object serves the saves of a test, so settings left by one save meet the next.
class SaveFixture : public ::testing::Test
{
protected:
    SaveFixture() : tempEnv("temp", Str(temp.path())) {}

    QString Out(const QString &name) const { return out.filePath(name); }

    client::QuickSaveJob Job(client::TPicture picture, std::vector<QRect> markers,
                             bool grey = false) const
    {
        client::QuickSaveJob job;
        job.picture = std::move(picture);
        // With the 750 x 1000 example preview this control size gives the scale of 2.5.
        job.control = {300, 400};
        job.markers = std::move(markers);
        job.grey = grey;
        job.density = 150;
        job.destination = Str(Out("page.jpg"));
        return job;
    }
    client::ListPicture Recorder()
    {
        return [this](const std::string &name) { listed.push_back(name); };
    }

    // Members are built in the order declared: temp must stand before tempEnv, whose initialiser
    // reads its path.
    QTemporaryDir temp;
    QTemporaryDir out;
    testsupport::ScopedEnv tempEnv;
    platform::TJPEGImage work;
    std::vector<std::string> listed;
};

using QuickSave = SaveFixture;

TEST_F(QuickSave, CutsEachMarkerInOrderAtQuality80WithTheDensity)
{
    // Quality 95 keeps the edge between black and white fairly sharp, so that the preview's own
    // losses do not spoil the corner check below.
    const QByteArray preview = EncodeJpeg(ExamplePreview(), 95);
    const std::vector<QRect> markers = {ExampleMarker, QRect(QPoint(100, 100), QPoint(199, 149)),
                                        QRect(QPoint(0, 0), QPoint(15, 15))};
    ASSERT_TRUE(
        client::SavePreviewCrops(work, Job(client::TPicture::Jpeg(preview), markers), Recorder()));
    const std::vector<std::string> expected = {Str(Out("page.jpg")), Str(Out("page_1.jpg")),
                                               Str(Out("page_2.jpg"))};
    EXPECT_EQ(listed, expected);
    // After the worked example come corner distances times 2.5: 99 and 49 give 247.5 and 122.5,
    // rounded to 248 and 122; 15 gives 37.5, so 38 each way.
    const QSize sizes[] = {{62, 98}, {248, 122}, {38, 38}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const JpegFacts facts = Facts(ReadBytes(QString::fromStdString(expected[i])));
        EXPECT_EQ(QSize(facts.width, facts.height), sizes[i]) << expected[i];
        EXPECT_EQ(facts.components, 3);
        EXPECT_TRUE(QuantisedAt(facts, 80)) << facts.firstQuant[0];
        EXPECT_EQ(facts.densityUnit, 1);
        EXPECT_EQ(facts.xDensity, 150);
        EXPECT_EQ(facts.yDensity, 150);
    }
    // The first crop lies wholly on the white area.
    platform::TJPEGImage check;
    check.LoadFromFile(expected[0]);
    const QImage crop = check.ToImage();
    // The corners are the first pixels to turn dark if the crop is shifted or too large. The limit
    // is 200 and not 255 because JPEG changes values a little.
    for (const QPoint p : {QPoint(0, 0), QPoint(61, 0), QPoint(0, 97), QPoint(61, 97)})
        EXPECT_GT(qGray(crop.pixel(p)), 200) << p.x() << "," << p.y();
    EXPECT_TRUE(Entries(temp.path()).isEmpty()) << "pv.jpg is gone";
    EXPECT_EQ(work.Quality(), 80);
    EXPECT_FALSE(work.Grayscale());
}

TEST_F(QuickSave, GreyOptionGivesOneComponentAndColourFollowsAGreySave)
{
    const client::TPicture picture = client::TPicture::Jpeg(EncodeJpeg(ExamplePreview()));
    ASSERT_TRUE(client::SavePreviewCrops(work, Job(picture, {ExampleMarker}, true), Recorder()));
    EXPECT_EQ(Facts(ReadBytes(Out("page.jpg"))).components, 1);
    EXPECT_TRUE(work.Grayscale());
    // work is still set to grey from the save before, so the colour save has to switch it back.
    ASSERT_TRUE(client::SavePreviewCrops(work, Job(picture, {ExampleMarker}, false), Recorder()));
    const JpegFacts colour = Facts(ReadBytes(Out("page_1.jpg")));
    EXPECT_EQ(colour.components, 3);
    EXPECT_TRUE(QuantisedAt(colour, 80));
}

TEST_F(QuickSave, AGreyPreviewIsCutInColourUnlessGreyIsChosen)
{
    // The preview holds one component, and the output must still have three: the job's grey flag
    // decides, not the source.
    QImage grey = ExamplePreview().convertToFormat(QImage::Format_Grayscale8);
    ASSERT_TRUE(client::SavePreviewCrops(
        work, Job(client::TPicture::Jpeg(EncodeJpeg(grey)), {ExampleMarker}), Recorder()));
    EXPECT_EQ(Facts(ReadBytes(Out("page.jpg"))).components, 3);
}

TEST_F(QuickSave, ABitmapPreviewIsCutLikeAJpegOne)
{
    ASSERT_TRUE(client::SavePreviewCrops(
        work, Job(client::TPicture::Bitmap(ExamplePreview()), {ExampleMarker}), Recorder()));
    ASSERT_EQ(listed.size(), 1u);
    const JpegFacts facts = Facts(ReadBytes(Out("page.jpg")));
    EXPECT_EQ(QSize(facts.width, facts.height), QSize(62, 98));
    EXPECT_EQ(facts.xDensity, 150);
    EXPECT_TRUE(Entries(temp.path()).isEmpty()) << "a bitmap needs no temporary copy";
}

TEST_F(QuickSave, NothingToCutWritesNothing)
{
    const client::TPicture jpeg = client::TPicture::Jpeg(EncodeJpeg(ExamplePreview()));
    // Having nothing to cut is a success and not an error, so the caller has nothing to report.
    const client::QuickSaveJob jobs[] = {
        Job(client::TPicture(), {ExampleMarker}), // no preview yet
        Job(jpeg, {}),                            // no markers
    };
    for (const client::QuickSaveJob &job : jobs)
        EXPECT_TRUE(client::SavePreviewCrops(work, job, Recorder()));
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(Entries(out.path()).isEmpty());
    EXPECT_TRUE(Entries(temp.path()).isEmpty());
}

TEST_F(QuickSave, BadInputIsReportedAndLeavesNoFile)
{
    const client::TPicture jpeg = client::TPicture::Jpeg(EncodeJpeg(ExamplePreview()));
    QDir(out.path()).mkdir(QStringLiteral("scans"));
    // /proc refuses new files even to root, so the first case fails whoever runs the tests.
    const struct
    {
        const char *what;
        client::TPicture picture;
        std::string destination;
        const char *message; // a part of the error
    } cases[] = {
        {"unwritable folder", jpeg, "/proc/page.jpg", "/proc/page.jpg"},
        {"missing folder", jpeg, Str(Out("missing/page.jpg")), "missing/page.jpg"},
        {"wildcards", jpeg, Str(Out("p*.jpg")), "* or ?"},
        {"no file name", jpeg, "", "no file name"},
        {"damaged preview", client::TPicture::Jpeg("no JPEG at all"), Str(Out("page.jpg")), "JPEG"},
    };
    for (const auto &c : cases) {
        client::QuickSaveJob job = Job(c.picture, {ExampleMarker});
        job.destination = c.destination;
        const client::SaveStatus saved = client::SavePreviewCrops(work, job, Recorder());
        EXPECT_FALSE(saved) << c.what;
        EXPECT_NE(saved.Error().find(c.message), std::string::npos)
            << c.what << ": " << saved.Error();
        EXPECT_EQ(Entries(out.path()), QStringList{QStringLiteral("scans")}) << c.what;
        EXPECT_TRUE(Entries(temp.path()).isEmpty()) << c.what << ": no preview copy stays";
    }
    EXPECT_TRUE(listed.empty());
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/page.jpg")));
}

TEST_F(QuickSave, ADestinationThatIsAFolderSavesBesideIt)
{
    QDir(out.path()).mkdir(QStringLiteral("scans"));
    client::QuickSaveJob job = Job(client::TPicture::Bitmap(ExamplePreview()), {ExampleMarker});
    // scans exists as a folder, which makes the name taken like any other, so the picture gets the
    // suffix and .jpg.
    job.destination = Str(Out("scans"));
    ASSERT_TRUE(client::SavePreviewCrops(work, job, Recorder()));
    EXPECT_EQ(listed, std::vector<std::string>{Str(Out("scans_1.jpg"))});
    EXPECT_TRUE(Entries(Out("scans")).isEmpty()) << "the folder is left alone";
}

using testsupport::FileSizeLimit;

TEST_F(QuickSave, AFullDiskLeavesNoHalfFile)
{
    // Noise compresses badly, so each crop is far larger than the limit.
    QImage noise(750, 1000, QImage::Format_RGB888);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 256, (x * y) % 256, y % 256));
    // A preview of low quality fits under the limit, its crop at quality 80 does not.
    const QByteArray preview = EncodeJpeg(noise, 30);
    // The limit is set between two sizes: the preview copy in the temporary folder fits with 4096
    // bytes to spare, the crop does not. The ASSERT checks that this gap really exists, since
    // without it the save could succeed and the test would prove nothing.
    const qsizetype allowed = preview.size() + 4096;
    ASSERT_GT(EncodeJpeg(noise, 80).size(), allowed);
    // Taken beforehand, so the failed save aims at page_1.jpg; afterwards page.jpg must still hold
    // its x.
    Touch(Out("page.jpg"));
    {
        // The limit object ends with this block. While it holds, a file growing past the allowed
        // size fails with EFBIG.
        const FileSizeLimit limit(static_cast<rlim_t>(allowed));
        const client::SaveStatus saved = client::SavePreviewCrops(
            work, Job(client::TPicture::Jpeg(preview), {QRect(QPoint(0, 0), QPoint(299, 399))}),
            Recorder());
        EXPECT_FALSE(saved);
        // The system's reason, not "Unknown error".
        EXPECT_NE(saved.Error().find(std::strerror(EFBIG)), std::string::npos) << saved.Error();
    }
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(Entries(out.path()), QStringList{QStringLiteral("page.jpg")});
    EXPECT_EQ(testsupport::ReadFile(Str(Out("page.jpg"))), "x");
    EXPECT_TRUE(Entries(temp.path()).isEmpty());

    // The preview copy itself does not fit.
    {
        // Now 1024 bytes are too few even for pv.jpg, so the save fails a step earlier, and its
        // error has to name that file.
        const FileSizeLimit limit(1024);
        const client::SaveStatus saved = client::SavePreviewCrops(
            work, Job(client::TPicture::Jpeg(preview), {ExampleMarker}), Recorder());
        EXPECT_FALSE(saved);
        EXPECT_NE(saved.Error().find("pv.jpg: " + std::string(std::strerror(EFBIG))),
                  std::string::npos)
            << saved.Error();
    }
    EXPECT_TRUE(Entries(temp.path()).isEmpty());
    EXPECT_EQ(Entries(out.path()), QStringList{QStringLiteral("page.jpg")});
}

using BitmapSave = SaveFixture;

TEST_F(BitmapSave, WritesOnePictureUnderTheUniqueName)
{
    Touch(Out("page.jpg"));
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(
        client::SavePictureAsJpeg(work, picture, true, 300, Str(Out("page.jpg")), Recorder()));
    EXPECT_EQ(listed, std::vector<std::string>{Str(Out("page_1.jpg"))});
    const JpegFacts facts = Facts(ReadBytes(Out("page_1.jpg")));
    EXPECT_EQ(QSize(facts.width, facts.height), QSize(120, 80));
    EXPECT_EQ(facts.components, 1);
    EXPECT_TRUE(QuantisedAt(facts, 80));
    EXPECT_EQ(facts.xDensity, 300);
    EXPECT_EQ(facts.yDensity, 300);
    EXPECT_TRUE(Entries(temp.path()).isEmpty()) << "no temporary file";

    // A null image and a folder that takes no files both fail, and neither adds a name: the count
    // stays at 1.
    EXPECT_FALSE(
        client::SavePictureAsJpeg(work, QImage(), false, 300, Str(Out("page.jpg")), Recorder()));
    EXPECT_FALSE(
        client::SavePictureAsJpeg(work, picture, false, 300, "/proc/page.jpg", Recorder()));
    EXPECT_EQ(listed.size(), 1u);
}

// --- Through the main window ---

class QuickSaveWindow : public ClientFixture
{
protected:
    // The variable is set while the fixture is built, before a test body starts the window through
    // Ready.
    QuickSaveWindow() : tempEnv("temp", Str(temp.path())) {}

    TScanF &Ready(const QString &destination)
    {
        TScanF &f = Start();
        // Panel 1 of the status bar holds the destination that the save reads, and ScanResolution
        // becomes the density written in the files.
        f.StatusBar1->SetPanelText(1, destination);
        ScanResolution = 150;
        return f;
    }

    QTemporaryDir temp;
    QTemporaryDir out;
    testsupport::ScopedEnv tempEnv;
};

TEST_F(QuickSaveWindow, ThreeMarkersGiveThreeFilesAndRowsWithoutTheViewer)
{
    TScanF &f = Ready(out.filePath("page.jpg"));
    const QImage preview = ExamplePreview();
    f.Image1->SetPicture(preview, EncodeJpeg(preview));
    Markers[0] = ExampleMarker;
    Markers[1] = QRect(QPoint(100, 100), QPoint(199, 149));
    Markers[2] = QRect(QPoint(20, 300), QPoint(80, 390));
    MarkerCount = 3;
    f.ToolButton11->click(); // grey
    f.ToolButton9->click();

    EXPECT_TRUE(messages.Messages().empty());
    // Stops here if a row is missing, as item(i, 0) would then give the loop below a null pointer.
    ASSERT_EQ(f.NextGrid1->rowCount(), 3);
    const char *names[] = {"page.jpg", "page_1.jpg", "page_2.jpg"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.NextGrid1->item(i, 0)->text(), out.filePath(names[i]));
        const JpegFacts facts = Facts(ReadBytes(out.filePath(names[i])));
        EXPECT_EQ(facts.components, 1);
        EXPECT_EQ(facts.xDensity, 150);
    }
    EXPECT_EQ(f.NextGrid1->currentRow(), 2);
    EXPECT_FALSE(ViewF->isVisible());
    EXPECT_FALSE(SuppressViewer);
    EXPECT_TRUE(Entries(temp.path()).isEmpty());
}

TEST_F(QuickSaveWindow, TheCheckStopsTheSaveWithItsMessage)
{
    const struct
    {
        QString destination;
        QString message;
    } cases[] = {
        {QString(), QStringLiteral("Select a file name")},
        {out.filePath("missing/page.jpg"),
         QStringLiteral("Directory does not exist : ") + out.filePath("missing")},
    };
    for (const auto &c : cases) {
        TScanF &f = Ready(c.destination);
        f.Image1->SetPicture(ExamplePreview());
        Markers[0] = ExampleMarker;
        MarkerCount = 1;
        // The recorder lives through both turns, so it is emptied before each click; otherwise the
        // second turn could see the first message as well.
        messages.Clear();
        f.ToolButton9->click();
        EXPECT_EQ(messages.Messages(), std::vector<QString>{c.message});
        EXPECT_EQ(f.NextGrid1->rowCount(), 0);
    }
    EXPECT_TRUE(Entries(out.path()).isEmpty());
}

TEST_F(QuickSaveWindow, NoPreviewOrAFailedWriteShowsWhatHappened)
{
    TScanF &f = Ready(QStringLiteral("page.jpg")); // no folder part passes the check
    // A marker is set, so the missing preview is what keeps the first click from saving.
    Markers[0] = ExampleMarker;
    MarkerCount = 1;
    f.ToolButton9->click();
    EXPECT_TRUE(messages.Messages().empty()) << "no preview: nothing shown";
    EXPECT_EQ(f.NextGrid1->rowCount(), 0);

    // /proc exists, so the destination check lets it through and the failure comes from the write
    // itself; its message names the file.
    f.StatusBar1->SetPanelText(1, QStringLiteral("/proc/page.jpg"));
    f.Image1->SetPicture(ExamplePreview());
    f.ToolButton9->click();
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_TRUE(messages.Messages()[0].contains(QStringLiteral("/proc/page.jpg")));
    EXPECT_EQ(f.NextGrid1->rowCount(), 0);
}

TEST_F(QuickSaveWindow, ABitmapScanIsSavedAndListed)
{
    TScanF &f = Ready(out.filePath("scan.jpg"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(SaveBitmapAsJpeg(picture));
    // The second save finds scan.jpg taken and goes to scan_1.jpg, with a row of its own.
    ASSERT_TRUE(SaveBitmapAsJpeg(picture));
    ASSERT_EQ(f.NextGrid1->rowCount(), 2);
    EXPECT_EQ(f.NextGrid1->item(1, 0)->text(), out.filePath("scan_1.jpg"));
    EXPECT_EQ(Facts(ReadBytes(out.filePath("scan.jpg"))).components, 3);
    EXPECT_EQ(WorkJpeg->Quality(), 80);
}

} // namespace
