// The noise profiler panel's files: the save chooser's names, folders and
// overwrite question, library registration, loading with its failure that
// changes nothing, save() after a load or a reset, and the auto-loader.
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <QLineEdit>

#include "core/jutil.h"
#include "dialogs/profileannotationdlg.h"
#include "noise/jfiltersettings.h"
#include "process/settings/settingskeys.h"
#include "profilertest.h"
#include "support/camerarecord.h"

using namespace profilertest;

namespace {

// Every test starts with an open flat image and its profile. The helpers write files and read the
// library without going through the panel, so they can serve as independent evidence of what the
// panel did.
class NoiseProfilerFiles : public ProfilerTest {
protected:
    // The image is opened before record is read, because the profile pointer is taken from it.
    void SetUp() override {
        ProfilerTest::SetUp();
        openFlatImage();
        profile = record->profile();
    }
    AppSettings& store() { return *appSettings(); }
    // One path and an empty second string, as if the user had picked that file. A default
    // FileAnswer{} has no path and plays a cancelled chooser.
    FileAnswer answer(const QString& path) { return FileAnswer{{path}, QString()}; }
    // A saved profile file with the header's camera, independent of the panel.
    QString writeProfile(const QString& path, const JProfileHeader& h, float usm = 2.5f) {
        // A local profile, so the path and settings of the fixture's own profile stay untouched.
        JNoiseProfile p;
        p.setHeader(h);
        p.filterSettings().setUsmAmount(usm);
        // Saving doesn't get to a folder that isn't there, so missing parents are made first. The
        // result of the save is not checked here; a failed write shows up in the test that uses
        // the file.
        QDir().mkpath(QFileInfo(path).path());
        p.save(path);
        return path;
    }
    JProfileHeader camera(const char* maker, const char* model) {
        JProfileHeader h;
        h.maker = JOptional<QString>(maker);
        h.model = JOptional<QString>(model);
        return h;
    }
    // Loads the camera's (empty) library group, so that registration shows.
    const JProfileGroup* loadGroup(const JProfileHeader& h) {
        JProfileLibrary& lib = JProfileLibrary::instance();
        return lib.group(JProfileLibrary::cleanName(h.makerText()),
                         JProfileLibrary::cleanName(h.modelText()),
                         profilesFolder() + h.libraryFolder());
    }
    // An empty list can mean a group without files or no group at all. Tests that expect it to be
    // empty therefore assert loadGroup() first.
    QStringList registered(const JProfileHeader& h) {
        const JProfileGroup* g = JProfileLibrary::instance().findGroup(
            JProfileLibrary::cleanName(h.makerText()), JProfileLibrary::cleanName(h.modelText()));
        return g ? g->paths : QStringList();
    }

    // Borrowed from record and not deleted here. Loading and resetting work on this same object,
    // so results can be read through it afterwards.
    JNoiseProfile* profile = nullptr;
};

}  // namespace

