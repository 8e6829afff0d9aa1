// The destination list: its registry form, the handlers of its grid and
// buttons, the red text of a missing folder and sorting by the header.
#include "client/destlist.h"
#include "client/gridcursor.h"
#include "tests/client/clientfixture.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace clienttest;

namespace {

// The helpers below read and write this key directly, so the stored form is checked apart from the
// client's own ReadRecentFiles and StoreRecentFiles.
const std::string RecentKey = "\\SOFTWARE\\Brindel\\Orvane\\RecentFiles";

// The stored values in name order of their index, with the names themselves.
std::vector<std::pair<std::string, std::string>> StoredList()
{
    platform::TRegistry reg(platform::RootKey::CurrentUser);
    std::vector<std::pair<std::string, std::string>> values;
    // A missing key and an empty one give the same empty result; a test that must tell them apart
    // asks KeyExists as well.
    if (!reg.OpenKey(RecentKey, false))
        return values;
    // Looks at F0 to F63 and passes over gaps, unlike ReadRecentFiles, so a value left behind a
    // gap is seen.
    for (int i = 0; i < 64; ++i) {
        const std::string name = "F" + std::to_string(i);
        if (reg.ValueExists(name))
            values.emplace_back(name, reg.ReadString(name));
    }
    return values;
}

// Adds to what the key already holds and removes nothing. Tests use this to slip a stale value
// such as F5 in behind a running window: a later store by the window replaces the key and drops
// it, so its absence proves that a store took place.
void StoreValues(const std::vector<std::pair<std::string, std::string>> &values)
{
    platform::TRegistry reg(platform::RootKey::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(RecentKey, true));
    for (const auto &[name, value] : values)
        ASSERT_TRUE(reg.WriteString(name, value));
}

// Turns rows into the expected stored form: "/a.jpg" and an empty text become F0="/a.jpg" and
// F1="".
std::vector<std::pair<std::string, std::string>> Numbered(const std::vector<std::string> &texts)
{
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 0; i < texts.size(); ++i)
        values.emplace_back("F" + std::to_string(i), texts[i]);
    return values;
}

// What the user types into the dialog's name field.
void TypeFileName(QFileDialog &dialog, const QString &name)
{
    // The name is that of the line edit inside Qt's own file dialog, so this depends on the dialog
    // not being a native one.
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}

// Drives the grid of the main window and reads back the three things the tests compare: the rows,
// the selected row and the current destination. The last two are separate states and may point to
// different rows. The helpers reach through form, so a window must have been started first.
class DestinationList : public ClientFixture
{
protected:
    TScanF &StartWith(const std::vector<std::string> &rows)
    {
        // The list has to be stored before the start, since the window reads it as it is made.
        StoreValues(Numbered(rows));
        return Start();
    }
    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < form->NextGrid2->rowCount(); ++i)
            rows << client::TGridCursor::Of(*form->NextGrid2).Text(i);
        return rows;
    }
    // The current destination is kept in the second status panel; the first one carries the
    // connection status.
    QString Current() const { return form->StatusBar1->PanelText(1); }
    client::TGridCursor &Cursor() const { return client::TGridCursor::Of(*form->NextGrid2); }
    void ClickRow(int row)
    {
        // The rectangle is in viewport coordinates, and the click is sent to the viewport to
        // match.
        const QRect cell = form->NextGrid2->visualItemRect(form->NextGrid2->item(row, 0));
        QTest::mouseClick(form->NextGrid2->viewport(), Qt::LeftButton, {}, cell.center());
    }
    QLineEdit *OpenEditor(int row)
    {
        // The editor is looked up by the current index, so the cell must be made current first.
        // The result is null when no line edit is open there, which callers check.
        form->NextGrid2->setCurrentCell(row, 0);
        form->NextGrid2->editItem(form->NextGrid2->item(row, 0));
        return qobject_cast<QLineEdit *>(
            form->NextGrid2->indexWidget(form->NextGrid2->currentIndex()));
    }
};

