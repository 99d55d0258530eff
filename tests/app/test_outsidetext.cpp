// Texts from outside (file and folder names, metadata, the messages that
// carry them) show as they stand in every box, label, tip and viewer: a name
// that looks like markup is never taken for markup.

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QTabBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <functional>

#include "apptest.h"
#include "dialogs/preferencesdlg.h"
#include "panels/metadataviewer.h"
#include "ui/guikit.h"
#include "ui/inputbox.h"
#include "ui/prompts.h"

namespace {

// A path that, read as markup, is a heading and italics (the folders
// "<h1>BIG<" and "h1><i>x"), and a file name alike (no "/" in it).
const QString kName = QStringLiteral("<h1>BIG</h1><i>x");
const QString kFileName = QStringLiteral("<h1>BIG<i>x");

// What a label or tip shows: its text, or the text of its markup.
QString shownText(const QString& text, Qt::TextFormat format) {
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

QString shown(const QLabel* label) {
    return label ? shownText(label->text(), label->textFormat()) : QStringLiteral("(no label)");
}

class OutsideText : public MainWindowTest {
public:
    MainWindow& mainWindow() { return *window; }
    QString folder() const { return home(); }
    ScriptedPrompts& script() { return scripted; }

    // Runs `act`, which opens a real message box, and gives what the box's
    // text shows; the box is answered with its first button.
    static QString boxText(const std::function<void()>& act) {
        QtPrompts real;
        ScopedPrompts use(&real);
        QString seen = QStringLiteral("(no box)");
        onNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) {
                w->close();
                return;
            }
            seen = shown(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
            box->buttons().first()->click();
        });
        act();
        return seen;
    }

    // Opens a small TIFF whose name is kFileName + ".tif".
    void openOddlyNamedPhoto() {
        const QString path = home() + "/" + kFileName + ".tif";
        writeSmallTiff(path, 20, 10);
        window->openFile(path);
    }
};

struct Place {
    const char* name;
    // Puts the name in front of the user there; gives every text shown.
    std::function<QStringList(OutsideText&)> show;
    const QString& expected = kName;
};

void PrintTo(const Place& p, std::ostream* os) {
    *os << p.name;
}

class OutsideTextTest : public OutsideText, public ::testing::WithParamInterface<Place> {};

TEST_P(OutsideTextTest, ShowsTheNameAsItStands) {
    const QStringList texts = GetParam().show(*this);
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& text : texts)
        EXPECT_TRUE(text.contains(GetParam().expected)) << text.toStdString();
}

const Place kPlaces[] = {
    {"ErrorBoxOfOpen",
     [](OutsideText& t) {
         // A folder named like an image, as the issue found it.
         const QString path = t.folder() + "/" + kName + ".tif";
         QDir().mkpath(path);
         return QStringList{OutsideText::boxText([&] { t.mainWindow().openFile(path); })};
     }},
    {"QuestionBox",
     [](OutsideText& t) {
         return QStringList{OutsideText::boxText(
             [&] { askYesNo(&t.mainWindow(), "Replace " + kName + ".tif?"); })};
     }},
    {"TextPrompt",
     [](OutsideText&) {
         InputBox box(nullptr, "Name for " + kName, QString());
         return QStringList{shown(box.findChild<QLabel*>())};
     }},
    {"PreferencesFolders",
     [](OutsideText& t) {
         appSettings()->writeEntry("scratch/scratch_dir", t.folder() + "/" + kName);
         appSettings()->writeEntry("profile_dlg/profiles_folder", t.folder() + "/" + kName);
         QStringList texts;
         t.script().dialogAnswers = {[&](QDialog& d) {
             auto* dlg = static_cast<PreferencesDlg*>(&d);
             for (QLabel* label : {dlg->tmpfileLabel, dlg->profilesFolderLabel})
                 texts << shown(label) << shownText(label->toolTip(), Qt::AutoText);
             return int(QDialog::Rejected);
         }};
         PreferencesDlg::edit(&t.mainWindow(), nullptr);
         return texts;
     }},
    {"MetadataViewerTabAndCaption",
     [](OutsideText& t) {
         t.openOddlyNamedPhoto();
         t.mainWindow().idle();  // the caption follows the active image there
         MetadataViewer* viewer = t.mainWindow().infoViewer();
         viewer->activate();
         return QStringList{viewer->findChild<QTextBrowser*>(QStringLiteral("text"))->toPlainText(),
                            t.mainWindow().imageStack(0)->tabBar()->tabText(0),
                            t.mainWindow().windowTitle()};
     },
     kFileName},
};

INSTANTIATE_TEST_SUITE_P(Places, OutsideTextTest, ::testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