// The save chooser: proposed names and folders, the extension put right,
// the overwrite question for the final path, and what each outcome writes.
TEST_F(NoiseProfilerFiles, SaveChooserNamesFoldersAndOverwrite) {
    const JProfileHeader h = camera("Acme", "Z1");
    profile->setHeader(h);
    const QString camDir = profilesFolder() + h.libraryFolder();
    // Loaded before any file is written to the folder, so a path found in the group later has come
    // from a save.
    ASSERT_NE(loadGroup(h), nullptr);
    // 7.0 in place of the helper's 2.5 gives this file contents of its own, so writing the panel's
    // profile over it would change the bytes.
    const QString existing = writeProfile(camDir + "/taken.nzp", h, 7.0f);
    // The lambda closes the file before the panel works on it. If it can't be opened the result is
    // empty, and the comparison in the "No" case fails.
    const QByteArray existingBytes = [&] {
        QFile f(existing);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    struct Case {
        const char* name;
        bool autoName;
        QString typed;  // the chooser's answer
        int overwrite;  // answer to the overwrite question, -1 none asked
        QString saved;  // the file written, empty for none
    };
    // The order matters: "No" compares taken.nzp with its first bytes, so it must run before "Yes"
    // rewrites the file. In the answers 1 is No and 0 is Yes. The typed "taken.tif" does not exist
    // itself; the question arises because it becomes "taken.nzp", which does.
    const Case cases[] = {
        {"other extension", true, camDir + "/x.tiff", -1, camDir + "/x.nzp"},
        {"no extension", true, camDir + "/y", -1, camDir + "/y.nzp"},
        {"exists, No", true, camDir + "/taken.tif", 1, QString()},
        {"exists, Yes", false, camDir + "/taken", 0, camDir + "/taken.nzp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store().writeEntry(SettingsKey::kProfileAutoName, c.autoName);
        // An earlier case that saved has left this key behind. Without the removal, the check that
        // a declined save stores no folder would fail.
        store().removeEntry(SettingsKey::kProfileDir);
        store().writeEntry(SettingsKey::kProfilePrevPath, QString("before"));
        scripted.asked.clear();
        // Answers are queued before the click, since the dialogs run inside it. The chooser and
        // the message boxes draw on separate queues.
        scripted.fileAnswers.push_back(answer(c.typed));
        if (c.overwrite >= 0)
            scripted.messageAnswers.push_back(c.overwrite);
        const int registeredBefore = int(registered(h).size());
        panel->saveButton()->click();
        // An assertion, not an expectation, because the entries are indexed next.
        ASSERT_GE(scripted.asked.size(), 1u);
        EXPECT_EQ(scripted.asked[0].kind, "save");
        EXPECT_EQ(scripted.asked[0].caption, "Save noise profile");
        const QString proposed = c.autoName ? h.defaultFileName() + ".nzp" : "my_profile.nzp";
        // For a chooser the recorded text is the full proposed path; for a message box, below, it
        // is the message.
        EXPECT_EQ(scripted.asked[0].text, camDir + "/" + proposed);
        if (c.overwrite >= 0) {
            ASSERT_EQ(scripted.asked.size(), 2u);
            EXPECT_EQ(scripted.asked[1].caption, "Overwrite profile?");
            EXPECT_EQ(scripted.asked[1].text, "Profile " + existing + " exists. Overwrite?");
        } else {
            EXPECT_EQ(scripted.asked.size(), 1u);
        }
        // A declined overwrite must leave the file, both settings and the library as they were.
        if (c.saved.isEmpty()) {
            QFile f(existing);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), existingBytes);
            EXPECT_FALSE(store().contains(SettingsKey::kProfileDir));
            EXPECT_EQ(store().readEntry(SettingsKey::kProfilePrevPath, ""), "before");
            EXPECT_EQ(int(registered(h).size()), registeredBefore);
        } else {
            EXPECT_TRUE(QFileInfo::exists(c.saved));
            EXPECT_EQ(profile->path(), c.saved);
            // The folder setting gets only the directory, the previous-path setting the whole file
            // name.
            EXPECT_EQ(store().readEntry(SettingsKey::kProfileDir, ""), camDir);
            EXPECT_EQ(store().readEntry(SettingsKey::kProfilePrevPath, ""), c.saved);
            EXPECT_TRUE(registered(h).contains(c.saved));
        }
    }
    // Fails if an answer was left over, which would mean that an expected question was never
    // asked.
    EXPECT_TRUE(scripted.allAnswered());
}

