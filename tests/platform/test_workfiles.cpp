// The working files in the temporary folder: readable by their owner alone
// from their creation on, whichever writer makes them, and every write
// failure named by the system's reason.
#include "platform/fileops.h"
#include "platform/jpeg/bmpfile.h"
#include "platform/jpeg/jpeg.h"
#include "platform/twain/imagefile.h"
#include "platform/twain/twain.h"
#include "shared/jfif.h"
#include "tests/testsupport.h"

#include <QImage>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Str(const QString &path)
{
    return path.toStdString();
}

mode_t ModeOf(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

using testsupport::ScopedUmask;

QImage Picture()
{
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
    return picture;
}

// Each writer of a working file, by the name it writes.
struct Writer
{
    const char *what;
    std::function<void(const std::string &path)> write; // throws on failure
};

std::vector<Writer> WorkingFileWriters()
{
    const QImage picture = Picture();
    const QByteArray bytes(5000, 'j');
    return {
        {"bytes as a working file",
         [bytes](const std::string &path) {
             platform::SaveBytesToFile(bytes, path, platform::FileAccess::OwnerOnly);
         }},
        {"BMP of a native scan",
         [picture](const std::string &path) {
             if (const platform::BmpStatus status = platform::WriteBmpFile(picture, path); !status)
                 throw std::runtime_error(status.Error());
         }},
        {"scanner file as BMP",
         [picture](const std::string &path) {
             if (!twain::detail::WriteImageFile(picture, path, twain::TWFF_BMP, 300))
                 throw std::runtime_error("not written");
         }},
        {"scanner file as JPEG",
         [picture](const std::string &path) {
             if (!twain::detail::WriteImageFile(picture, path, twain::TWFF_JFIF, 300))
                 throw std::runtime_error("not written");
         }},
        {"JPEG converted from a BMP",
         [picture](const std::string &path) {
             const std::string bmp = path + ".bmp";
             if (!platform::WriteBmpFile(picture, bmp) ||
                 !jfif::ConvertBmpToJpeg(bmp, path, std::uint16_t{300}))
                 throw std::runtime_error("not converted");
         }},
        {"JPEG of a native scan, converted while written",
         [picture](const std::string &path) {
             if (!jfif::WriteBmpAndConvertToJpeg(picture, path + ".bmp", path, std::uint16_t{300}))
                 throw std::runtime_error("not converted");
         }},
    };
}

TEST(WorkingFiles, AreReadableByTheirOwnerAloneWhateverTheUmask)
{
    const ScopedUmask open(0);
    const QTemporaryDir dir;
    for (const Writer &writer : WorkingFileWriters()) {
        const std::string path = Str(dir.filePath("work.file"));
        writer.write(path);
        EXPECT_EQ(ModeOf(path), 0600u) << writer.what << ": a new file";
        // One left by someone else with a looser mode is replaced, not reused.
        ::chmod(path.c_str(), 0666);
        writer.write(path);
        EXPECT_EQ(ModeOf(path), 0600u) << writer.what << ": a replaced file";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"work.file"})
            << writer.what << ": no temporary file stays";
        ::unlink(path.c_str());
    }
}

TEST(WorkingFiles, SavedPicturesKeepTheUsualMode)
{
    const ScopedUmask mask(022);
    const QTemporaryDir dir;
    const std::string path = Str(dir.filePath("page.jpg"));
    platform::SaveBytesToFile(QByteArray("new"), path);
    EXPECT_EQ(ModeOf(path), 0644u);
    ::chmod(path.c_str(), 0640);
    platform::SaveBytesToFile(QByteArray("turned"), path);
    EXPECT_EQ(ModeOf(path), 0640u) << "a picture written again keeps its mode";

    // A working file moved among the saved pictures reads like them.
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(platform::SetUsualMode(path));
    EXPECT_EQ(ModeOf(path), 0644u);
    const ScopedUmask stricter(077);
    ASSERT_TRUE(platform::SetUsualMode(path));
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_FALSE(platform::SetUsualMode(Str(dir.filePath("none"))));
}

using testsupport::FileSizeLimit;

// The message of a write that could not be completed, or "" when it was.
std::string FailureOf(const std::function<void(const std::string &)> &write,
                      const std::string &path)
{
    try {
        write(path);
    } catch (const std::exception &error) {
        return error.what();
    }
    return std::string();
}

// Both kinds of file, a write larger and a write smaller than any buffer.
std::vector<Writer> ByteWriters(qsizetype size)
{
    const QByteArray bytes(size, 'b');
    return {{"working file",
             [bytes](const std::string &path) {
                 platform::SaveBytesToFile(bytes, path, platform::FileAccess::OwnerOnly);
             }},
            {"saved picture", [bytes](const std::string &path) {
                 platform::SaveBytesToFile(bytes, path, platform::FileAccess::Usual);
             }}};
}

TEST(WorkingFiles, AWriteThatDoesNotFitNamesTheSystemsReason)
{
    const QTemporaryDir dir;
    const std::string path = Str(dir.filePath("page.jpg"));
    for (const qsizetype size : {qsizetype{3000}, qsizetype{300000}}) {
        for (const Writer &writer : ByteWriters(size)) {
            std::string failure;
            {
                const FileSizeLimit full(1000);
                failure = FailureOf(writer.write, path);
            }
            EXPECT_EQ(failure, "cannot write " + path + ": " + std::strerror(EFBIG))
                << writer.what << ", " << size << " bytes";
            EXPECT_TRUE(QDir(dir.path()).isEmpty()) << writer.what << ": no cut file";
        }
    }
}

// A real full disk: a small memory file system mounted in a namespace of a
// child process of its own. The child's exit status is the number of writers
// whose message lacks the reason; 77 when no such namespace may be made.
TEST(WorkingFiles, AFullDiskIsNamedAsSuch)
{
    const QTemporaryDir dir;
    const std::string mountPoint = Str(dir.path());
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A forked child runs one thread, as a new user namespace requires.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            ::_exit(77);
        // Files are created only by a user and a group that the namespace maps.
        const auto put = [](const char *file, const std::string &text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) ==
                                                static_cast<ssize_t>(text.size());
            if (fd >= 0)
                ::close(fd);
            return written;
        };
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            ::_exit(77);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(77);
        int wrong = 0;
        for (const Writer &writer : ByteWriters(200000)) {
            const std::string path = mountPoint + "/page.jpg";
            const std::string failure = FailureOf(writer.write, path);
            if (failure != "cannot write " + path + ": " + std::strerror(ENOSPC)) {
                std::fprintf(stderr, "%s: '%s'\n", writer.what, failure.c_str());
                ++wrong;
            }
        }
        ::_exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no user and mount namespace for a small file system";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "writers whose message lacks the reason";
}

} // namespace
