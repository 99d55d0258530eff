// The preferences dialog on a machine of 1024 megabytes with scripted
// prompts: what each stored value shows, what OK writes back and when it
// says a restart is needed, what survives Cancel, and the start-up retry.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <optional>

#include "dialogs/cvmatchcriteria.h"
#include "dialogs/preferencesdlg.h"
#include "dialogs/saveoptionsdlg.h"
#include "dialogtest.h"

namespace {

// The application state is a plain seam::AppContext value in these tests. A test prepares the
// fixture's copy, app; run() installs it as the global context, lets a queued script work the
// dialog, and copies the context back, so that what the dialog changed can be read from app.
// Stored entries do not take that route: they are written and read through settings(). Folder
// choices and nested dialogs are answered from the queues in prompts, first in, first out, and
// notices are collected there for comparison.
const QString kRestartNotice = "Changes will take place next time you start Calvora";
// Belongs to the folder pickers, which leave it out while app.initializing is set.
const QString kFolderNotice = "You must restart Calvora for the change to take effect";

class Preferences : public DialogTest {
protected:
    // The base class is set up first and torn down last, so whatever it provides is there as long
    // as this class may use it.
    void SetUp() override {
        DialogTest::SetUp();
        app = seam::AppContext();
        app.scratchDir = "/scratch/in/use";
    }
    void TearDown() override {
        // The context outlives the fixture, so without this reset one test's state would leak into
        // the next.
        seam::context() = seam::AppContext();
        DialogTest::TearDown();
    }
    // Runs a dialog for a 1024-megabyte machine with `cpus` processors.
    int run(const std::function<void(PreferencesDlg&)>& user, bool ok = true, int cpus = 2) {
        // From here on the dialog works with the global copy. A script that changes app has no
        // effect on the dialog, and its change is lost when the context is copied back below.
        seam::context() = app;
        PreferencesDlg dlg(nullptr, "preferences dialog", true);
        dlg.setMachine(1024, cpus);
        // The preferences run first; scripts the test queued answer the
        // prompts opened from inside it.
        auto script = [&](PreferencesDlg& d) { user(d); };
        prompts.dialogs.push_front(ok ? pressOk<PreferencesDlg>(script)
                                      : pressCancel<PreferencesDlg>(script));
        const int result = dlg.run(nullptr);
        // Not reached if the dialog's run() throws; app then keeps the state from before the call.
        app = seam::context();
        return result;
    }
    QString stored(const char* key) { return settings().value(key).toString(); }