// An empty maker starts the chooser in "<profiles>/other", made when missing;
// with automatic folders off it starts in the last used folder.
TEST_F(NoiseProfilerFiles, SaveChooserStartFolder) {
    // If the folder existed already, the isDir() check below would prove nothing.
    ASSERT_FALSE(QFileInfo::exists(profilesFolder() + "/other"));
    // The chooser is cancelled, yet the folder must exist afterwards: it is made for the chooser,
    // not for the save.
    scripted.fileAnswers.push_back(FileAnswer{});
    panel->saveButton()->click();
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_TRUE(scripted.asked[0].text.startsWith(profilesFolder() + "/other/"));
    EXPECT_TRUE(QFileInfo(profilesFolder() + "/other").isDir());

    // All three settings are needed: automatic folders off, a folder to fall back on, and
    // automatic names off so that the file name is fixed.
    store().writeEntry(SettingsKey::kProfileAutoDir, false);
    store().writeEntry(SettingsKey::kProfileDir, home());
    store().writeEntry(SettingsKey::kProfileAutoName, false);
    scripted.fileAnswers.push_back(FileAnswer{});
    panel->saveButton()->click();
    // The record is not cleared between the clicks, so the second chooser is entry 1.
    ASSERT_EQ(scripted.asked.size(), 2u);
    EXPECT_EQ(scripted.asked[1].text, home() + "/my_profile.nzp");
}

// A save that fails warns, registers nothing and keeps the previous path.
TEST_F(NoiseProfilerFiles, FailedSaveRegistersNothing) {
    const JProfileHeader h = camera("Acme", "Z2");
    profile->setHeader(h);
    ASSERT_NE(loadGroup(h), nullptr);
    // A plain file where a folder should be: no one can write below it.
    const QString blocker = home() + "/blocker";
    {
        // Opening for writing creates the empty file, and the end of the block closes it.
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    store().writeEntry(SettingsKey::kProfilePrevPath, QString("before"));
    scripted.fileAnswers.push_back(answer(blocker + "/p.nzp"));
    scripted.messageAnswers.push_back(0);
    panel->saveButton()->click();
    ASSERT_EQ(scripted.asked.size(), 2u);
    EXPECT_EQ(scripted.asked[1].kind, "warning");
    // Only the start is compared; the text after the line break is left open.
    EXPECT_TRUE(scripted.asked[1].text.startsWith("Unable to save profile.\n"));
    EXPECT_EQ(store().readEntry(SettingsKey::kProfilePrevPath, ""), "before");
    EXPECT_TRUE(registered(h).isEmpty());
    // The path must not point to the file that could not be written.
    EXPECT_TRUE(profile->path().isEmpty());
}

// A file that is not a profile: the warning, and nothing else changes.
TEST_F(NoiseProfilerFiles, FailedLoadChangesNothing) {
    profile->setPath(home() + "/mine.nzp");
    profile->setHowChosen(JNoiseProfile::ByMatching);
    profile->filterSettings().setUsmAmount(3.0f);
    record->filterSettings()->setUsmAmount(4.0f);
    // With this on, a successful load sets both sharpening amounts to 1.0. The 3.0 and 4.0 must
    // survive, which shows that a failed load never gets that far.
    store().writeEntry(SettingsKey::kUsmDefaultZero, true);
    store().writeEntry(SettingsKey::kProfilePrevPath, QString("before"));
    const QString junk = home() + "/junk/notes.nzp";
    QDir().mkpath(home() + "/junk");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The text reaches the disk when the file closes at the end of the block, before the panel
        // reads it.
        f.write("this is not a noise profile at all");
    }
    QSignalSpy loaded(panel, &NoiseProfiler::onProfileLoaded);
    scripted.fileAnswers.push_back(answer(junk));
    scripted.messageAnswers.push_back(0);
    panel->openButton()->click();
    ASSERT_EQ(scripted.asked.size(), 2u);
    EXPECT_EQ(scripted.asked[0].caption, "Select a noise profile");
    EXPECT_EQ(scripted.asked[1].kind, "warning");
    EXPECT_EQ(scripted.asked[1].caption, "Calvora");
    EXPECT_EQ(scripted.asked[1].text,
              "Unable to load profile " + junk + ".\nInvalid version or corrupted noise profile");
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(profile->path(), home() + "/mine.nzp");
    EXPECT_EQ(profile->howChosen(), JNoiseProfile::ByMatching);
    EXPECT_EQ(profile->filterSettings().usmAmount(), 3.0f);
    EXPECT_EQ(record->filterSettings()->usmAmount(), 4.0f);
    EXPECT_EQ(store().readEntry(SettingsKey::kProfilePrevPath, ""), "before");
    // The chosen folder is remembered although the load failed, so the next chooser can start
    // there.
    EXPECT_EQ(store().readEntry(SettingsKey::kProfileDir, ""), home() + "/junk");
}

