// The five pages of the preferences dialog on a machine of 1024 megabytes
// with scripted prompts: what each stored value shows, what OK writes back
// and when it says a restart is needed, what survives Cancel, the nested
// dialogs, and the start-up retry.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTextDocument>

#include <map>
#include <optional>

#include "dialogs/cvmatchcriteria.h"
#include "dialogs/preferencesdlg.h"
#include "dialogs/saveoptionsdlg.h"
#include "dialogtest.h"

namespace {

// The tests put values into the settings store, queue answers for the prompts they expect, and
// hand run() a function that works the dialog's widgets before OK or Cancel is pressed. Afterwards
// they look at the store, the recorded notices and the return code, 1 for OK and 0 for Cancel.
// Queued answers are used up in the order in which the prompts open, so they have to be queued in
// the order of the clicks. StartUpRetry takes another way in: it starts without a context and
// reaches the dialog through AppContext::create().
const QString kRestartNotice = "Changes will take place next time you start Calvora";
// A folder picker gives this notice right after a choice, while the one above waits for OK. Tests
// compare the whole list of notices, so a repeated one fails them too.
const QString kFolderNotice = "You must restart Calvora for the change to take effect";

class Preferences : public DialogTest {
protected:
    // Runs a dialog for a 1024-megabyte machine with `cpus` processors.
    int run(const std::function<void(PreferencesDlg&)>& user, bool ok = true, int cpus = 2) {
        // The machine has to be set before run(), because the expected cache and thread defaults
        // follow from these two numbers and not from the computer running the tests.
        PreferencesDlg dlg(nullptr, "preferences dialog", true);
        dlg.setMachine(1024, cpus);
        // The preferences run first; scripts the test queued answer the
        // prompts opened from inside it.
        auto script = [&](PreferencesDlg& d) { user(d); };
        prompts.dialogAnswers.push_front(ok ? pressOk<PreferencesDlg>(script)
                                            : pressCancel<PreferencesDlg>(script));
        return dlg.run(nullptr);
    }
    // A missing key and a stored empty text both come back as an empty string; where the
    // difference matters, ask contains() as well.
    QString stored(const char* key) { return settings().value(key).toString(); }
};

// One stored cache size and what becomes of it. A slider step is 16 megabytes, so 1000 opens at
// step 62 and OK stores 62 * 16 = 992. The notice is due when OK writes something other than what
// was stored, which includes the case of nothing stored.
struct CacheCase {
    const char* name;
    std::optional<int> stored;
    int slider;
    const char* label;
    std::optional<int> after;  // what OK leaves stored
    bool notice;
};

// GoogleTest picks this overload by the argument's type, so a failure names the case instead of
// dumping the bytes of the struct.
void PrintTo(const CacheCase& c, std::ostream* os) {
    *os << c.name;
}

class CacheSize : public Preferences, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(CacheSize, SliderLabelStoredValueAndNotice) {
    const CacheCase& c = GetParam();
    if (c.stored)
        settings().setValue("image_cache/mbytes", *c.stored);
    EXPECT_EQ(run([&](PreferencesDlg& d) {
                  // At 16 megabytes a step, 2 to 64 stands for 32 to 1024 megabytes, so the upper
                  // end is the whole memory of the scripted machine.
                  EXPECT_EQ(d.memSlider->minimum(), 2);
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
    EXPECT_EQ(prompts.infos(), c.notice ? QStringList{kRestartNotice} : QStringList{});
}

// Values below the range do not all go to the lower end: 0 opens at step 2, but -5 opens at step
// 64. GoogleTest builds test names from the case names, so these must be unique and hold only
// letters, digits and underscores.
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
        // 40 * 16 = 640. The label is read right after setValue(), so it has to follow the slider
        // without waiting for OK.
        d.memSlider->setValue(40);
        EXPECT_EQ(d.memLabel->text(), "640 mbytes");
    });
    EXPECT_EQ(stored("image_cache/mbytes"), "640");
}

// A stored thread count and a processor count with the button they lead to. With nothing stored, 2
// processors give four threads and 4 give eight, twice the number. Doubling 3 gives 6, which has
// no button, so one thread is chosen; a single processor also gives one, not two.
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
            for (QRadioButton* b :
                 {d.oneThreadRBtn, d.twoThreadsRBtn, d.fourThreadsRBtn, d.eightThreadsRBtn})
                if (b->isChecked())
                    on = b;
            // Stops the script before a null button is used. It leaves only the lambda, so the
            // check of the stored count after run() still takes place.
            ASSERT_NE(on, nullptr);
            EXPECT_TRUE(on->text().startsWith(c.checked)) << on->text().toStdString();
        },
        true, c.cpus);
    EXPECT_EQ(stored("cpu/num_threads"), QString::number(c.after));
}

