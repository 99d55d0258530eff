#pragma once
// The one fixture of the widget tests: widgets on the offscreen platform,
// HOME and XDG_CONFIG_HOME in a temporary folder for each test (so that no
// test reads or writes the user's settings), every modal question answered by
// a ScriptedPrompts, and, for tests that start the application context, a
// preset that puts the scratch file into the temporary folder with a small
// cache and no background threads.
//
// Each widget test file ends with: int main(int c, char** v) { return runGuiTests(c, v); }

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTimer>
#include <functional>

#include "support/scriptedprompts.h"
#include "support/tempdir.h"
#include "ui/appcontext.h"

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        m_oldHome = qgetenv("HOME");
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.file(".config")));
    }
    void TearDown() override {
        AppContext::destroy();
        qputenv("HOME", m_oldHome);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }

    QString home() const { return m_home.path(); }
    // The store's file, for writing settings before the context exists.
    QString settingsFile() const { return m_home.file(".calvora/Calvora.conf"); }

    // A context that starts fast: the scratch file in <home>/scratch, a 2 MB
    // cache, no writer or prefetch thread. Returns the scratch folder.
    QString presetQuickStart() {
        const QString scratch = m_home.file("scratch");
        QDir().mkpath(scratch);
        QSettings s(settingsFile(), QSettings::IniFormat);
        s.setValue("scratch/scratch_dir", scratch);
        s.setValue("image_cache/mbytes", 2);
        s.setValue("cache/do_lazy_write", false);
        s.setValue("cache/do_prefetch", false);
        return scratch;
    }

    ScriptedPrompts scripted;

private:
    TestDir m_home;
    QByteArray m_oldHome, m_oldConfig;
    ScopedPrompts m_scope{&scripted};
};

// Runs `act` on the modal widget that the code under test opens next (a real
// box or dialog run by QtPrompts), once it is up.
inline void onNextModal(std::function<void(QWidget*)> act, int triesLeft = 200) {
    QTimer::singleShot(triesLeft == 200 ? 0 : 5, [act = std::move(act), triesLeft]() mutable {
        if (QWidget* w = QApplication::activeModalWidget()) {
            act(w);
        } else if (triesLeft > 0) {
            onNextModal(std::move(act), triesLeft - 1);
        } else {
            ADD_FAILURE() << "no modal widget came up";
        }
    });
}

inline int runGuiTests(int argc, char** argv) {
    // Widgets need a display; the offscreen platform needs none.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