// Needs no window, so it is a plain test with a settings folder of its own.
TEST(RecentFiles, StoreReplacesTheKeyAndReadStopsAtAGap)
{
    testsupport::TempConfigHome home;
    platform::TRegistry reg(platform::RootKey::CurrentUser);
    EXPECT_EQ(client::ReadRecentFiles(reg), std::nullopt) << "no key: nothing";

    // F2 is missing, so reading ends after F1 and F3 is not reached. The empty F1 is a row like
    // the others and does not end the list.
    StoreValues({{"F0", "/a.jpg"}, {"F1", ""}, {"F3", "/d.jpg"}});
    EXPECT_EQ(client::ReadRecentFiles(reg), (std::vector<std::string>{"/a.jpg", ""}));

    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back("/r" + std::to_string(i) + ".jpg");
    // The whole key is replaced: F0, F1 and F3 from above give way to F0 to F11.
    client::StoreRecentFiles(reg, twelve);
    EXPECT_EQ(client::ReadRecentFiles(reg), twelve) << "F10 comes after F9, not after F1";
    EXPECT_EQ(StoredList(), Numbered(twelve));

    // An empty list still leaves a key, so reading gives an empty vector here, where a missing key
    // gave no value at all.
    client::StoreRecentFiles(reg, {});
    EXPECT_EQ(client::ReadRecentFiles(reg), std::vector<std::string>{}) << "an empty key";
    EXPECT_FALSE(reg.IsOpen());
}

TEST_F(DestinationList, StartsFromTheStoredListWithoutACurrentDestination)
{
    StoreValues({{"F0", "/a.jpg"}, {"F1", ""}, {"F3", "/d.jpg"}});
    TScanF &f = Start();
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("/a.jpg"), QString()}));
    EXPECT_TRUE(Current().isEmpty());
    // The first row counts as selected although no destination is current yet.
    EXPECT_EQ(Cursor().Index(), 0);
    f.NextGrid2Exit(); // any store drops what lay behind the gap
    EXPECT_EQ(StoredList(), Numbered({"/a.jpg", ""}));
}

TEST_F(DestinationList, RemoveDeletesTheSelectedRowAndAlwaysEmptiesTheCurrent)
{
    TScanF &f = StartWith({"/a.jpg", "/b.jpg", "/c.jpg"});
    f.ToolButton1->click(); // right after start the first row counts as selected
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("/b.jpg"), QStringLiteral("/c.jpg")}));
    EXPECT_EQ(StoredList(), Numbered({"/b.jpg", "/c.jpg"}));

    ClickRow(0);
    EXPECT_EQ(Current(), QStringLiteral("/b.jpg"));
    ClickRow(1);
    // The handler is called directly, without a mouse click, so it changes the current destination
    // while the grid's selection stays on row 1.
    f.NextGrid2CellClick(0, 0); // current is /b.jpg, selected row is 1
    f.ToolButton1->click();
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("/b.jpg")});
    EXPECT_TRUE(Current().isEmpty()) << "removing another row empties the current too";

    // The last row went: no row is selected, a second remove deletes nothing.
    f.StatusBar1->SetPanelText(1, QStringLiteral("/x.jpg"));
    f.ToolButton1->click();
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("/b.jpg")});
    EXPECT_TRUE(Current().isEmpty());
    EXPECT_EQ(StoredList(), Numbered({"/b.jpg"}));
}

TEST_F(DestinationList, RemoveOnAnEmptyListStoresAnEmptyKey)
{
    TScanF &f = Start();
    f.StatusBar1->SetPanelText(1, QStringLiteral("/x.jpg"));
    f.ToolButton1->click();
    EXPECT_TRUE(Current().isEmpty());
    platform::TRegistry reg(platform::RootKey::CurrentUser);
    // Nothing was stored before the start, so the key exists because remove stored the empty list.
    EXPECT_TRUE(reg.KeyExists(RecentKey));
    EXPECT_TRUE(StoredList().empty());
}

TEST_F(DestinationList, AClickMakesARowCurrentAndStoresNothing)
{
    StartWith({"/a.jpg", "/b.jpg"});
    // Comparing the settings file as a whole also catches a write to a value outside the list.
    const std::string before =
        testsupport::ReadFile(platform::TRegistry::FileNameFor(platform::RootKey::CurrentUser));
    ClickRow(1);
    EXPECT_EQ(Current(), QStringLiteral("/b.jpg"));
    EXPECT_EQ(Cursor().Index(), 1);
    EXPECT_EQ(
        testsupport::ReadFile(platform::TRegistry::FileNameFor(platform::RootKey::CurrentUser)),
        before);
}

TEST_F(DestinationList, EveryKeystrokeOfAnEditMakesItsTextCurrentAndStores)
{
    TScanF &f = StartWith({"/a.jpg", "/b.jpg", "/c.jpg"});
    // Another row is made current first, so the panel's change to the typed text cannot come from
    // the old state.
    ClickRow(0);
    QLineEdit *editor = OpenEditor(2);
    ASSERT_NE(editor, nullptr);
    editor->clear();
    QString typed;
    for (const QChar c : QStringLiteral("/new")) {
        typed += c;
        QTest::keyClick(editor, c.toLatin1());
        // The panel follows the open editor through "/", "/n", "/ne" and "/new", ahead of the row.
        EXPECT_EQ(Current(), typed);
        // The row itself changes only when the edit is committed.
        EXPECT_EQ(StoredList(), Numbered({"/a.jpg", "/b.jpg", "/c.jpg"}));
    }
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the grid commits on its next turn
    EXPECT_EQ(Rows().value(2), QStringLiteral("/new"));
    f.NextGrid2Exit();
    EXPECT_EQ(StoredList(), Numbered({"/a.jpg", "/b.jpg", "/new"}));
}

