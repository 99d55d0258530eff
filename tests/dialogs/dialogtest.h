#pragma once
// What the dialog tests add to the widget fixture: the settings store of the
// application context, scripted prompts that also count every modal run in
// the dialog depth (as the real prompts do) and answer plain notices, and
// scripts that check which dialog they answer.

#include <gtest/gtest.h>

#include <QDialog>
#include <functional>
#include <ostream>

#include "process/settings/appsettings.h"
#include "support/guitest.h"
#include "support/scriptedprompts.h"
#include "ui/dialogdepth.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

class CountingPrompts : public ScriptedPrompts {
public:
    int depthSeen = -1;  // the dialog depth during the last modal run

    int runDialog(QDialog& dialog) override {
        DialogDepthGuard depth;
        depthSeen = DialogDepth::depth();
        return ScriptedPrompts::runDialog(dialog);
    }
    // Information and warning boxes with nothing queued are answered with
    // their first button; what they said is in asked.
    int message(const MessageRequest& r) override {
        if (messageAnswers.empty() &&
            (r.kind == MessageKind::Information || r.kind == MessageKind::Warning))
            messageAnswers.push_back(0);
        return ScriptedPrompts::message(r);
    }
    // The texts of the information boxes, in order.
    QStringList infos() const { return textsOf("information"); }
    // The texts of the warning boxes, in order.
    QStringList warnings() const { return textsOf("warning"); }
    // The object names of the dialogs run, in order.
    QStringList shownDialogs() const { return textsOf("dialog"); }

private:
    QStringList textsOf(const QString& kind) const {
        QStringList t;
        for (const Question& q : asked)
            if (q.kind == kind)
                t << q.text;
        return t;
    }
};

// Scripts for the dialog runs: check that the dialog run is of the expected
// class, let `edit` play the user, then press OK or Cancel.
template <class Dialog>
std::function<int(QDialog&)> answer(int code, std::function<void(Dialog&)> edit) {
    return [code, edit](QDialog& d) {
        auto* dialog = qobject_cast<Dialog*>(&d);
        if (!dialog) {
            ADD_FAILURE() << "expected a " << Dialog::staticMetaObject.className() << ", got a "
                          << d.metaObject()->className();
            return int(QDialog::Rejected);
        }
        if (edit)
            edit(*dialog);
        return code;
    };
}
template <class Dialog = QDialog>
std::function<int(QDialog&)> pressOk(std::function<void(Dialog&)> edit = {}) {
    return answer<Dialog>(QDialog::Accepted, std::move(edit));
}
template <class Dialog = QDialog>
std::function<int(QDialog&)> pressCancel(std::function<void(Dialog&)> edit = {}) {
    return answer<Dialog>(QDialog::Rejected, std::move(edit));
}

// The application's settings store in the test's home folder; checks that
// every scripted answer was used and the dialog depth is back to 0.
class DialogTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        AppSettings::create();
    }
    void TearDown() override {
        EXPECT_TRUE(prompts.allAnswered()) << "scripted answers left over";
        EXPECT_EQ(DialogDepth::depth(), 0);
        GuiTest::TearDown();
    }
    AppSettings& settings() { return *appSettings(); }

    CountingPrompts prompts;

private:
    ScopedPrompts m_scope{&prompts};
};