// The stored cases run with 4 processors, whose default would be eight. That 0, 3, 6 and 16 end at
// one shows that a stored count without a button does not fall back to the machine's default.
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
    run([](PreferencesDlg& d) { EXPECT_TRUE(d.preview350RBtn->isChecked()); });
    EXPECT_EQ(stored("denoise/preview_size"), "350");
}

TEST_F(Preferences, UnchangedPreviewSizeIsNotWrittenAgain) {
    // The blank shows whether the entry was written again.
    settings().setValue("denoise/preview_size", " 175");
    // The number is read despite its leading blank, so the 175 button is checked. Writing it again
    // would leave the text without the blank.
    run([](PreferencesDlg& d) { EXPECT_TRUE(d.preview175RBtn->isChecked()); });
    EXPECT_EQ(stored("denoise/preview_size"), " 175");
}

TEST_F(Preferences, OkWithAnEmptyStoreWritesEveryPreference) {
    run([](PreferencesDlg& d) { d.saveSuffixEdit->clear(); });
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
        // Comparing values is not enough: a missing save_dialog/suffix would also read as an empty
        // text and pass.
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
    EXPECT_EQ(prompts.infos(), QStringList{kRestartNotice});
}

TEST_F(Preferences, AnimateOffClearsTheFlagAtOnceWithoutNotice) {
    // OK writes 1024 for this entry anyway, so the cache size raises no notice that could be
    // mistaken for one from the animation box.
    settings().setValue("image_cache/mbytes", 1024);
    AppContext::setAnimateSelections(true);
    run([](PreferencesDlg& d) {
        d.animateChkBox->setChecked(false);
        // The click alone leaves the flag as it was; it is OK that clears it.
        EXPECT_TRUE(AppContext::animateSelections());
    });
    EXPECT_FALSE(AppContext::animateSelections());
    // The flag is reached through static calls and is not part of the fixture, so it is put back
    // for later tests.
    AppContext::setAnimateSelections(true);
    EXPECT_EQ(stored("misc/animate_selections"), "false");
    EXPECT_TRUE(prompts.infos().isEmpty());
}

TEST_F(Preferences, CancelWritesNothing) {
    // The store starts empty and has to stay empty, so merely opening the dialog must not write
    // defaults either.
    EXPECT_EQ(run([](PreferencesDlg& d) { d.memSlider->setValue(10); }, false), 0);
    EXPECT_TRUE(settings().allKeys().isEmpty());
    EXPECT_TRUE(prompts.infos().isEmpty());
}