// A good file: the signal, code 2, the previous path, and with
// "misc/usm_default_zero" no sharpening in both settings. Cancelling the
// chooser changes nothing.
TEST_F(NoiseProfilerFiles, LoadSetsCodePathAndSharpening) {
    JProfileHeader h = camera("Acme", "Z3");
    // The file holds 2.5 and the record 4.0, so the 1.0 expected in both after loading can come
    // from neither.
    const QString file = writeProfile(home() + "/good.nzp", h, 2.5f);
    store().writeEntry(SettingsKey::kUsmDefaultZero, true);
    record->filterSettings()->setUsmAmount(4.0f);
    profile->setHowChosen(JNoiseProfile::ByProfiler);
    QSignalSpy loaded(panel, &NoiseProfiler::onProfileLoaded);

    scripted.fileAnswers.push_back(FileAnswer{});
    panel->openButton()->click();
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(profile->howChosen(), JNoiseProfile::ByProfiler);
    // Unlike a file that fails to load, a cancelled chooser stores no folder.
    EXPECT_FALSE(store().contains(SettingsKey::kProfileDir));

    scripted.fileAnswers.push_back(answer(file));
    panel->openButton()->click();
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(profile->howChosen(), JNoiseProfile::ByUser);
    EXPECT_EQ(profile->path(), file);
    EXPECT_EQ(profile->header().makerText(), "Acme");
    EXPECT_EQ(profile->filterSettings().usmAmount(), 1.0f);
    EXPECT_EQ(record->filterSettings()->usmAmount(), 1.0f);
    EXPECT_EQ(store().readEntry(SettingsKey::kProfilePrevPath, ""), file);
    EXPECT_TRUE(panel->infoView()->toPlainText().contains("Acme"));
}

// save() after a load overwrites the file at once; after a reset it asks
// through the chooser.
TEST_F(NoiseProfilerFiles, SaveAfterLoadOverwritesAfterResetAsks) {
    const QString file = writeProfile(home() + "/p.nzp", camera("Acme", "Z4"));
    // Loading by path skips the chooser, so the empty record below speaks for save() alone.
    ASSERT_TRUE(panel->loadProfile(file));
    JProfileHeader h = profile->header();
    h.comment = JOptional<QString>("tuned");
    profile->setHeader(h);
    panel->save();
    EXPECT_TRUE(scripted.asked.empty());
    JProfileHeader back;
    // Read back from disk, because the profile in memory would show the new comment even if
    // nothing had been written.
    ASSERT_TRUE(JNoiseProfile::readHeader(file, back));
    EXPECT_EQ(back.commentText(), "tuned");

    panel->resetButton()->click();
    EXPECT_TRUE(profile->path().isEmpty());
    EXPECT_EQ(profile->howChosen(), JNoiseProfile::ByUser);
    scripted.fileAnswers.push_back(FileAnswer{});
    panel->save();
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, "save");
}

