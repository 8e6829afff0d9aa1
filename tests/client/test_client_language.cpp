/*
 * Checks how texts get from the language file through LangStrings to the windows. Most tests write
 * a file and often a stored name first, because creating the windows loads texts for that name,
 * and the first show loads again, applies them and stores the name in use. ApplyLanguage repeats
 * the load and the storing while the windows live. The loaded lines, LanguageName and the stored
 * name are compared separately, since the last two differ after a running switch falls back to the
 * built-in English texts. The fixture removes the language file around each test.
 */
#include "tests/client/clientfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <random>

using namespace client;

using namespace clienttest;

namespace {

// The sections are uneven on purpose of the gap checks: Magyar has no m002 and Français has m001
// alone. Magyar stands first, so it is row 0 of the dialog's list.
const std::string TwoLanguages = "[Magyar]\n"
                                 "m001=Előnézet\n"
                                 "m015=Távoli szkenner\n"
                                 "m023=Nincs kapcsolat\n"
                                 "m026=Nyelv\n"
                                 "m037=Forgatás balra\n"
                                 "[Français]\n"
                                 "m001=Aperçu\n";

std::vector<std::string> BuiltIn()
{
    // begin and end come from two separate calls, so BuiltInEnglishLines must hand out the same
    // container both times; returned by value, the two iterators would not belong together.
    return {BuiltInEnglishLines().begin(), BuiltInEnglishLines().end()};
}

// Every key's text names the key, so each target shows where its text came from.
std::string ProbeSection()
{
    std::string section = "[Probe]\n";
    // Builds one line per number: 7 becomes the key "m007" and the line "m007=T-m007". The buffer
    // needs five bytes for a key, the closing zero included.
    for (int i = 1; i <= 39; ++i) {
        if (i == 36)
            continue;
        char key[8];
        std::snprintf(key, sizeof key, "m%03d", i);
        section += std::string(key) + "=T-" + key + "\n";
    }
    return section;
}

using Language = ClientFixture;

// The fixture's constructor has removed the language file and nothing is stored, so both the file
// and the name are missing here. The status text is put together from two language texts with ": "
// between them.
TEST_F(Language, FirstRunWithoutAFileShowsTheBuiltInTextsAndStoresEnglish)
{
    TScanF &f = Start();
    EXPECT_EQ(LangStrings.Lines(), BuiltIn());
    EXPECT_EQ(LanguageName, "english");
    EXPECT_EQ(Stored("Language"), "english");
    EXPECT_EQ(Status(), QStringLiteral("Remote scanner: Not connected"));
    EXPECT_EQ(f.ToolButton6->toolTip(), QStringLiteral("Preview"));
    EXPECT_EQ(f.NxTextColumn2->Header(), QStringLiteral("Destination files"));
    EXPECT_EQ(aboutF->windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(SearchF->Label1->text(), QStringLiteral("Searching.."));
    for (QToolButton *button : {ViewF->SpeedButton1, ViewF->SpeedButton2, ViewF->SpeedButton3})
        EXPECT_EQ(button->toolTip(), QString()) << "no built-in text for the viewer";
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(Language, ASectionNamedEnglishIsLoadedOnlyWhenTheWindowFirstShows)
{
    WriteLanguages("[english]\nm001=Preview from the file\nm037=Turn left\n");
    // Create instead of Start keeps loading and first showing apart, so that the state between the
    // two can be checked.
    TScanF &f = Create();
    // Nothing was stored: start-up loads the built-in texts.
    EXPECT_EQ(LangStrings.Lines(), BuiltIn());
    EXPECT_EQ(LanguageName, "english");
    f.show();
    // The section replaces the whole list. The two lines are not merged into the built-in ones, so
    // a key missing from the section has no text at all.
    EXPECT_EQ(LangStrings.Lines(),
              (std::vector<std::string>{"m001=Preview from the file", "m037=Turn left"}));
    EXPECT_EQ(f.ToolButton6->toolTip(), QStringLiteral("Preview from the file"));
    EXPECT_EQ(ViewF->SpeedButton1->toolTip(), QStringLiteral("Turn left"));
    EXPECT_EQ(Stored("Language"), "english");
}

// The stored "magyar" finds the section [Magyar], so case does not matter in the search. The name
// stays in use and stored as it was written, not as the section spells it.
TEST_F(Language, ASectionWithoutASomeKeysLeavesTheirTextsEmpty)
{
    WriteLanguages(TwoLanguages);
    Store("Language", "magyar");
    TScanF &f = Start();
    EXPECT_EQ(LanguageName, "magyar");
    EXPECT_EQ(Stored("Language"), "magyar");
    EXPECT_EQ(f.ToolButton6->toolTip(), QStringLiteral("Előnézet"));
    EXPECT_EQ(f.ToolButton7->toolTip(), QString()) << "no built-in text fills a gap";
    EXPECT_EQ(Status(), QStringLiteral("Távoli szkenner: Nincs kapcsolat"));

    // The other section lacks "m001" and the status texts.
    ApplyLanguage("Français");
    EXPECT_EQ(f.ToolButton6->toolTip(), QStringLiteral("Aperçu"));
    // The same name is applied again with other contents: m001 is gone and m002 is new, so the
    // first button must lose its text and the second gain one.
    WriteLanguages("[Français]\nm002=Numérisation\n");
    ApplyLanguage("Français");
    EXPECT_EQ(f.ToolButton6->toolTip(), QString());
    EXPECT_EQ(f.ToolButton7->toolTip(), QStringLiteral("Numérisation"));
    // Both halves of the status, m015 and m023, are missing from the section, which leaves just
    // the separator.
    EXPECT_EQ(Status(), QStringLiteral(": "));
    EXPECT_EQ(LanguageF->windowTitle(), QString());
}

TEST_F(Language, EveryTargetOfEveryWindowGetsTheTextOfItsKey)
{
    WriteLanguages(ProbeSection());
    TScanF &f = Start();
    ApplyLanguage("Probe");
    // The array takes the shown texts while it is initialised, so it has to stand after
    // ApplyLanguage; filled earlier it would hold the English texts of the first show.
    const struct
    {
        QString shown;
        const char *key;
    } targets[] = {
        {f.ToolButton6->toolTip(), "m001"},
        {f.ToolButton7->toolTip(), "m002"},
        {f.ToolButton9->toolTip(), "m003"},
        {f.NxTextColumn2->Header(), "m004"},
        {f.NxTextColumn1->Header(), "m005"},
        {f.ToolButton5->toolTip(), "m006"},
        {f.ToolButton1->toolTip(), "m007"},
        {f.ToolButton2->toolTip(), "m008"},
        {f.ToolButton3->toolTip(), "m009"},
        {f.ToolButton10->toolTip(), "m010"},
        {f.ToolButton11->toolTip(), "m011"},
        {f.ToolButton4->toolTip(), "m012"},
        {f.ComboBox2->toolTip(), "m013"},
        {f.ToolButton14->toolTip(), "m028"},
        {f.ToolButton15->toolTip(), "m026"},
        {ScanchF->Label1->text(), "m014"},
        {ScanchF->Label2->text(), "m015"},
        {ScanchF->Edit1->toolTip(), "m016"},
        {ScanchF->Edit2->toolTip(), "m017"},
        {ScanchF->Button1->text(), "m018"},
        {ScanchF->Button2->text(), "m019"},
        {ScanchF->windowTitle(), "m016"},
        {LanguageF->windowTitle(), "m026"},
        {LanguageF->Label1->text(), "m027"},
        {aboutF->windowTitle(), "m028"},
        {ViewF->SpeedButton1->toolTip(), "m037"},
        {ViewF->SpeedButton2->toolTip(), "m038"},
        {ViewF->SpeedButton3->toolTip(), "m039"},
        {SearchF->windowTitle(), "m029"},
        {SearchF->Button1->text(), "m030"},
        {SearchF->Button2->text(), "m019"},
        {SearchF->NxTextColumn1->Header(), "m031"},
        {SearchF->NxTextColumn2->Header(), "m032"},
        {SearchF->Label1->text(), "m033"},
    };
    for (const auto &t : targets)
        EXPECT_EQ(t.shown.toStdString(), std::string("T-") + t.key);
    // The main window's caption is no language text.
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Orvane v1.01"));
    // Labels grow with their texts.
    EXPECT_GE(ScanchF->Label1->width(),
              ScanchF->Label1->fontMetrics().horizontalAdvance(QStringLiteral("T-m014")));
}

// Three loads of one name meet three states of the file: a first text, a changed text and no file.
// The last falls back, and then LanguageName tells what is shown while the stored value keeps what
// was asked for.
TEST_F(Language, TheFileIsReadAfreshAtEveryLoad)
{
    WriteLanguages("[Magyar]\nm001=egy\n");
    TScanF &f = Start();
    ApplyLanguage("Magyar");
    EXPECT_EQ(f.ToolButton6->toolTip(), QStringLiteral("egy"));
    WriteLanguages("[Magyar]\nm001=kettő\n");
    ApplyLanguage("Magyar");
    EXPECT_EQ(f.ToolButton6->toolTip(), QStringLiteral("kettő"));
    QFile::remove(QString::fromLocal8Bit(LanguageFilePath().c_str()));
    ApplyLanguage("Magyar");
    EXPECT_EQ(f.ToolButton6->toolTip(), QStringLiteral("Preview"));
    EXPECT_EQ(LanguageName, "english");
    EXPECT_EQ(Stored("Language"), "Magyar") << "the name asked for is stored";
}

TEST_F(Language, TheDialogListsTheSectionsAndShowsTheCurrentName)
{
    WriteLanguages(TwoLanguages + "[English]\nm001=Preview\n");
    Store("Language", "Magyar");
    Start();
    LanguageF->show();
    QComboBox *box = LanguageF->ComboBox1;
    // The sections appear in file order and spelling, and the later checks index the items, so a
    // wrong count ends the test here.
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), QStringLiteral("Magyar"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("Français"));
    EXPECT_EQ(box->itemText(2), QStringLiteral("English"));
    EXPECT_EQ(box->currentText(), QStringLiteral("Magyar"));
    EXPECT_EQ(Stored("Language"), "Magyar") << "showing the dialog changes nothing";
    LanguageF->hide();

    // Without a file the list is empty.
    QFile::remove(QString::fromLocal8Bit(LanguageFilePath().c_str()));
    LanguageF->show();
    EXPECT_EQ(box->count(), 0);
    // The box is editable, so its text lives in the line edit and survives without a matching list
    // item.
    EXPECT_EQ(box->currentText(), QStringLiteral("Magyar"));
}

TEST_F(Language, TypingFrAppliesTheBuiltInTextsAfterEachKeyAndStoresWhatWasTyped)
{
    WriteLanguages(TwoLanguages);
    Store("Language", "Magyar");
    TScanF &f = Start();
    ASSERT_EQ(f.ToolButton6->toolTip(), QStringLiteral("Előnézet"));

    LanguageF->show();
    QLineEdit *edit = LanguageF->ComboBox1->lineEdit();
    // With the old name selected, the first key replaces it; otherwise the letters would be added
    // to "Magyar".
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("F"));
    EXPECT_EQ(Stored("Language"), "F");
    EXPECT_EQ(LanguageName, "english");
    EXPECT_EQ(f.ToolButton6->toolTip(), QStringLiteral("Preview"));
    // "Fr" begins the name of an existing section and still gets the built-in texts: a section is
    // found by its whole name, not by a prefix.
    QTest::keyClicks(edit, QStringLiteral("r"));
    EXPECT_EQ(Stored("Language"), "Fr");
    EXPECT_EQ(LanguageName, "english");
    EXPECT_EQ(LangStrings.Lines(), BuiltIn());
    EXPECT_EQ(LanguageF->ComboBox1->currentText(), QStringLiteral("Fr"));
    EXPECT_TRUE(LanguageF->isVisible()) << "typing does not close the dialog";

    // At the next start the stored name falls back again and "english" is stored.
    Destroy();
    Start();
    EXPECT_EQ(Stored("Language"), "english");
}

TEST_F(Language, PickingASectionAppliesItStoresItAndClosesTheDialog)
{
    WriteLanguages(TwoLanguages);
    TScanF &f = Start();
    bool closedWhileOpen = false;
    // This must be set up before ToolButton15Click, which blocks until the dialog closes. The
    // timer behind WhenModal fires in the dialog's own event loop and makes the pick there.
    WhenModal([&](QWidget &) {
        QComboBox *box = LanguageF->ComboBox1;
        box->showPopup();
        QAbstractItemView *list = box->view();
        const QModelIndex magyar = list->model()->index(0, 0);
        list->setCurrentIndex(magyar);
        // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
        // list widget itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(magyar).center());
        // Taken while the click handler's modal loop is still running, this shows that the pick
        // itself closed the dialog.
        closedWhileOpen = !LanguageF->isVisible();
    });
    f.ToolButton15Click(); // returns when the dialog closes
    EXPECT_TRUE(closedWhileOpen);
    EXPECT_FALSE(LanguageF->isVisible());
    EXPECT_EQ(LanguageName, "Magyar");
    EXPECT_EQ(Stored("Language"), "Magyar");
    EXPECT_EQ(f.ToolButton6->toolTip(), QStringLiteral("Előnézet"));
    EXPECT_EQ(LanguageF->windowTitle(), QStringLiteral("Nyelv"));
}

TEST_F(Language, OpeningAndClosingTheListWithoutPickingClosesTheDialogAndChangesNothing)
{
    WriteLanguages(TwoLanguages);
    TScanF &f = Start();
    // The popup opens and closes without a choice. That alone has to end the dialog, or
    // ToolButton15Click below would not return.
    WhenModal([&](QWidget &) {
        LanguageF->ComboBox1->showPopup();
        LanguageF->ComboBox1->hidePopup();
    });
    f.ToolButton15Click();
    EXPECT_FALSE(LanguageF->isVisible());
    EXPECT_EQ(LanguageName, "english");
    EXPECT_EQ(Stored("Language"), "english");
    EXPECT_EQ(f.ToolButton6->toolTip(), QStringLiteral("Preview"));
}

TEST_F(Language, ABadFileOrAnOddStoredNameFallsBackToEnglishSilently)
{
    // The fixed seed gives the same bytes at each run, so a failure can be repeated.
    std::mt19937 random(99);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string garbage(200000, '\0');
    for (char &c : garbage)
        c = static_cast<char>(byte(random));
    const std::string huge(1 << 20, 'y');
    // A section that exists but holds no key=value line counts as no section: "m001" followed by a
    // megabyte of y has no equals sign and so yields nothing. The last name gives its length of
    // six bytes explicitly.
    const struct
    {
        const char *what;
        std::string file;
        std::string stored; // never printed: some are a megabyte long
    } cases[] = {
        {"binary garbage", garbage, "Magyar"},
        {"no equals signs", "[Magyar]\nnothing here\nnor here\n", "Magyar"},
        {"a megabyte line", "[Magyar]\nm001" + huge + "\n", "Magyar"},
        {"a megabyte name", TwoLanguages, huge},
        {"a name of control bytes", TwoLanguages, std::string("\x01\x02[]=\x7f", 6)},
    };
    for (const auto &c : cases) {
        WriteLanguages(c.file);
        // All cases share one settings folder, and each start leaves "english" stored, so the odd
        // name has to be stored anew for each case.
        Store("Language", c.stored);
        TScanF &f = Start();
        EXPECT_EQ(LangStrings.Lines(), BuiltIn()) << c.what;
        EXPECT_EQ(f.ToolButton6->toolTip(), QStringLiteral("Preview")) << c.what;
        // The name falls back, and the first application stores the fallback's name.
        EXPECT_TRUE(Stored("Language") == "english") << c.what;
        EXPECT_TRUE(messages.Messages().empty()) << c.what;
        Destroy();
    }

    // A megabyte text is cut, not refused, and the window still shows.
    WriteLanguages("[Magyar]\nm001=" + huge + "\n");
    Store("Language", "Magyar");
    TScanF &f = Start();
    // The limit applies to the text after the equals sign: of its 1048576 characters 2047 remain.
    EXPECT_EQ(f.ToolButton6->toolTip().size(), 2047);
}

} // namespace