struct FolderCase {
    const char* name;
    const char* key;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderPicker : public Preferences, public ::testing::WithParamInterface<FolderCase> {};

// What a tool tip shows: the tip is markup, so that a folder name with a tag
// in it shows as it stands.
QString shownTip(const QLabel* label) {
    // HTML folds a run of plain blanks into one, so the two blanks that the picker test looks for
    // must be protected in the tip's markup.
    QTextDocument doc;
    doc.setHtml(label->toolTip());
    return doc.toPlainText();
}

// A picked folder is stored at the click, not at OK, which is why Cancel does not undo it.
TEST_P(FolderPicker, ChoiceSurvivesCancel) {
    const FolderCase& c = GetParam();
    const bool scratch = QString(c.key).startsWith("scratch");
    prompts.folderAnswers.push_back("/chosen/folder");
    prompts.folderAnswers.push_back("");  // a second, cancelled choice changes nothing
    EXPECT_EQ(run(
                  [&](PreferencesDlg& d) {
                      QPushButton* button = scratch ? d.tmpfileBtn : d.profilesFolderBtn;
                      QLabel* label = scratch ? d.tmpfileLabel : d.profilesFolderLabel;
                      // The tool tip holds the whole text of a label shortened to fit.
                      EXPECT_TRUE(shownTip(label).endsWith(
                          ":  " + (scratch ? QDir::tempPath() : appSettings()->profilesFolder())));
                      button->click();
                      EXPECT_EQ(label->text(), shownTip(label));
                      // Only one blank follows the colon now, against two before the choice, so
                      // the two endsWith() texts differ on purpose.
                      EXPECT_TRUE(label->text().endsWith(": /chosen/folder"));
                      button->click();
                  },
                  false),
              0);
    EXPECT_EQ(stored(c.key), "/chosen/folder");
    EXPECT_EQ(prompts.infos(), QStringList{kFolderNotice});
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderPicker,
                         ::testing::Values(FolderCase{"Scratch", "scratch/scratch_dir"},
                                           FolderCase{"Profiles", "profile_dlg/profiles_folder"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Preferences, SaveOptionsSetThroughTheirButtonSurviveCancel) {
    settings().setValue("tiffopts/show_again", false);
    prompts.dialogAnswers.push_back(pressOk<TiffOptionsDlg>([](TiffOptionsDlg& tiff) {
        EXPECT_FALSE(tiff.chkShowAgain->isVisibleTo(&tiff));
        tiff.rbtn8Bit->setChecked(true);
    }));
    prompts.dialogAnswers.push_back(pressCancel<JpegOptionsDlg>(
        [](JpegOptionsDlg& jpeg) { jpeg.compressSlider->setValue(60); }));
    run(
        [](PreferencesDlg& d) {
            d.tiffOptionsBtn->click();
            d.jpegOptionsBtn->click();
        },
        false);
    EXPECT_EQ(prompts.shownDialogs(),
              QStringList({"Preferences", "tiff options prefs", "jpeg options prefs"}));
    // Each nested dialog settles its own options: OK in the TIFF dialog has stored them although
    // the preferences were cancelled, while the cancelled JPEG dialog left no entry.
    EXPECT_EQ(stored("tiffopts/TiffOptions/useOrigDepth"), "false");
    EXPECT_EQ(stored("tiffopts/TiffOptions/depth"), "8");
    EXPECT_EQ(stored("tiffopts/show_again"), "false");
    EXPECT_FALSE(settings().contains("jpegopts/JpegOptions/compressionQuality"));
}

TEST_F(Preferences, MatchCriteriaWithoutAnImageGetAnEmptyRecord) {
    prompts.dialogAnswers.push_back(pressOk<CVMatchCriteria>([](CVMatchCriteria& criteria) {
        // The slot is called by name, and the direct connection runs it before invokeMethod()
        // returns, so the next line already sees the filled field.
        QMetaObject::invokeMethod(&criteria, "autoFill", Qt::DirectConnection);
        EXPECT_EQ(criteria.fields().combo(JProfileHeader::Megapixels)->currentText(), "0");
    }));
    run([](PreferencesDlg& d) { d.matchCriteriaBtn->click(); });
    // Zero counts as a value here: the separate _defined entry, not the number, tells that the
    // field is set.
    EXPECT_EQ(stored("automatch/megapixels_defined"), "true");
    EXPECT_EQ(stored("automatch/megapixels_val"), "0");
    EXPECT_TRUE(appSettings()->matchCriteria().header.megapixels.isSet());
}

// Unlike the save options, criteria accepted in the nested dialog wait for OK in the preferences.
// Cancel has to leave both the criteria in memory and the store as they were, so both are checked.
TEST_F(Preferences, CriteriaChangedThenCancelReachNothing) {
    prompts.dialogAnswers.push_back(pressOk<CVMatchCriteria>([](CVMatchCriteria& criteria) {
        criteria.policyCombo(JProfileHeader::Iso)->setCurrentIndex(2);
    }));
    run([](PreferencesDlg& d) { d.matchCriteriaBtn->click(); }, false);
    EXPECT_EQ(appSettings()->matchCriteria().mode(JProfileHeader::Iso), JMatchCriteria::SoftMatch);
    EXPECT_FALSE(settings().contains("automatch/iso_mode"));
}

// The dialog as the start-up retry shows it, before any context exists:
// start-up loads the stored criteria before it can show the dialog, so OK
// writes them back as they were; the profiles folder picked meanwhile is
// stored without a restart notice.
using StartUpRetry = GuiTest;

TEST_F(StartUpRetry, OkKeepsEveryStoredCriterionAndGivesNoNotice) {
    const QString scratch = presetQuickStart();
    QSettings store(settingsFile(), QSettings::IniFormat);
    // A scratch folder that does not exist makes the first attempt fail, which brings up the
    // warning and then the dialog.
    store.setValue("scratch/scratch_dir", home() + "/missing");
    JMatchCriteria saved;
    saved.header.maker.set("Examplecam");
    saved.header.shutterspeed.set(0.008f);
    saved.header.temperature.set(-12.5f);
    saved.setMode(JProfileHeader::Iso, JMatchCriteria::ExactMatch);
    saved.setMode(JProfileHeader::ColorSpace, JMatchCriteria::Ignore);
    saved.save(store);
    store.setValue("automatch/iso_val", 640);  // left behind, not defined
    // Start-up reads the settings through another object, so the entries have to be in the file by
    // then.
    store.sync();
    // Maps each key of the group to its text. Comparing two such maps also catches a key that OK
    // added or dropped, and iso_val is among them although it is not defined.
    auto automatch = [](QSettings& s) {
        std::map<QString, QString> keys;
        s.beginGroup("automatch");
        for (const QString& k : s.allKeys())
            keys[k] = s.value(k).toString();
        s.endGroup();
        return keys;
    };
    const auto before = automatch(store);
    // Two empty maps would compare equal and prove nothing.
    ASSERT_FALSE(before.empty());

    scripted.messageAnswers = {0};  // the warning that the scratch file failed
    // The answer is the real edit(), so the dialog itself runs and takes its script from
    // dialogAnswers.
    scripted.preferencesAnswers.push_back(&PreferencesDlg::edit);
    scripted.folderAnswers = {scratch, home() + "/profiles"};
    scripted.dialogAnswers.push_back(pressOk<PreferencesDlg>([](PreferencesDlg& d) {
        d.tmpfileBtn->click();
        d.profilesFolderBtn->click();
        d.memSlider->setValue(3);
        d.mutedIconsChkBox->setChecked(false);
    }));
    ASSERT_TRUE(AppContext::create());
    QStringList kinds;
    for (const auto& q : scripted.asked)
        kinds << q.kind;
    // The list has no entry for a notice, although the cache size, the muted icons and the
    // profiles folder were changed, and the tests above expect a notice for such changes.
    EXPECT_EQ(kinds, QStringList({"warning", "preferences", "dialog", "folder", "folder"}));
    EXPECT_EQ(automatch(*appSettings()), before);
    EXPECT_EQ(appSettings()->readEntry("profile_dlg/profiles_folder", ""), home() + "/profiles");
    // 3 * 16 = 48; the fallback of -1 would give away a missing entry.
    EXPECT_EQ(appSettings()->readNumEntry("image_cache/mbytes", -1), 48);
    EXPECT_TRUE(scripted.allAnswered());
}

TEST_F(Preferences, DialogDepthBackToZeroWhenAPromptThrows) {
    // The nested criteria dialog fails: its slot reports it, the preferences
    // stay open at depth 1 and close normally.
    settings().setValue("image_cache/mbytes", 1024);  // no restart notice
    prompts.dialogAnswers.push_back([](QDialog&) -> int { throw std::runtime_error("nested"); });
    EXPECT_EQ(run([&](PreferencesDlg& d) {
                  d.matchCriteriaBtn->click();
                  // The failed dialog no longer counts, but the preferences still do.
                  EXPECT_EQ(DialogDepth::depth(), 1);
              }),
              1);
    EXPECT_EQ(prompts.warnings(), QStringList{"nested"});
    EXPECT_EQ(DialogDepth::depth(), 0);

    // The preferences' own run fails.
    PreferencesDlg dlg;
    prompts.dialogAnswers.push_back([](QDialog&) -> int { throw std::runtime_error("outer"); });
    // No slot stands between the exception and the caller this time, so it leaves run(), and the
    // depth has to drop while the stack unwinds.
    EXPECT_THROW(dlg.run(nullptr), std::runtime_error);
    EXPECT_EQ(DialogDepth::depth(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
