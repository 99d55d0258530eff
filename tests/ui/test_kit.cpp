// The helper kit every window uses: names next to an image, the EXIF combo
// boxes with their blank item, the wait cursor, the dialog depth around real
// modal runs, the common boxes, the folder chooser that remembers its folder,
// where every chooser starts, and What's This help with links.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QWhatsThisClickedEvent>
#include <vector>

#include "support/guitest.h"
#include "ui/chooserstart.h"
#include "ui/guikit.h"
#include "ui/jwaitcursor.h"
#include "ui/jwhatsthis.h"

namespace {

// Code 3 stands twice and 0 comes last, so a mix-up of code and position shows. With the blank at
// item 0, entry i of the list is item i + 1 of the box.
const ChoiceList kList = {{3, "three"}, {7, "seven"}, {3, "three again"}, {0, "zero"}};

using Kit = GuiTest;

}  // namespace

TEST_F(Kit, WithExtension) {
    // The extension comes without its dot and replaces what follows the last dot of the file name
    // alone: a.b.tif keeps a.b, and the dot in photos.d stays because it belongs to the folder. A
    // bare name comes back with ./ in front, while a file in the root folder keeps its single
    // slash.
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"/photos/a.b.tif", "nzp", "/photos/a.b.nzp"},
        {"a.tif", "nzp", "./a.nzp"},
        {"/photos/noext", "nzf", "/photos/noext.nzf"},
        {"rel/dir/x.jpeg", "nzp", "rel/dir/x.nzp"},
        {"/a.tif", "nzp", "/a.nzp"},
        {"/photos.d/name", "nzp", "/photos.d/name.nzp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withExtension(c.path, c.extension), c.expected) << c.path;
}

TEST_F(Kit, ChoiceComboWithBlank) {
    QComboBox combo;
    fillChoiceComboWithBlank(&combo, kList, "---");
    ASSERT_EQ(combo.count(), 5);
    EXPECT_EQ(combo.itemText(0), "---");
    EXPECT_EQ(combo.itemText(4), "zero");
    // The popup grows with the list up to 15 rows: 5 items show 5, the 21 items below show 15.
    EXPECT_EQ(combo.maxVisibleItems(), 5);
    ChoiceList long20;
    for (int i = 0; i < 20; ++i)
        long20.push_back({i, QString::number(i)});
    fillChoiceComboWithBlank(&combo, long20, "---");
    EXPECT_EQ(combo.count(), 21);  // refilled, not appended
    EXPECT_EQ(combo.maxVisibleItems(), 15);

    fillChoiceComboWithBlank(&combo, kList, "---");
    struct Case {
        int select;   // code given to selectChoiceWithBlank
        int item;     // item selected afterwards
        int current;  // currentChoiceWithBlank afterwards
    } cases[] = {
        {7, 2, 7},   {-1, 0, -1},  // negative: the blank
        {-5, 0, -1}, {3, 3, 3},    // the last entry with the code
        {0, 4, 0},   {42, 4, 0},   // unknown: unchanged
    };
    // The rows run in order on one box, and the last relies on the one before: 42 is not in the
    // list, so item 4 with code 0 stays selected. Code 7 is entry 1 and so item 2. Code 3 matches
    // entries 0 and 2, and the later one wins, giving item 3. Both -1 and -5 select the blank,
    // which reads back as -1.
    for (const Case& c : cases) {
        selectChoiceWithBlank(c.select, &combo, kList);
        EXPECT_EQ(combo.currentIndex(), c.item) << c.select;
        EXPECT_EQ(currentChoiceWithBlank(&combo, kList), c.current) << c.select;
    }
    // Items past the list (a shorter list than the box holds) and no item read as blank.
    combo.addItem("extra");
    // Item 5 would be entry 4, but the list ends at entry 3, so it must not be used as an index.
    combo.setCurrentIndex(5);
    EXPECT_EQ(currentChoiceWithBlank(&combo, kList), -1);
    combo.setCurrentIndex(-1);
    EXPECT_EQ(currentChoiceWithBlank(&combo, kList), -1);
}