// The order on closing matters: if the list were stored before the open edit is committed,
// "/a.jpg" would remain and the typed name would be lost.
TEST_F(DestinationList, ClosingCommitsAnOpenEditBeforeTheLastStore)
{
    TScanF &f = StartWith({"/a.jpg"});
    QLineEdit *editor = OpenEditor(0);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "/kept.jpg");
    f.close();
    EXPECT_EQ(StoredList(), Numbered({"/kept.jpg"}));
}

TEST_F(DestinationList, LeavingTheGridForAnotherControlStores)
{
    TScanF &f = StartWith({"/a.jpg"});
    f.activateWindow();
    // A widget has the focus only in an active window, so the focus steps below depend on this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.NextGrid2->setFocus();
    ASSERT_TRUE(f.NextGrid2->hasFocus());
    StoreValues({{"F5", "stale"}});
    // Moving the focus is the trigger here, in place of a direct call of NextGrid2Exit; the stale
    // F5 must be gone afterwards.
    f.ComboBox2->setFocus();
    EXPECT_EQ(StoredList(), Numbered({"/a.jpg"}));
}

// Destroying the main window deletes the grid first and then its other
// windows, whose focused control moves the focus as it goes; the grid's exit
// must no longer be asked (the sanitizer build sees any reach into the
// half-destroyed window).
TEST_F(DestinationList, DestroyingTheWindowAsksTheGridNothingMore)
{
    TScanF &f = StartWith({"/a.jpg"});
    auto *other = f.findChild<QWidget *>(QStringLiteral("ScanchF"));
    ASSERT_NE(other, nullptr);
    auto *edit = other->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    other->show();
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other));
    f.NextGrid2->setFocus(); // the grid last had the focus of its window
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    StoreValues({{"F5", "stale"}});
    // The window is deleted without Destroy, which would close it first, and closing stores the
    // list. That store would remove F5 and hide what the test looks for.
    form.reset();
    // Here the stale value has to survive: its loss would mean that the grid's exit handler ran
    // during destruction.
    EXPECT_EQ(StoredList(), (std::vector<std::pair<std::string, std::string>>{{"F0", "/a.jpg"},
                                                                              {"F5", "stale"}}));
}

TEST_F(DestinationList, AddAppendsTheDialogsNameWithItsExtension)
{
    QTemporaryDir dir;
    TScanF &f = StartWith({dir.filePath("first.jpg").toStdString()});
    QString openedOn;
    WhenModal([&](QWidget &modal) {
        auto *dialog = qobject_cast<QFileDialog *>(&modal);
        ASSERT_NE(dialog, nullptr);
        openedOn = dialog->selectedFiles().value(0);
        // Typed without an extension, the name comes back as "second.jpg".
        TypeFileName(*dialog, dir.filePath("second"));
        // QFileDialog declares accept as protected, but it is public in QDialog and virtual, so
        // the cast makes the call possible and still runs the file dialog's version.
        static_cast<QDialog *>(dialog)->accept(); // the file dialog's own checks run
    });
    f.ToolButton2->click();
    EXPECT_EQ(openedOn, dir.filePath("first.jpg")) << "opens on the selected row";
    EXPECT_EQ(Rows(), (QStringList{dir.filePath("first.jpg"), dir.filePath("second.jpg")}));
    EXPECT_EQ(Current(), dir.filePath("second.jpg"));
    EXPECT_EQ(Cursor().Index(), 1);
    EXPECT_EQ(StoredList(), Numbered({dir.filePath("first.jpg").toStdString(),
                                      dir.filePath("second.jpg").toStdString()}));

    // The same name again, over an existing file: two rows and no question.
    testsupport::WriteFile(dir.filePath("second.jpg").toStdString(), "x");
    WhenModal([&](QWidget &modal) {
        auto *dialog = qobject_cast<QFileDialog *>(&modal);
        TypeFileName(*dialog, dir.filePath("second.jpg"));
        static_cast<QDialog *>(dialog)->accept(); // the file dialog's own checks run
    });
    // WhenModal acts on one window only, so a question about overwriting would stay unanswered and
    // this click would not return.
    f.ToolButton2->click();
    EXPECT_EQ(Rows().count(dir.filePath("second.jpg")), 2);
    EXPECT_EQ(StoredList().size(), 3u);
}

