#pragma once
// What every dialog test needs: an offscreen application with HOME in a
// temporary folder, the application context with its store in a folder of
// its own, and scripted prompts that stand in for the user at every modal
// run, message box and chooser.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <ostream>
#include <stdexcept>

#include "dialogs/dialogseam.h"
#include "process/appsettings.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// Answers modal interactions from queues the test fills; anything the test
// did not expect fails the test (and cancels).
class ScriptedPrompts : public seam::Prompts {
public:
    using DialogScript = std::function<int(QDialog&)>;

    std::deque<DialogScript> dialogs;  // one per expected modal run
    std::deque<QString> folders;       // one per expected folder chooser
    QStringList infos;                 // texts of the message boxes shown
    QStringList shownDialogs;          // object names (class names if none) of runs
    int depthSeen = -1;                // open-dialog count during the last run

    int execDialog(QDialog& dialog) override {
        shownDialogs << (dialog.objectName().isEmpty()
                             ? QString::fromLatin1(dialog.metaObject()->className())
                             : dialog.objectName());
        depthSeen = seam::dialogDepth();
        if (dialogs.empty()) {
            ADD_FAILURE() << "unexpected modal run of " << shownDialogs.last().toStdString();
            return QDialog::Rejected;
        }
        DialogScript script = std::move(dialogs.front());
        dialogs.pop_front();
        return script(dialog);
    }
    void showInfo(QWidget*, const QString&, const QString& text) override { infos << text; }
    QString chooseDirectory(QWidget*, const QString&, const QString&) override {
        if (folders.empty()) {
            ADD_FAILURE() << "unexpected folder chooser";
            return {};
        }
        const QString f = folders.front();
        folders.pop_front();
        return f;
    }
};

// Scripts for the common answers: check that the dialog run is of the
// expected class, let `edit` play the user, then press OK or Cancel.
template <class Dialog>
ScriptedPrompts::DialogScript answer(int code, std::function<void(Dialog&)> edit) {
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
ScriptedPrompts::DialogScript pressOk(std::function<void(Dialog&)> edit = {}) {
    return answer<Dialog>(QDialog::Accepted, std::move(edit));
}
template <class Dialog = QDialog>
ScriptedPrompts::DialogScript pressCancel(std::function<void(Dialog&)> edit = {}) {
    return answer<Dialog>(QDialog::Rejected, std::move(edit));
}

// A fresh application context and scripted prompts for each test; checks that
// every scripted answer was used and the open-dialog count is back to 0.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        AppSettings::Places places;
        places.storeFile = m_dir.filePath(".calvora/Calvora.conf");
        places.applicationDir = "/opt/calvora/bin";
        places.home = m_dir.path();
        AppSettings::create(std::make_unique<AppSettings>(places));
        seam::setPrompts(&prompts);
    }
    void TearDown() override {
        EXPECT_TRUE(prompts.dialogs.empty()) << "scripted dialog runs left over";
        EXPECT_TRUE(prompts.folders.empty()) << "scripted folders left over";
        EXPECT_EQ(seam::dialogDepth(), 0);
        seam::setPrompts(nullptr);
        AppSettings::destroy();
    }
    AppSettings& settings() { return *appSettings(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    ScriptedPrompts prompts;

private:
    QTemporaryDir m_dir;
};

// main() of a dialog test program: offscreen, HOME in a temporary folder.
#define CALVORA_DIALOG_TEST_MAIN()                  \
    int main(int argc, char** argv) {               \
        qputenv("QT_QPA_PLATFORM", "offscreen");    \
        QTemporaryDir home;                         \
        qputenv("HOME", home.path().toLocal8Bit()); \
        QApplication app(argc, argv);               \
        ::testing::InitGoogleTest(&argc, argv);     \
        return RUN_ALL_TESTS();                     \
    }
