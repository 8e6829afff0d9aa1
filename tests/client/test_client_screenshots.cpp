/*
 * Saves pictures of the main window, the language dialog and the about box in English and Magyar,
 * and checks their sizes on the way. ShotFolder takes the target folder from the environment, and
 * without one the test is skipped. For each language the windows are made anew, filled with sample
 * rows, grabbed, and saved through WithCaption, which draws the caption the grab lacks.
 */
#include "tests/client/clientfixture.h"

#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QTableWidget>
#include <cstdlib>

using namespace client;

using namespace clienttest;

namespace {

QString ShotFolder()
{
    const char *folder = std::getenv("ORVANE_SCREENSHOT_DIR");
    // An unset and an empty variable both give an empty string, which the test takes as the sign
    // to skip.
    return folder != nullptr && *folder != '\0' ? QString::fromLocal8Bit(folder) : QString();
}

// The window's client area under a plain title bar carrying its caption,
// since the offscreen platform draws no frames and captions are language texts.
QImage WithCaption(QWidget &window)
{
    const QPixmap client = window.grab();
    // A grab on a scaled screen has more pixels than the window has units; the logical size keeps
    // the picture the same, 682 by 495 becoming 682 by 515 with the bar.
    const QSize size = client.deviceIndependentSize().toSize();
    const int bar = 20;
    QImage framed(size.width(), size.height() + bar, QImage::Format_RGB32);
    framed.fill(QColor(0, 60, 116));
    QPainter painter(&framed);
    painter.setPen(Qt::white);
    QFont font = FormFont();
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(6, 0, size.width() - 12, bar), Qt::AlignVCenter | Qt::AlignLeft,
                     window.windowTitle());
    painter.drawPixmap(0, bar, client);
    return framed;
}

using ClientScreenshots = ClientFixture;

TEST_F(ClientScreenshots, MainWindowLanguageDialogAndAboutBoxInTwoLanguages)
{
    const QString folder = ShotFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "ORVANE_SCREENSHOT_DIR is not set";
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteLanguages(testsupport::ReadFile(SOURCE_LANGUAGES));

    for (const char *language : {"English", "Magyar"}) {
        Store("Language", language);
        TScanF &f = Start();
        // A missing section would fall back to "english" in lower case, so this exact comparison
        // stops the test before it saves pictures of the wrong texts.
        ASSERT_EQ(LanguageName, language);
        // The rows go in after Start, because each start builds a new window. The table takes
        // ownership of the items.
        f.NextGrid2->setRowCount(2);
        f.NextGrid2->setItem(0, 0, new QTableWidgetItem(QStringLiteral("/home/anna/scan.jpg")));
        f.NextGrid2->setItem(1, 0, new QTableWidgetItem(QStringLiteral("/home/anna/docs/a.jpg")));
        f.NextGrid1->setRowCount(1);
        f.NextGrid1->setItem(0, 0, new QTableWidgetItem(QStringLiteral("/home/anna/scan1.jpg")));
        const QString suffix = QString::fromLatin1(language).toLower() + QStringLiteral(".png");

        const QPixmap main = f.grab();
        EXPECT_EQ(main.deviceIndependentSize().toSize(), QSize(682, 495));
        EXPECT_TRUE(WithCaption(f).save(folder + QStringLiteral("/client-main-") + suffix));

        LanguageF->show();
        const QPixmap dialog = LanguageF->grab();
        EXPECT_EQ(dialog.deviceIndependentSize().toSize(), QSize(199, 64));
        EXPECT_TRUE(
            WithCaption(*LanguageF).save(folder + QStringLiteral("/client-language-") + suffix));
        LanguageF->hide();

        aboutF->show();
        const QPixmap box = aboutF->grab();
        EXPECT_EQ(box.deviceIndependentSize().toSize(), QSize(312, 103));
        EXPECT_TRUE(WithCaption(*aboutF).save(folder + QStringLiteral("/client-about-") + suffix));
        aboutF->hide();
        Destroy();
    }
}

} // namespace