TEST_F(DestinationList, ACancelledAddChangesNothingButStores)
{
    TScanF &f = StartWith({"/a.jpg"});
    f.StatusBar1->SetPanelText(1, QStringLiteral("/current.jpg"));
    // The stale value shows that the list is stored even after a cancel: F7 has to disappear
    // although the rows stay the same.
    StoreValues({{"F7", "stale"}});
    WhenModal([](QWidget &modal) { qobject_cast<QDialog *>(&modal)->reject(); });
    f.ToolButton2->click();
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("/a.jpg")});
    EXPECT_EQ(Current(), QStringLiteral("/current.jpg"));
    EXPECT_EQ(StoredList(), Numbered({"/a.jpg"}));
}

TEST_F(DestinationList, AMissingFolderIsPaintedRedUntilItExists)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("later/a.jpg");
    // After the missing folder come four rows that keep the normal colour: a file not there in an
    // existing folder, a bare name, an empty text and a file in the root folder. The folder
    // decides, not the file.
    TScanF &f = StartWith(
        {missing.toStdString(), dir.filePath("a.jpg").toStdString(), "a.jpg", "", "/a.jpg"});
    const QColor normal = f.NextGrid2->palette().color(QPalette::Text);
    const auto colourOf = [&](int row) {
        QColor color;
        f.NextGrid2CellFormating(0, row, color);
        return color;
    };
    EXPECT_EQ(colourOf(0), QColor(Qt::red));
    for (int row = 1; row < 5; ++row)
        EXPECT_EQ(colourOf(row), normal) << row;

    // What the grid paints: red glyphs in the first row only.
    ClickRow(3);
    // Counts the strongly red pixels of a row as painted, which also covers the way from the
    // handler's colour to the screen. Pure red (255, 0, 0) counts, while a pale edge pixel such as
    // (255, 128, 128) does not.
    const auto redPixels = [&](int row) {
        const QImage shot = f.NextGrid2->viewport()->grab().toImage();
        const QRect cell = f.NextGrid2->visualItemRect(f.NextGrid2->item(row, 0));
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                count += c.red() > 180 && c.green() < 80 && c.blue() < 80;
            }
        return count;
    };
    EXPECT_GT(redPixels(0), 0);
    EXPECT_EQ(redPixels(1), 0);

    // Creating the folder is enough: the colour is worked out anew at each request, without a
    // restart or a change to the row.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("later")));
    EXPECT_EQ(colourOf(0), normal);
    EXPECT_EQ(redPixels(0), 0);
}

TEST_F(DestinationList, AHeaderClickSortsAndTheNextReverses)
{
    TScanF &f = StartWith({"/c.jpg", "/a.jpg", "/b.jpg"});
    ClickRow(0); // /c.jpg
    // A point 20 pixels into the first column at half the header's height, away from the section's
    // edge, where a press may start resizing.
    const QPoint header(f.NextGrid2->horizontalHeader()->sectionViewportPosition(0) + 20,
                        f.NextGrid2->horizontalHeader()->height() / 2);
    QTest::mouseClick(f.NextGrid2->horizontalHeader()->viewport(), Qt::LeftButton, {}, header);
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg"),
                                   QStringLiteral("/c.jpg")}));
    // The selection follows the text and not the position: "/c.jpg" was clicked as row 0 and is
    // row 2 after sorting.
    EXPECT_EQ(Cursor().Index(), 2) << "the selected row stays selected";
    QTest::mouseClick(f.NextGrid2->horizontalHeader()->viewport(), Qt::LeftButton, {}, header);
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("/c.jpg"), QStringLiteral("/b.jpg"),
                                   QStringLiteral("/a.jpg")}));
    f.NextGrid2Exit();
    EXPECT_EQ(StoredList(), Numbered({"/c.jpg", "/b.jpg", "/a.jpg"})) << "stored as shown";
    // The reversal has brought the selected "/c.jpg" back to row 0, so remove takes that row and
    // leaves the other two in their shown order.
    f.ToolButton1->click();
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("/b.jpg"), QStringLiteral("/a.jpg")}));
}

TEST_F(DestinationList, e1ClickTakesTheSendersText)
{
    TScanF &f = Start();
    // The label belongs to no window, which shows that the handler reads the text from the sender
    // it is given.
    QLabel label(QStringLiteral("/from/label.jpg"));
    f.e1Click(&label);
    EXPECT_EQ(Current(), QStringLiteral("/from/label.jpg"));
}

} // namespace