// The auto-loader: the library's match (code 0), else the previous profile
// (code 1), else nothing at all.
TEST_F(NoiseProfilerFiles, AutoLoaderMatchPreviousOrNothing) {
    // The header is filled from the same metadata that the auto-loader sees, so the file lands in
    // the folder searched for this camera.
    fillCameraRecord(*record->metadata(), QByteArray());
    JProfileHeader cam;
    cam.fillFromMetadata(*record->metadata());
    const QString match = writeProfile(profilesFolder() + cam.libraryFolder() + "/cam.nzp", cam);
    const QString prev = writeProfile(home() + "/prev.nzp", camera("Other", "Cam"));
    // Both candidates exist at first, which shows that a library match wins over the previous
    // profile.
    store().writeEntry(SettingsKey::kProfilePrevPath, prev);
    QSignalSpy loaded(panel, &NoiseProfiler::onProfileLoaded);
    RecordingStatus status;

    panel->autoLoadProfile(&status);
    EXPECT_EQ(profile->path(), match);
    EXPECT_EQ(profile->howChosen(), JNoiseProfile::ByMatching);
    EXPECT_EQ(loaded.count(), 1);

    // No match: the previous profile.
    JProfileLibrary::instance().clear();
    // The library is cleared and the file deleted, so the match can be found neither in memory nor
    // on disk.
    QFile::remove(match);
    // Written again because a load stores its own path under this key, as the chooser test shows.
    store().writeEntry(SettingsKey::kProfilePrevPath, prev);
    panel->autoLoadProfile(&status);
    EXPECT_EQ(profile->path(), prev);
    EXPECT_EQ(profile->howChosen(), JNoiseProfile::Reused);
    EXPECT_EQ(loaded.count(), 2);

    // Auto-load off and the previous file gone: nothing, no message.
    store().writeEntry(SettingsKey::kProfileAutoLoad, false);
    QFile::remove(prev);
    // The last load left Reused here. Starting from ByUser makes a change to either automatic code
    // visible.
    profile->setHowChosen(JNoiseProfile::ByUser);
    panel->autoLoadProfile(&status);
    EXPECT_EQ(profile->howChosen(), JNoiseProfile::ByUser);
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_TRUE(scripted.asked.empty());
}

// The annotation dialog: OK takes the edits into the profile and the table,
// Cancel changes nothing. The criteria dialog: OK writes the criteria.
TEST_F(NoiseProfilerFiles, AnnotationAndCriteriaDialogs) {
    // Builds a handler that plays the user. The text is captured by copy because the handler runs
    // later, and the cast is unchecked, so it may only be queued for the annotation dialog.
    auto typeAuthor = [](const QString& text, int result) {
        return [text, result](QDialog& d) {
            auto& dlg = static_cast<ProfileAnnotationDlg&>(d);
            dlg.fields().lineEdit(JProfileHeader::Author)->setText(text);
            return result;
        };
    };
    // The angle brackets check that the table shows the name as typed and not as markup.
    scripted.dialogAnswers.push_back(typeAuthor("Ann <Tester>", QDialog::Accepted));
    panel->editInfoButton()->click();
    EXPECT_EQ(profile->header().authorText(), "Ann <Tester>");
    EXPECT_TRUE(panel->infoView()->toPlainText().contains("Ann <Tester>"));
    scripted.dialogAnswers.push_back(typeAuthor("Someone else", QDialog::Rejected));
    panel->editInfoButton()->click();
    EXPECT_EQ(profile->header().authorText(), "Ann <Tester>");
    ASSERT_EQ(scripted.asked.size(), 2u);
    EXPECT_EQ(scripted.asked[0].parent, panel);

    EXPECT_FALSE(store().contains("automatch/maker_defined"));
    // Rejected comes first: once OK has written the key, its absence could no longer be tested.
    scripted.dialogAnswers.push_back([](QDialog&) { return int(QDialog::Rejected); });
    panel->autoLoaderButton()->click();
    EXPECT_FALSE(store().contains("automatch/maker_defined"));
    scripted.dialogAnswers.push_back([](QDialog&) { return int(QDialog::Accepted); });
    panel->autoLoaderButton()->click();
    // Only the presence of the key is checked, not its value.
    EXPECT_TRUE(store().contains("automatch/maker_defined"));
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