TEST_F(Kit, WaitCursorsNest) {
    // Qt keeps override cursors on a stack and gives null when it is empty. One left over from an
    // earlier test would upset the checks below.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        JWaitCursor outer;
        {
            JWaitCursor inner;
            ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            inner.restore();
            // A second pop would take the outer guard's cursor off the shared stack, so a guard
            // must know that it has already restored.
            inner.restore();  // early restore, then the destructor: once in all
        }
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << "the outer guard still holds";
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(Kit, DialogDepthCountsOpenDialogs) {
    EXPECT_TRUE(AppContext::noDialogOpen());
    // The argument is easy to misread: false adds an open dialog and true takes one away. Two up
    // and one down leave one open, and the next true brings the count to zero.
    AppContext::adjustDialogDepth(false);
    AppContext::adjustDialogDepth(false);
    AppContext::adjustDialogDepth(true);
    EXPECT_FALSE(AppContext::noDialogOpen());
    AppContext::adjustDialogDepth(true);
    EXPECT_TRUE(AppContext::noDialogOpen());

    // A real box counts while it is up, also nested in a dialog, and not after.
    QtPrompts real;
    std::vector<int> depthSeen;
    // A modal call returns only when its window closes, so what happens inside is set up
    // beforehand. The dialog's callback registers one for the message box and then opens that box
    // at depth 2; the inner callback presses Ok and rejects the dialog, which lets both calls
    // return in turn.
    onNextModal([&](QWidget* outer) {
        depthSeen.push_back(AppContext::dialogDepth());
        onNextModal([&, outer](QWidget* inner) {
            depthSeen.push_back(AppContext::dialogDepth());
            static_cast<QMessageBox*>(inner)->button(QMessageBox::Ok)->click();
            static_cast<QDialog*>(outer)->reject();
        });
        MessageRequest inner;
        inner.parent = outer;
        real.message(inner);
    });
    QDialog dialog;
    EXPECT_EQ(real.runDialog(dialog), QDialog::Rejected);
    EXPECT_EQ(depthSeen, (std::vector<int>{1, 2}));
    EXPECT_TRUE(AppContext::noDialogOpen());
}

TEST_F(Kit, BoxesAskThroughPromptsCaptionedCalvora) {
    // The answers are button indexes, used up in order: 0 is Yes and 1 is No for the questions,
    // and 0 is the single button of the other two boxes.
    scripted.messageAnswers = {0, 1, 0, 0};
    EXPECT_TRUE(askYesNo(nullptr, "Clear preferences and other saved data?"));
    EXPECT_FALSE(askYesNo(nullptr, "Again?"));
    showInfoBox(nullptr, "Done.");
    showWarning(nullptr, "Failed.");
    ASSERT_EQ(scripted.asked.size(), 4u);
    struct Want {
        const char* kind;
        QStringList buttons;
    } want[] = {{"question", {"Yes", "No"}},
                {"question", {"Yes", "No"}},
                {"information", {"Okay"}},
                {"warning", {"OK"}}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(scripted.asked[i].kind, want[i].kind) << i;
        EXPECT_EQ(scripted.asked[i].caption, "Calvora") << i;
        EXPECT_EQ(scripted.asked[i].buttons, want[i].buttons) << i;
    }
}

TEST_F(Kit, RealQuestionBoxDefaultsToYesAndEscapesToNo) {
    QtPrompts real;
    ScopedPrompts scope(&real);
    struct Case {
        int key;
        bool expected;
    } cases[] = {{Qt::Key_Return, true}, {Qt::Key_Escape, false}};
    for (const Case& c : cases) {
        // Registered before askYesNo, which blocks until the box closes. Holding c by reference
        // works because the callback runs within the same round of the loop.
        onNextModal([&](QWidget* box) {
            EXPECT_EQ(box->windowTitle(), "Calvora");
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
        });
        EXPECT_EQ(askYesNo(nullptr, "Proceed?"), c.expected) << c.key;
    }
}

TEST_F(Kit, ChooseDirectoryRemembersTheFolder) {
    presetQuickStart();
    ASSERT_TRUE(AppContext::create());
    const QString batch = home() + "/data/batch";
    ASSERT_TRUE(QDir().mkpath(batch));
    ASSERT_TRUE(QDir().mkpath(home() + "/Pictures"));
    // An empty string is a cancelled chooser, so the three calls below cancel, pick batch and
    // cancel again. The text of the last recorded request is the folder the chooser started in.
    scripted.folderAnswers = {QString(), batch, QString()};
    EXPECT_EQ(chooseDirectory(nullptr, "Pick", "batch/in_dir"), "");
    EXPECT_EQ(scripted.asked.back().text, home() + "/Pictures")
        << "starts in the user's pictures when nothing is stored";
    EXPECT_FALSE(appSettings()->contains("batch/in_dir")) << "cancel stores nothing";
    EXPECT_EQ(chooseDirectory(nullptr, "Pick", "batch/in_dir"), batch);
    EXPECT_EQ(appSettings()->readEntry("batch/in_dir", ""), batch);
    EXPECT_EQ(chooseDirectory(nullptr, "Pick", "batch/in_dir"), "");
    EXPECT_EQ(scripted.asked.back().text, batch);
    EXPECT_EQ(scripted.asked.back().caption, "Pick");
    EXPECT_EQ(appSettings()->readEntry("batch/in_dir", ""), batch);

    // The folder is gone: the chooser is not sent looking for it, and the
    // setting stays until a folder is chosen.
    ASSERT_TRUE(QDir(batch).removeRecursively());
    scripted.folderAnswers = {QString()};
    EXPECT_EQ(chooseDirectory(nullptr, "Pick", "batch/in_dir"), "");
    EXPECT_EQ(scripted.asked.back().text, home() + "/Pictures");
    EXPECT_EQ(appSettings()->readEntry("batch/in_dir", ""), batch);
}

// Where a chooser opens, in a tree of: photos/ with photos/a.tif, app/
// without its Images folder, a home with Pictures, a home without, and
// nothing at "gone".
TEST(ChooserStart, NeverAFolderThatDoesNotExist) {
    TestDir root;
    ASSERT_TRUE(root.isValid());
    // mkpath makes the parents too, so home comes with home/Pictures. The names gone, gone2 and
    // nohome used below are not created.
    for (const char* folder : {"photos", "app", "home/Pictures", "bare"})
        ASSERT_TRUE(QDir().mkpath(root.file(folder)));
    QFile file(root.file("photos/a.tif"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    using K = ChooserKind;
    // The cases fix the search order: the start itself, the fallbacks in turn, Pictures in the
    // home, the home, and last the root folder. With the fallbacks gone2 and photos, gone2 is
    // skipped and photos is taken. For Save, a file name at the end of the path survives the move:
    // gone/deeper/x.tif becomes home/Pictures/x.tif. The trailing slash of gone/ leaves no name to
    // carry over.
    struct Case {
        const char* name;
        K kind;
        const char* start;  // relative to the tree; "" stays empty
        std::vector<const char*> fallbacks;
        const char* home;
        const char* expected;  // relative to the tree; "/" is the root folder
    } cases[] = {
        {"an existing folder", K::Open, "photos", {}, "home", "photos"},
        {"an existing file is selected", K::Open, "photos/a.tif", {}, "home", "photos/a.tif"},
        {"gone: the pictures", K::Open, "gone", {}, "home", "home/Pictures"},
        {"a missing default beside the program",
         K::Open,
         "app/Images",
         {},
         "home",
         "home/Pictures"},
        {"nothing stored", K::Open, "", {}, "home", "home/Pictures"},
        {"the first fallback that exists", K::Open, "gone", {"gone2", "photos"}, "home", "photos"},
        {"a home without pictures", K::Open, "gone", {}, "bare", "bare"},
        {"no home at all", K::Open, "gone", {}, "nohome", "/"},
        {"a proposal stays",
         K::Save,
         "photos/a_filtered.tif",
         {"app"},
         "home",
         "photos/a_filtered.tif"},
        {"a proposal in a gone folder moves",
         K::Save,
         "gone/a_filtered.tif",
         {"photos"},
         "home",
         "photos/a_filtered.tif"},
        {"a proposal without fallbacks",
         K::Save,
         "gone/deeper/x.tif",
         {},
         "home",
         "home/Pictures/x.tif"},
        {"a save folder", K::Save, "photos", {}, "home", "photos"},
        {"a gone save folder proposes no name", K::Save, "gone/", {}, "home", "home/Pictures"},
    };
    // Empty must stay empty, as it stands for nothing stored, and / must stay the real root; other
    // paths go below the temporary tree.
    auto inTree = [&](const QString& rel) {
        if (rel.isEmpty())
            return rel;
        return rel == "/" ? rel : root.file(rel);
    };
    for (const Case& c : cases) {
        QStringList fallbacks;
        for (const char* f : c.fallbacks)
            fallbacks << inTree(f);
        EXPECT_EQ(chooserStart(inTree(c.start), c.kind, fallbacks, inTree(c.home)),
                  inTree(c.expected))
            << c.name;
    }
}

TEST_F(Kit, WhatsThisLinksComeBackAsClicks) {
    QWidget widget;
    JWhatsThis* help = makeWhatsThis(&widget, "See <a href=\"batch.htm\">batch</a>.");
    EXPECT_EQ(widget.whatsThis(), help->text());
    help->setText("Other <a href=\"index.htm\">guide</a>");
    EXPECT_EQ(widget.whatsThis(), "Other <a href=\"index.htm\">guide</a>");
    QSignalSpy clicks(help, &JWhatsThis::onClicked);
    for (const char* href : {"index.htm", ""}) {
        // Qt sends this event to a widget when a link in its help popup is clicked, so the test
        // needs no popup.
        QWhatsThisClickedEvent event(href);
        EXPECT_TRUE(QApplication::sendEvent(&widget, &event)) << "taken, so the popup closes";
    }
    ASSERT_EQ(clicks.count(), 1) << "an empty link says nothing";
    EXPECT_EQ(clicks.at(0).at(0).toString(), "index.htm");
    showWhatsThis(nullptr);  // nothing happens
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
