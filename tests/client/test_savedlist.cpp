// The saved-pictures list: listing without the viewer, the viewer opened and
// sized on a selection, the wheel, the delete and its re-selection; and the
// fitting of a size to a shape.
#include "client/fit.h"
#include "client/gridcursor.h"
#include "client/savedlist.h"
#include "tests/client/clientfixture.h"
#include "tests/client/test_saving_support.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace client;

using namespace clienttest;

namespace {

// The expected sizes pin down the rounding. At full width, 8.27 x 11.69 in 300 x 400 would need a
// height of 424, so the height is the limit and the width becomes 400 * 8.27 / 11.69 = 282.98,
// given as 283. Truncation would give 282.
TEST(FitSize, LargestSizeWithTheShapeWithinTheBound)
{
    const struct
    {
        int maxWidth, maxHeight;
        long double width, height;
        QSize expected;
    } cases[] = {
        {300, 400, 8.5L, 11, {300, 388}},   {300, 400, 8.27L, 11.69L, {283, 400}},
        {300, 400, 8.5L, 14, {243, 400}},   {300, 400, 11.69L, 8.27L, {300, 212}},
        {500, 500, 1000, 500, {500, 250}},  {500, 500, 500, 1000, {250, 500}},
        {500, 500, 200, 100, {500, 250}}, // enlarges as well
        {500, 500, -200, -100, {500, 250}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(client::FitSize(c.maxWidth, c.maxHeight, c.width, c.height), c.expected)
            << static_cast<double>(c.width) << " x " << static_cast<double>(c.height);
    // No shape: the control keeps its size.
    EXPECT_EQ(client::FitSize(500, 500, 0, 100), std::nullopt);
    EXPECT_EQ(client::FitSize(500, 500, 100, 0), std::nullopt);
    EXPECT_EQ(client::FitSize(500, 500, 100, -50), std::nullopt);
    QWidget control;
    control.resize(17, 19);
    FitToAspect(control, 300, 400, 100, 0);
    EXPECT_EQ(control.size(), QSize(17, 19));
    FitToAspect(control, 300, 400, 8.5L, 11);
    EXPECT_EQ(control.size(), QSize(300, 388));
}

// Each test gets a started main window and its own temporary folder. Rows are added through the
// program's own ListSavedPicture, while clicks and wheel turns go in as Qt events, so the tests
// can tell a listing from a selection made by the user.
class SavedList : public ClientFixture
{
protected:
    SavedList() { Start(); }

    // A real JPEG file of that size.
    QString Picture(const QString &name, int width = 100, int height = 80)
    {
        const QString path = dir.filePath(name);
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        testsupport::WriteFile(path.toStdString(), savingtest::EncodeJpeg(image).toStdString());
        return path;
    }
    void List(const QString &path) { ListSavedPicture(path.toStdString()); }
    // Several tests check this index beside the table's own currentRow: the two are read from
    // different objects and must agree.
    client::TGridCursor &Cursor() const { return client::TGridCursor::Of(*form->NextGrid1); }
    void ClickRow(int row)
    {
        // The rectangle is in viewport coordinates, so the click has to go to the viewport and not
        // to the table itself. The row must exist.
        const QRect cell = form->NextGrid1->visualItemRect(form->NextGrid1->item(row, 0));
        QTest::mouseClick(form->NextGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void Wheel(int delta)
    {
        QWidget *viewport = form->NextGrid1->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        // Qt counts the angle in eighths of a degree, so 120 is one notch of a common wheel; a
        // positive value moves towards row 0. The event can live on the stack because sendEvent
        // returns after it has been handled.
        QWheelEvent event(at, viewport->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    }
    QString Row(int row) const { return Cursor().Text(row); }

    QTemporaryDir dir;
};

TEST_F(SavedList, ListingSelectsTheNewRowWithoutTheViewer)
{
    for (int i = 0; i < 5; ++i)
        List(Picture(QStringLiteral("p%1.jpg").arg(i)));
    EXPECT_EQ(form->NextGrid1->rowCount(), 5);
    EXPECT_EQ(Cursor().Index(), 4);
    EXPECT_EQ(form->NextGrid1->currentRow(), 4);
    EXPECT_FALSE(ViewF->isVisible());
    EXPECT_FALSE(SuppressViewer);

    ClickRow(1);
    EXPECT_TRUE(ViewF->isVisible()) << "the user's selection opens it";
    EXPECT_EQ(ViewF->windowTitle(), dir.filePath("p1.jpg"));
    EXPECT_FALSE(ViewF->Image1->pixmap().isNull());
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(SavedList, TheViewerTakesThePicturesShape)
{
    const struct
    {
        int width, height;
        QSize window;
    } cases[] = {{1000, 500, {500, 250}}, {500, 1000, {250, 500}}, {200, 100, {500, 250}}};
    for (const auto &c : cases) {
        List(Picture(QStringLiteral("%1x%2.jpg").arg(c.width).arg(c.height), c.width, c.height));
        // Listing alone leaves the viewer shut, so the handler is called directly; the row is its
        // second argument.
        form->NextGrid1SelectCell(0, form->NextGrid1->rowCount() - 1);
        EXPECT_EQ(ViewF->size(), c.window) << c.width << " x " << c.height;
        EXPECT_EQ(ViewF->Image1->pixmap().size(), QSize(c.width, c.height));
    }
}

TEST_F(SavedList, ANewPictureIsSelectedWhileTheViewerKeepsTheOldOne)
{
    const QString a = Picture(QStringLiteral("a.jpg"));
    const QString b = Picture(QStringLiteral("b.jpg"));
    List(a);
    ClickRow(0);
    ASSERT_TRUE(ViewF->isVisible());
    List(b);
    EXPECT_EQ(Cursor().Index(), 1);
    EXPECT_EQ(ViewF->windowTitle(), a);
    // At this point the viewer shows a.jpg while row 1, b.jpg, is selected. The delete goes by the
    // selection, so b.jpg must go and the viewer must close.
    form->ToolButton3->click();
    EXPECT_FALSE(QFile::exists(b)) << "the selected row's file goes";
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_FALSE(ViewF->isVisible());
    EXPECT_EQ(form->NextGrid1->rowCount(), 1);
}

TEST_F(SavedList, DeleteReselectsOnlyWhenTheLastRowWent)
{
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        List(Picture(QString::fromLatin1(name)));
    form->ToolButton3->click(); // the last of three
    EXPECT_EQ(form->NextGrid1->rowCount(), 2);
    EXPECT_EQ(Cursor().Index(), 1) << "the new last row";
    EXPECT_EQ(form->NextGrid1->currentRow(), 1);
    EXPECT_FALSE(ViewF->isVisible());
    EXPECT_FALSE(SuppressViewer);

    List(Picture(QStringLiteral("d.jpg")));
    // The list is now a, b, d. Deleting row 0 moves b up into its place, so index 0 stays valid
    // but names another file.
    Cursor().SelectCell(0, 0);
    // Hidden beforehand, so that the later check shows whether the delete itself brings the viewer
    // up.
    ViewF->hide();
    form->ToolButton3->click(); // the first of three
    EXPECT_EQ(Cursor().Index(), 0);
    EXPECT_EQ(Row(0), dir.filePath("b.jpg")) << "the former second row";
    EXPECT_EQ(form->NextGrid1->currentRow(), 0);
    EXPECT_FALSE(ViewF->isVisible());
    EXPECT_FALSE(QFile::exists(dir.filePath("a.jpg")));
    EXPECT_FALSE(QFile::exists(dir.filePath("c.jpg")));
}

TEST_F(SavedList, DeletingTheOnlyRowLeavesAnEmptyList)
{
    List(Picture(QStringLiteral("a.jpg")));
    form->ToolButton3->click();
    EXPECT_EQ(form->NextGrid1->rowCount(), 0);
    // Shown by hand, because no row is left that could open it; the button still has to close it.
    ViewF->show();
    form->ToolButton3->click();
    EXPECT_FALSE(ViewF->isVisible()) << "a further delete only hides the viewer";
    EXPECT_EQ(form->NextGrid1->rowCount(), 0);
}

TEST_F(SavedList, TheWheelStepsOneRowAndStopsAtTheEnds)
{
    Wheel(-120);
    Wheel(120);
    EXPECT_FALSE(ViewF->isVisible()) << "an empty list opens nothing";

    List(Picture(QStringLiteral("a.jpg")));
    Wheel(-120);
    Wheel(120);
    EXPECT_EQ(Cursor().Index(), 0);
    EXPECT_FALSE(ViewF->isVisible()) << "one row never moves";

    List(Picture(QStringLiteral("b.jpg")));
    List(Picture(QStringLiteral("c.jpg")));
    Wheel(-120); // already the last
    EXPECT_EQ(Cursor().Index(), 2);
    EXPECT_FALSE(ViewF->isVisible());
    Wheel(120);
    EXPECT_EQ(Cursor().Index(), 1);
    EXPECT_TRUE(ViewF->isVisible());
    EXPECT_EQ(ViewF->windowTitle(), dir.filePath("b.jpg"));
    Wheel(60);
    EXPECT_EQ(Cursor().Index(), 1) << "half a notch is no step";
    // The two halves add up: 60 + 60 = 120 completes the notch, so the first half must be
    // remembered between events.
    Wheel(60);
    EXPECT_EQ(Cursor().Index(), 0);
    // Turning past the first row is not saved up: the single notch back just below moves to row 1
    // at once.
    Wheel(120);
    EXPECT_EQ(Cursor().Index(), 0);
    Wheel(-120);
    EXPECT_EQ(Cursor().Index(), 1);
}

TEST_F(SavedList, AFileGoneOutsideOpensNothingAndItsRowDeletesSilently)
{
    const QString a = Picture(QStringLiteral("a.jpg"));
    List(a);
    QFile::remove(a);
    ClickRow(0);
    EXPECT_FALSE(ViewF->isVisible());
    EXPECT_FALSE(SuppressViewer);
    // The row can still be deleted though its file is gone already, and the missing file raises no
    // message.
    form->ToolButton3->click();
    EXPECT_EQ(form->NextGrid1->rowCount(), 0);
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(SavedList, AnUnreadablePictureIsReportedAndAnEmptyOneKeepsTheSize)
{
    const QString broken = dir.filePath("broken.jpg");
    testsupport::WriteFile(broken.toStdString(), "no picture");
    List(broken);
    ClickRow(0);
    EXPECT_TRUE(ViewF->isVisible());
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_TRUE(messages.Messages()[0].contains(broken));
    EXPECT_FALSE(SuppressViewer);

    const QString empty = dir.filePath("empty.jpg");
    // Unlike the damaged file, one of zero bytes adds no message: the count stays at 1. The title
    // changes, but with no picture there is no shape, so the window size stays.
    testsupport::WriteFile(empty.toStdString(), "");
    List(empty);
    const QSize before = ViewF->size();
    ClickRow(1);
    EXPECT_EQ(ViewF->windowTitle(), empty);
    EXPECT_EQ(ViewF->size(), before);
    EXPECT_EQ(messages.Messages().size(), 1u);
}

TEST_F(SavedList, TwoRowsOfOneNameBothOpenIt)
{
    const QString a = Picture(QStringLiteral("a.jpg"));
    List(a);
    List(a);
    for (int row : {0, 1}) {
        // Hidden before each click, since otherwise the viewer left open by row 0 would make the
        // check for row 1 pass by itself.
        ViewF->hide();
        ClickRow(row);
        EXPECT_TRUE(ViewF->isVisible()) << row;
    }
    // Row 1 was clicked last and is deleted with the shared file; the other row stays and now
    // names a file that is gone.
    form->ToolButton3->click();
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(form->NextGrid1->rowCount(), 1);
}

TEST_F(SavedList, SortingKeepsTheSelectedPictureAndANewRowGoesLast)
{
    for (const char *name : {"c.jpg", "a.jpg", "b.jpg"})
        List(Picture(QString::fromLatin1(name)));
    ClickRow(0); // c.jpg
    QHeaderView *header = form->NextGrid1->horizontalHeader();
    // The click lands 20 pixels inside the first section, away from its edge, where a header takes
    // the mouse for resizing. It sorts c, a, b into a, b, c, so the selection has to follow c.jpg
    // from row 0 to row 2.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
    EXPECT_EQ(Row(0), dir.filePath("a.jpg"));
    EXPECT_EQ(Row(Cursor().Index()), dir.filePath("c.jpg"));
    // By name 0.jpg would come first, so row 3 shows that a new row is appended without being
    // sorted in.
    List(Picture(QStringLiteral("0.jpg")));
    EXPECT_EQ(Row(3), dir.filePath("0.jpg"));
    EXPECT_EQ(Cursor().Index(), 3);
}

} // namespace