    seam::AppContext app;
};

// One row of the cache table. The label and the stored number both come from the slider position
// times 16, for example 51 * 16 = 816 when nothing is stored. Only a stored size that OK would
// write back unchanged, as in the case Fits, goes without a notice.
struct CacheCase {
    const char* name;
    std::optional<int> stored;
    int slider;
    const char* label;
    std::optional<int> after;  // what OK leaves stored
    bool notice;
};

void PrintTo(const CacheCase& c, std::ostream* os) {
    *os << c.name;
}

class CacheSize : public Preferences, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(CacheSize, SliderLabelStoredValueAndNotice) {
    const CacheCase& c = GetParam();
    // An empty optional leaves the key out altogether. The dialog treats that differently from a
    // stored 0, which opens at the lowest step.
    if (c.stored)
        settings().setValue("image_cache/mbytes", *c.stored);
    EXPECT_EQ(run([&](PreferencesDlg& d) {
                  EXPECT_EQ(d.memSlider->minimum(), 2);
                  // 1024 megabytes divided by 16 is 64, so this limit follows from the memory
                  // passed to setMachine().
                  EXPECT_EQ(d.memSlider->maximum(), 64);
                  EXPECT_EQ(d.memSlider->value(), c.slider);
                  EXPECT_EQ(d.memLabel->text(), c.label);
              }),
              1);
    if (c.after) {
        EXPECT_EQ(stored("image_cache/mbytes"), QString::number(*c.after));
    } else {
        EXPECT_FALSE(settings().contains("image_cache/mbytes"));
    }
    EXPECT_EQ(prompts.infos, c.notice ? QStringList{kRestartNotice} : QStringList{});
}

// 2048 is more than the machine has and comes down to 1024. 1000 / 16 is 62.5 and is cut to step
// 62, so OK changes the stored size even though the user touched nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, CacheSize,
    ::testing::Values(CacheCase{"None", {}, 51, "816 mbytes", 816, true},
                      CacheCase{"Fits", 1024, 64, "1024 mbytes", 1024, false},
                      CacheCase{"TooLarge", 2048, 64, "1024 mbytes", 1024, true},
                      CacheCase{"BetweenSteps", 1000, 62, "992 mbytes", 992, true},
                      CacheCase{"Zero", 0, 2, "32 mbytes", 32, true},
                      CacheCase{"Negative", -5, 64, "1024 mbytes", 1024, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Preferences, MovingTheSliderRelabelsAtOnce) {
    run([](PreferencesDlg& d) {
        d.memSlider->setValue(40);
        EXPECT_EQ(d.memLabel->text(), "640 mbytes");
    });
    // The position set by the script, not the default of 816, is what OK stores.
    EXPECT_EQ(stored("image_cache/mbytes"), "640");
}

// One row of the thread table; after is the count that OK stores for the checked button. Without a
// stored count the processors decide, and only then: 4 of them give eight threads, but a stored 2
// on the same machine stays at two.
struct ThreadCase {
    const char* name;
    std::optional<int> stored;
    int cpus;
    const char* checked;  // the radio button's text
    int after;
};

void PrintTo(const ThreadCase& c, std::ostream* os) {
    *os << c.name;
}

class Threads : public Preferences, public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(Threads, RadioAndStoredCount) {
    const ThreadCase& c = GetParam();
    if (c.stored)
        settings().setValue("cpu/num_threads", *c.stored);
    run(
        [&](PreferencesDlg& d) {
            QRadioButton* on = nullptr;
            // Finds the checked button by looking at all four; on stays null if there is none,
            // which the assertion below catches.
            for (QRadioButton* b :
                 {d.oneThreadRBtn, d.twoThreadsRBtn, d.fourThreadsRBtn, d.eightThreadsRBtn})
                if (b->isChecked())
                    on = b;
            ASSERT_NE(on, nullptr);
            // Only the start of the text is compared, so the words after the number may change.
            EXPECT_TRUE(on->text().startsWith(c.checked)) << on->text().toStdString();
        },
        true, c.cpus);
    EXPECT_EQ(stored("cpu/num_threads"), QString::number(c.after));
}

// NoneThreeCpus would need six threads and Stored6 asks for them outright; there is no such
// button, so both end at one.
INSTANTIATE_TEST_SUITE_P(Cases, Threads,
                         ::testing::Values(ThreadCase{"NoneOneCpu", {}, 1, "One", 1},
                                           ThreadCase{"NoneTwoCpus", {}, 2, "Four", 4},
                                           ThreadCase{"NoneThreeCpus", {}, 3, "One", 1},
                                           ThreadCase{"NoneFourCpus", {}, 4, "Eight", 8},
                                           ThreadCase{"Stored2", 2, 4, "Two", 2},
                                           ThreadCase{"Stored3", 3, 4, "One", 1},
                                           ThreadCase{"Stored6", 6, 4, "One", 1},
                                           ThreadCase{"Stored16", 16, 4, "One", 1},
                                           ThreadCase{"Stored0", 0, 4, "One", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Preferences, PreviewSizeOutsideTheChoicesBecomes350) {
    settings().setValue("denoise/preview_size", 300);
    // No button stands for 300, so the dialog shows 350, and OK stores it because it differs from
    // the entry.
    run([](PreferencesDlg& d) { EXPECT_TRUE(d.preview350RBtn->isChecked()); });
    EXPECT_EQ(stored("denoise/preview_size"), "350");
}

TEST_F(Preferences, UnchangedPreviewSizeIsNotWrittenAgain) {
    // The blank shows whether the entry was written again.
    settings().setValue("denoise/preview_size", " 175");
    run([](PreferencesDlg& d) { EXPECT_TRUE(d.preview175RBtn->isChecked()); });
    EXPECT_EQ(stored("denoise/preview_size"), " 175");
}

TEST_F(Preferences, OkWithAnEmptyStoreWritesEveryPreference) {
    // An emptied suffix still has to be stored, so that an empty text can be told from no entry at
    // all.
    run([](PreferencesDlg& d) { d.saveSuffixEdit->clear(); });
    // The thread count and the cache size are the defaults for the 2 processors and 1024 megabytes
    // that run() uses unless told otherwise.
    const std::vector<std::pair<const char*, const char*>> want = {
        {"save_dialog/suffix", ""},
        {"save_dialog/remember_dir", "true"},
        {"save_dialog/ask_overwrite", "true"},
        {"tiffopts/show_again", "true"},
        {"jpegopts/show_again", "true"},
        {"cpu/num_threads", "4"},
        {"image_cache/mbytes", "816"},
        {"profile_dlg/auto_name", "true"},
        {"profile_dlg/auto_dir", "true"},
        {"profile_dlg/auto_load", "true"},
        {"misc/zoom_actual", "false"},
        {"misc/usm_default_zero", "false"},
        {"automatch/iso_mode", "0"},
    };
    for (const auto& [key, value] : want) {
        // stored() gives an empty text for a missing key too, so without this check the suffix
        // would pass even if it had not been written.
        EXPECT_TRUE(settings().contains(key)) << key;
        EXPECT_EQ(stored(key), value) << key;
    }
    // Unchanged, so not written; folders only by their pickers.
    for (const char* key :
         {"misc/desaturate_icons", "misc/animate_selections", "denoise/preview_size",
          "scratch/scratch_dir", "profile_dlg/profiles_folder"})
        EXPECT_FALSE(settings().contains(key)) << key;
}

TEST_F(Preferences, CacheAndMutedIconsTogetherGiveOneNotice) {
    run([](PreferencesDlg& d) {
        d.memSlider->setValue(10);
        d.mutedIconsChkBox->setChecked(false);
    });
    EXPECT_EQ(stored("misc/desaturate_icons"), "false");
    // Two equal notices would make a list of two and fail the comparison with this list of one.
    EXPECT_EQ(prompts.infos, QStringList{kRestartNotice});
}

TEST_F(Preferences, AnimateOffClearsTheFlagAtOnceWithoutNotice) {
    // Keeps the cache size out of the test: 1024 is written back as it is and causes no notice.
    settings().setValue("image_cache/mbytes", 1024);
    // Has to be set before run(), which copies app into the global context; the cleared flag comes
    // back the same way.
    app.animateSelections = true;
    run([](PreferencesDlg& d) { d.animateChkBox->setChecked(false); });
    EXPECT_FALSE(app.animateSelections);
    EXPECT_EQ(stored("misc/animate_selections"), "false");
    EXPECT_TRUE(prompts.infos.isEmpty());
}

TEST_F(Preferences, CancelWritesNothing) {
    EXPECT_EQ(run([](PreferencesDlg& d) { d.memSlider->setValue(10); }, false), 0);
    // Neither the moved slider nor a default may reach the store when the dialog is cancelled.
    EXPECT_TRUE(settings().allKeys().isEmpty());
    EXPECT_TRUE(prompts.infos.isEmpty());
}

// One folder setting, picked either in the running program or during start-up. The two situations
// differ only in the notice: during start-up there is none.
struct FolderCase {
    const char* name;
    const char* key;
    bool initializing;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderPicker : public Preferences, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderPicker, ChoiceSurvivesCancel) {
    const FolderCase& c = GetParam();
    app.initializing = c.initializing;
    // The key alone decides which button, label and expected folder the script uses.
    const bool scratch = QString(c.key).startsWith("scratch");
    prompts.folders.push_back("/chosen/folder");
    prompts.folders.push_back("");  // a second, cancelled choice changes nothing
    EXPECT_EQ(
        run(
            [&](PreferencesDlg& d) {
                QPushButton* button = scratch ? d.tmpfileBtn : d.profilesFolderBtn;
                QLabel* label = scratch ? d.tmpfileLabel : d.profilesFolderLabel;
                // The tool tip holds the whole text of a label shortened to fit.
                EXPECT_TRUE(label->toolTip().endsWith(
                    ":  " + QString(scratch ? app.scratchDir : appSettings()->profilesFolder())));
                button->click();
                EXPECT_EQ(label->text(), label->toolTip());
                // The new text has a single blank after the colon, where the first one had two; a
                // text with two would not match this ending.
                EXPECT_TRUE(label->text().endsWith(": /chosen/folder"));
                button->click();
            },
            false),
        0);
    EXPECT_EQ(stored(c.key), "/chosen/folder");
    // Two clicks, but at most one notice, because the cancelled choice adds none.
    EXPECT_EQ(prompts.infos, c.initializing ? QStringList{} : QStringList{kFolderNotice});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderPicker,
    ::testing::Values(FolderCase{"Scratch", "scratch/scratch_dir", false},
                      FolderCase{"ScratchAtStartUp", "scratch/scratch_dir", true},
                      FolderCase{"Profiles", "profile_dlg/profiles_folder", false},
                      FolderCase{"ProfilesAtStartUp", "profile_dlg/profiles_folder", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Preferences, SaveOptionsSetThroughTheirButtonSurviveCancel) {
    settings().setValue("tiffopts/show_again", false);
    // Queued before the JPEG script because its button is clicked first; run() then puts the
    // script for the preferences ahead of both.
    prompts.dialogs.push_back(pressOk<TiffOptionsDlg>([](TiffOptionsDlg& tiff) {
        // Asks whether the box would show along with its dialog, which can be answered even when
        // the dialog is not on screen.
        EXPECT_FALSE(tiff.chkShowAgain->isVisibleTo(&tiff));
        tiff.rbtn8Bit->setChecked(true);
    }));
    prompts.dialogs.push_back(pressCancel<JpegOptionsDlg>(
        [](JpegOptionsDlg& jpeg) { jpeg.compressSlider->setValue(60); }));
    run(
        [](PreferencesDlg& d) {
            d.tiffOptionsBtn->click();
            d.jpegOptionsBtn->click();
        },
        false);
    EXPECT_EQ(prompts.shownDialogs,
              QStringList({"Preferences", "tiff options prefs", "jpeg options prefs"}));
    EXPECT_EQ(stored("tiffopts/TiffOptions/useOrigDepth"), "false");
    EXPECT_EQ(stored("tiffopts/TiffOptions/depth"), "8");
    // The box is hidden in this use of the dialog, so its OK must not replace the stored false.
    EXPECT_EQ(stored("tiffopts/show_again"), "false");
    // The quality of 60 was set in a dialog that was then cancelled, so no entry may exist.
    EXPECT_FALSE(settings().contains("jpegopts/JpegOptions/compressionQuality"));
}

TEST_F(Preferences, MatchCriteriaWithoutAnImageGetAnEmptyRecord) {
    prompts.dialogs.push_back(pressOk<CVMatchCriteria>([](CVMatchCriteria& criteria) {
        // Runs the slot by name and, through the direct connection, to its end before the field is
        // read in the next line.
        QMetaObject::invokeMethod(&criteria, "autoFill", Qt::DirectConnection);
        EXPECT_EQ(criteria.fields().combo(JProfileHeader::Megapixels)->currentText(), "0");
    }));
    run([](PreferencesDlg& d) { d.matchCriteriaBtn->click(); });
    EXPECT_EQ(stored("automatch/megapixels_defined"), "true");
    // The empty record fills in 0, and this 0 is stored as a defined value, not treated as a
    // missing one.
    EXPECT_EQ(stored("automatch/megapixels_val"), "0");
    EXPECT_TRUE(appSettings()->matchCriteria().header.megapixels.isSet());
}

TEST_F(Preferences, CriteriaChangedThenCancelReachNothing) {
    prompts.dialogs.push_back(pressOk<CVMatchCriteria>([](CVMatchCriteria& criteria) {
        // Accepted in the nested dialog, but the preferences are cancelled afterwards, so the new
        // policy must show neither in the criteria in memory nor in the store.
        criteria.policyCombo(JProfileHeader::Iso)->setCurrentIndex(2);
    }));
    run([](PreferencesDlg& d) { d.matchCriteriaBtn->click(); }, false);
    EXPECT_EQ(appSettings()->matchCriteria().mode(JProfileHeader::Iso), JMatchCriteria::SoftMatch);
    EXPECT_FALSE(settings().contains("automatch/iso_mode"));
}

// Start-up loads the stored criteria before it can show this dialog, so an
// OK there writes them back as they were.
TEST_F(Preferences, StartUpRetryKeepsEveryStoredCriterion) {
    JMatchCriteria saved;
    saved.header.maker.set("Examplecam");
    saved.header.shutterspeed.set(0.008f);
    saved.header.temperature.set(-12.5f);
    saved.setMode(JProfileHeader::Iso, JMatchCriteria::ExactMatch);
    saved.setMode(JProfileHeader::ColorSpace, JMatchCriteria::Ignore);
    saved.save(settings());
    settings().setValue("automatch/iso_val", 640);  // left behind, not defined
    // Collects the group as key and text. The open group is kept in the QSettings object, so this
    // relies on settings() handing out the same object at each call, and endGroup() is needed for
    // later full keys to work.
    auto automatch = [&] {
        std::map<QString, QString> keys;
        settings().beginGroup("automatch");
        for (const QString& k : settings().allKeys())
            keys[k] = settings().value(k).toString();
        settings().endGroup();
        return keys;
    };
    const auto before = automatch();
    // Does by hand what start-up does. OK writes the criteria held in memory, so without this load
    // it would replace the saved ones with whatever was there before.
    appSettings()->matchCriteria().load(settings());
    app.initializing = true;
    prompts.folders.push_back("/new/scratch");
    EXPECT_EQ(run([](PreferencesDlg& d) { d.tmpfileBtn->click(); }), 1);
    // Covers keys that were added or lost as well as changed texts, and so also the 640 that is
    // stored without being defined.
    EXPECT_EQ(automatch(), before);
    EXPECT_EQ(stored("scratch/scratch_dir"), "/new/scratch");
}

TEST_F(Preferences, DialogDepthBackToZeroWhenAPromptThrows) {
    // The nested criteria dialog fails: its slot reports it, the preferences
    // stay open at depth 1 and close normally.
    settings().setValue("image_cache/mbytes", 1024);  // no restart notice
    prompts.dialogs.push_back([](QDialog&) -> int { throw std::runtime_error("nested"); });
    EXPECT_EQ(run([&](PreferencesDlg& d) {
                  d.matchCriteriaBtn->click();
                  // Checked after the nested dialog has failed: its own level is gone and that of
                  // the preferences remains.
                  EXPECT_EQ(seam::dialogDepth(), 1);
              }),
              1);
    // The slot turns the exception into a message, since an exception must not pass through Qt's
    // signal delivery.
    EXPECT_EQ(prompts.infos, QStringList{"nested"});
    EXPECT_EQ(seam::dialogDepth(), 0);

    // The preferences' own run fails.
    seam::context() = app;
    PreferencesDlg dlg;
    prompts.dialogs.push_back([](QDialog&) -> int { throw std::runtime_error("outer"); });
    // The exception reaches the caller, so the depth must be lowered on that path too and not just
    // after a normal close.
    EXPECT_THROW(dlg.run(nullptr), std::runtime_error);
    EXPECT_EQ(seam::dialogDepth(), 0);
}

}  // namespace

CALVORA_DIALOG_TEST_MAIN()
