// The three small dialogs, run for real through QtPrompts and answered with
// keys and clicks: the text prompt tells an empty answer from a cancelled
// one and takes Enter, the text viewer opens at the end or the top without
// wrapping, and the about box shows the context's version.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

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
