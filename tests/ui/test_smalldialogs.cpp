// The three small dialogs, run for real through QtPrompts and answered with
// keys and clicks: the text prompt tells an empty answer from a cancelled
// one and takes Enter, the text viewer opens at the end or the top, a report
// without wrapping and a log wrapped, and the about box shows the context's
// version.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include "support/guitest.h"
#include "ui/aboutbox.h"
#include "ui/inputbox.h"
#include "ui/textbox.h"

namespace {

class SmallDialogs : public GuiTest {
protected:
    QtPrompts real;
    ScopedPrompts scope{&real};
};

QPushButton* buttonNamed(QWidget* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

}  // namespace

TEST_F(SmallDialogs, InputBoxAnswers) {
    struct Case {
        const char* name;
        const char* initial;
        std::function<void(QWidget*)> act;
        QString expected;  // null: cancelled
    } cases[] = {
        {"okay on empty", "", [](QWidget* d) { buttonNamed(d, "&Okay")->click(); }, QString("")},
        {"cancel", "abc", [](QWidget* d) { buttonNamed(d, "&Cancel")->click(); }, QString()},
        {"escape", "abc", [](QWidget* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Escape); },
         QString()},
        {"enter after typing", "",
         [](QWidget* d) {
             QLineEdit* edit = d->findChild<QLineEdit*>();
             QTest::keyClicks(edit, "_out");
             QTest::keyClick(edit, Qt::Key_Return);
         },
         QString("_out")},
        {"initial text kept", "child", [](QWidget* d) { buttonNamed(d, "&Okay")->click(); },
         QString("child")},
    };
    for (const Case& c : cases) {
        onNextModal([&](QWidget* d) {
            EXPECT_EQ(d->windowTitle(), "Calvora") << c.name;
            EXPECT_EQ(d->findChild<QLineEdit*>()->text(), c.initial) << c.name;
            EXPECT_FALSE(AppContext::noDialogOpen()) << c.name;
            c.act(d);
        });
        const QString got = InputBox::getText(nullptr, "Specify child directory name", c.initial);
        EXPECT_EQ(got.isNull(), c.expected.isNull()) << c.name;
        EXPECT_EQ(got, c.expected) << c.name;
    }
    EXPECT_TRUE(AppContext::noDialogOpen());
}

TEST_F(SmallDialogs, TextBoxOpensAtEndOrTopWithoutWrapping) {
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QString("line %1 ").arg(i) + QString(200, QChar('x')) + "\n";
    for (bool toEnd : {true, false}) {
        onNextModal([&](QWidget* d) {
            EXPECT_EQ(d->objectName(), "textbox");
            auto* view = d->findChild<QTextBrowser*>();
            EXPECT_EQ(view->lineWrapMode(), QTextEdit::NoWrap);
            EXPECT_GT(view->horizontalScrollBar()->maximum(), 0) << "long lines stay long";
            const QScrollBar* v = view->verticalScrollBar();
            ASSERT_GT(v->maximum(), 0);
            EXPECT_EQ(v->value(), toEnd ? v->maximum() : 0) << toEnd;
            EXPECT_EQ(view->horizontalScrollBar()->value(), 0) << toEnd;
            buttonNamed(d, "Okay")->click();
        });
        TextBox::showText(text, nullptr, toEnd);
    }
}

// A log (Sidekick Mode's, plain text) wraps at the viewer's width: the end
// of each line, where what happened to a file stands, is in view without
// scrolling sideways, for a line of many words longer than the box and for
// a path of one long word alike.
TEST_F(SmallDialogs, ALogWrapsSoThatEveryLineEndIsInView) {
    const QString path = "/photos/2024/" + QString(150, QChar('p')) + "/IMG_0042.jpg";
    const QString reason = "left out: its pieces do not fit together";
    const QString log = "Processing: " + path + "\nSaved Results To: " + path +
                        "\nIMG_0042_filtered.jpg: extended XMP data (what did not fit into the "
                        "main XMP data) " +
                        reason + "\nDone Processing: " + path + "\n";
    onNextModal([&](QWidget* d) {
        auto* view = d->findChild<QTextBrowser*>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "nothing beyond the right edge";
        for (const QString& end : {reason, QString("/IMG_0042.jpg")}) {
            SCOPED_TRACE(end.toStdString());
            const QTextCursor found = view->document()->find(end);
            ASSERT_FALSE(found.isNull());
            // The found text's last character, where the cursor stands.
            EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect(found)));
            EXPECT_LE(view->cursorRect(found).right(), view->viewport()->width());
        }
        buttonNamed(d, "Okay")->click();
    });
    prompts().showPlainText(nullptr, log, true);
}

TEST_F(SmallDialogs, AboutBoxShowsTheVersion) {
    presetQuickStart();
    ASSERT_TRUE(AppContext::create());
    AboutBox box(nullptr);
    EXPECT_EQ(box.windowTitle(), "About Calvora");
    EXPECT_GE(box.width(), 340);
    EXPECT_GE(box.height(), 340);
    const QString shown = box.view()->toPlainText();
    EXPECT_TRUE(shown.contains(QString::fromUtf8("Calvora\u2122 2.2.0"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Quick, easy, and effective noise removal for digital images"));
    onNextModal([](QWidget* d) { QTest::keyClick(d, Qt::Key_Return); });
    EXPECT_EQ(prompts().runDialog(box), QDialog::Accepted);
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
