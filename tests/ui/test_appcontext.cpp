// Start-up and shut-down of the application context: the numbered scratch
// file in the chosen folder, the store under $HOME/.calvora, the warning and
// the preferences prompt when the scratch file cannot be made (a retry with
// a better folder, or Cancel with nothing left behind), and the help pages
// when no help collection lies beside the program.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "core/tiles/jtilecache.h"
#include "noise/jprofilelibrary.h"
#include "process/settings/appsettings.h"
#include "support/guitest.h"

namespace {

using Context = GuiTest;

}  // namespace

TEST_F(Context, ScratchFileIsNumberedAndGoesAtExit) {
    const QString scratch = presetQuickStart();
    // Another running program holds the first name.
    QFile other(scratch + "/CVScratchFile1000");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    ASSERT_TRUE(AppContext::create());
    EXPECT_TRUE(scripted.asked.empty());
    EXPECT_FALSE(AppContext::initializing());
    EXPECT_EQ(AppContext::instance()->scratchDir(), scratch);
    EXPECT_TRUE(QFileInfo::exists(scratch + "/CVScratchFile1001"));
    EXPECT_EQ(JProfileLibrary::instance().folder(), appSettings()->profilesFolder());
    AppContext::destroy();
    EXPECT_EQ(appSettings(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(scratch + "/CVScratchFile1001"));
    EXPECT_TRUE(QFileInfo::exists(scratch + "/CVScratchFile1000")) << "not ours to delete";
    AppContext::destroy();  // a second call does nothing
}

// The library is handed the cleaned folder, as every text shows it.
TEST_F(Context, ProfileLibraryGetsTheCleanedFolder) {
    presetQuickStart();
    QSettings(settingsFile(), QSettings::IniFormat)
        .setValue("profile_dlg/profiles_folder", home() + "/x/../prof//sub/");
    ASSERT_TRUE(AppContext::create());
    EXPECT_EQ(appSettings()->profilesFolder(), home() + "/prof/sub");
    EXPECT_EQ(JProfileLibrary::instance().folder(), home() + "/prof/sub");
}

TEST_F(Context, FirstFreeNameIs1000) {
    const QString scratch = presetQuickStart();
    ASSERT_TRUE(AppContext::create());
    EXPECT_TRUE(QFileInfo::exists(scratch + "/CVScratchFile1000"));
}

TEST_F(Context, SettingsLandUnderHomeDotCalvora) {
    presetQuickStart();
    ASSERT_TRUE(AppContext::create());
    appSettings()->writeEntry("misc/zoom_actual", true);
    AppContext::destroy();
    QSettings file(settingsFile(), QSettings::IniFormat);
    EXPECT_TRUE(file.value("misc/zoom_actual").toBool());
}

TEST_F(Context, AnimateSelectionsFollowsTheSetting) {
    for (bool animate : {false, true}) {
        presetQuickStart();
        QSettings(settingsFile(), QSettings::IniFormat)
            .setValue("misc/animate_selections", animate);
        ASSERT_TRUE(AppContext::create());
        EXPECT_EQ(AppContext::animateSelections(), animate);
        AppContext::destroy();
    }
}

TEST_F(Context, UnusableScratchFolderWarnsThenRetriesWithTheChosenOne) {
    const QString good = presetQuickStart();
    const QString plainFile = home() + "/not-a-folder";
    QFile f(plainFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        s.setValue("scratch/scratch_dir", plainFile);
        s.setValue("automatch/iso_mode", 1);
    }
    bool sawInitializing = false;
    int criteriaModeSeen = -1;
    // The preferences dialog: the user picks a real folder, stored at once, and OKs.
    scripted.preferencesAnswers.push_back([&](QWidget* parent, const JImageMetadata* metadata) {
        EXPECT_EQ(parent, nullptr);
        EXPECT_EQ(metadata, nullptr);
        sawInitializing = AppContext::initializing();
        criteriaModeSeen = appSettings()->matchCriteria().mode(JProfileHeader::Iso);
        appSettings()->writeEntry("scratch/scratch_dir", good);
        return true;
    });
    scripted.messageAnswers = {0};

    ASSERT_TRUE(AppContext::create());
    ASSERT_EQ(scripted.asked.size(), 2u);
    EXPECT_EQ(scripted.asked[0].kind, "warning");
    EXPECT_EQ(scripted.asked[0].caption, "Calvora");
    EXPECT_EQ(scripted.asked[0].parent, nullptr);
    const QString warning = scripted.asked[0].text;
    EXPECT_TRUE(warning.startsWith("Unable to initialize scratch file.\n"))
        << warning.toStdString();
    EXPECT_TRUE(warning.endsWith("\nPlease choose a new location.")) << warning.toStdString();
    EXPECT_TRUE(warning.contains(plainFile))
        << "the reason names the path: " << warning.toStdString();
    EXPECT_EQ(scripted.asked[1].kind, "preferences");
    EXPECT_TRUE(sawInitializing);
    EXPECT_EQ(criteriaModeSeen, 1) << "the retry's dialog sees the stored criteria";
    EXPECT_FALSE(AppContext::initializing());
    EXPECT_TRUE(QFileInfo::exists(good + "/CVScratchFile1000"));
}

TEST_F(Context, CancelInThePreferencesEndsStartUpWithNothingLeft) {
    presetQuickStart();
    const QString missing = home() + "/no/such/folder";
    QSettings(settingsFile(), QSettings::IniFormat).setValue("scratch/scratch_dir", missing);
    scripted.messageAnswers = {0, 0};
    int attempts = 0;
    // OK once without changing anything (the same failure again), then Cancel.
    scripted.preferencesAnswers.push_back(
        [&](QWidget*, const JImageMetadata*) { return ++attempts, true; });
    scripted.preferencesAnswers.push_back(
        [&](QWidget*, const JImageMetadata*) { return ++attempts, false; });

    EXPECT_FALSE(AppContext::create());
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(scripted.texts().filter("Unable to initialize scratch file.").size(), 2);
    EXPECT_EQ(appSettings(), nullptr);
    EXPECT_FALSE(AppContext::initializing());
    EXPECT_FALSE(QFileInfo::exists(missing));
    // Nothing of the failed start holds the cache: the next start works.
    presetQuickStart();
    EXPECT_TRUE(AppContext::create());
}

TEST_F(Context, HelpSaysPlainlyWhenTheGuideIsNotBesideTheProgram) {
    presetQuickStart();
    ASSERT_TRUE(AppContext::create());
    scripted.messageAnswers = {0};
    // No help collection lies beside the test program: the box says where it
    // was looked for.
    AppContext::showHelp("index.htm");
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "information");
    EXPECT_TRUE(scripted.asked[0].text.startsWith("The help pages are not installed"));
    EXPECT_TRUE(scripted.asked[0].text.contains(AppContext::instance()->docDir() + "/calvora.qhc"));
    EXPECT_TRUE(QFileInfo(AppContext::instance()->docDir()).isAbsolute());
    AppContext::destroy();
    AppContext::showHelp("index.htm");  // no context: nothing
    EXPECT_EQ(scripted.asked.size(), 1u);
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
