// The TIFF and JPEG option dialogs: when editOptions shows the dialog and what
// it then changes, and how records map to controls and back (values outside
// the choices, the "same as original" buttons, quality limits, the locked GPS
// box).

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

#include "dialogs/saveoptionsdlg.h"
#include "dialogtest.h"

namespace {

// None means the key is absent, which is kept apart from False because the dialogs treat an absent
// key like True: the box comes up checked and an unforced call shows the dialog.
enum class Stored { None, True, False };
enum class Answer { NotShown, Ok, Cancel };

// One row of the editOptions decision table: the stored flag, forceShow and the user's answer go
// in; the return value, the record and the stored flag afterwards are checked.
struct EditCase {
    const char* name;
    Stored stored;  // "…/show_again" before the call
    bool forceShow;
    Answer answer;  // what the user does; NotShown expects no dialog
    bool clearBox;  // the user clears "Show next time" before answering
    // Expected:
    bool result;
    // Compared only when the dialog is shown; a NotShown row leaves it false.
    bool boxVisible;
    bool recordChanged;
    Stored after;
};

// The box is visible exactly in the rows where the dialog comes up unforced. Without a dialog the
// call returns true and leaves the record alone, so a caller can go on with the options it has.
// Cancel returns false and writes nothing: OnNotForcedCancel clears the box and still ends with
// True stored, while the same clearing followed by OK in OnNotForcedOkBoxCleared stores False.
const EditCase kEditCases[] = {
    {"OffNotForced", Stored::False, false, Answer::NotShown, false, true, false, false,
     Stored::False},
    {"OffForcedOk", Stored::False, true, Answer::Ok, false, true, false, true, Stored::False},
    {"OffForcedCancel", Stored::False, true, Answer::Cancel, false, false, false, false,
     Stored::False},
    {"UnsetNotForcedOk", Stored::None, false, Answer::Ok, false, true, true, true, Stored::True},
    {"OnNotForcedOkBoxCleared", Stored::True, false, Answer::Ok, true, true, true, true,
     Stored::False},
    {"OnNotForcedCancel", Stored::True, false, Answer::Cancel, true, false, true, false,
     Stored::True},
    {"UnsetForcedCancel", Stored::None, true, Answer::Cancel, false, false, false, false,
     Stored::None},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EditCase; otherwise failures would print the struct's raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class EditOptions : public DialogTest, public ::testing::WithParamInterface<EditCase> {
protected:
    // None writes nothing and does not remove the key, so such a case relies on the key being
    // absent when the test starts.
    void store(const char* key, Stored s) {
        if (s != Stored::None)
            settings().setValue(key, s == Stored::True);
    }
    Stored read(const char* key) {
        if (!settings().contains(key))
            return Stored::None;
        // Compares the text rather than the converted bool, so a stored value other than "true"
        // counts as False.
        return settings().value(key).toString() == "true" ? Stored::True : Stored::False;
    }

    // Runs one case on either dialog; both have the same pixel-type buttons
    // and show-again box, which is all the script touches.
    template <class Dialog, class Options>
    void runCase(const char* key) {
        const EditCase& c = GetParam();
        store(key, c.stored);
        bool boxVisible = false;
        // Runs while editOptions has the dialog up. It captures locals by reference, which holds
        // because editOptions is called further down in this same function.
        auto edit = [&](Dialog& dlg) {
            // isVisibleTo asks whether the box would show if the dialog did, so the result does
            // not depend on the window really being on screen.
            boxVisible = dlg.chkShowAgain->isVisibleTo(&dlg);
            EXPECT_EQ(dlg.chkShowAgain->isChecked(), c.stored != Stored::False);
            // Makes a difference from the default record in every shown case, so that OK must
            // change the record and Cancel must be seen to drop the change.
            dlg.rbtnGrayscale->setChecked(true);
            if (c.clearBox)
                dlg.chkShowAgain->setChecked(false);
        };
        // A NotShown case queues no answer at all; the count of shown dialogs below then has to be
        // 0.
        if (c.answer == Answer::Ok)
            prompts.dialogAnswers.push_back(pressOk<Dialog>(edit));
        if (c.answer == Answer::Cancel)
            prompts.dialogAnswers.push_back(pressCancel<Dialog>(edit));

        Dialog dlg(nullptr, "options", true);
        Options options;
        // The copy is what tells a changed record from an untouched one after the call.
        const Options before = options;
        EXPECT_EQ(dlg.editOptions(options, c.forceShow), c.result);
        EXPECT_EQ(prompts.shownDialogs().size(), c.answer == Answer::NotShown ? 0 : 1);
        if (c.answer != Answer::NotShown) {
            EXPECT_EQ(boxVisible, c.boxVisible);
        }
        EXPECT_EQ(options != before, c.recordChanged);
        if (c.recordChanged) {
            // Picking a concrete pixel type must also switch off "same as original", or the chosen
            // type would have no effect.
            EXPECT_FALSE(options.useOrigPixelType);
            EXPECT_EQ(options.pixelType, JPixelType::Grayscale);
        }
        EXPECT_EQ(read(key), c.after);
    }
};

TEST_P(EditOptions, Tiff) {
    runCase<TiffOptionsDlg, TiffOptions>("tiffopts/show_again");
}
TEST_P(EditOptions, Jpeg) {
    runCase<JpegOptionsDlg, JpegOptions>("jpegopts/show_again");
}

INSTANTIATE_TEST_SUITE_P(Cases, EditOptions, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- mapping between records and controls

TiffOptions tiff(bool sameFormat, int format, bool samePixel, int pixel, bool sameDepth, int depth,
                 bool gps = true) {
    // Formats and pixel types arrive as plain ints and are cast, so that a case can hold values no
    // button stands for, such as format 5 or pixel type 3.
    TiffOptions o;
    o.useOrigFormat = sameFormat;
    o.format = static_cast<JImageFileType>(format);
    o.useOrigPixelType = samePixel;
    o.pixelType = static_cast<JPixelType>(pixel);
    o.useOrigDepth = sameDepth;
    o.depth = depth;
    o.saveGPSInfo = gps;
    o.saveICCProfile = false;  // the other flags pass through as they are
    return o;
}

struct TiffMapCase {
    const char* name;
    TiffOptions in;
    std::vector<const char*> shown;  // buttons checked after loading
    TiffOptions out;                 // after OK without changes
};

// Values without a button fall back to a default: format 5, pixel type 3 and depth 12 come back as
// 2, 0 and 16. The same defaults replace values hidden behind "same as original": 1, 1 and 8 also
// return as 2, 0 and 16, because OK rebuilds them from the controls and does not keep what was
// loaded.
const TiffMapCase kTiffMapCases[] = {
    {"UnknownValuesShowDefaults",
     tiff(false, 5, false, 3, false, 12),
     {"rbtnTiffExif", "rbtnRGB", "rbtn16Bit"},
     tiff(false, 2, false, 0, false, 16)},
    {"PlainGray8",
     tiff(false, 0, false, 1, false, 8),
     {"rbtnTiff", "rbtnGrayscale", "rbtn8Bit"},
     tiff(false, 0, false, 1, false, 8)},
    {"TiffEP",
     tiff(false, 1, false, 0, false, 16),
     {"rbtnTiffEP", "rbtnRGB", "rbtn16Bit"},
     tiff(false, 1, false, 0, false, 16)},
    {"SameAsOriginalResetsHiddenValues",
     tiff(true, 1, true, 1, true, 8),
     {"rbtnSameFormat", "rbtnSamePixel", "rbtnSameDepth"},
     tiff(true, 2, true, 0, true, 16)},
    {"GpsOffStaysOff",
     tiff(true, 2, true, 0, true, 16, false),
     {"rbtnSameFormat"},
     tiff(true, 2, true, 0, true, 16, false)},
};

void PrintTo(const TiffMapCase& c, std::ostream* os) {
    *os << c.name;
}

class TiffMapping : public DialogTest, public ::testing::WithParamInterface<TiffMapCase> {};

// Loads the record into the controls and presses OK untouched, so any difference between in and
// out comes from the mapping alone.
TEST_P(TiffMapping, LoadThenOk) {
    const TiffMapCase& c = GetParam();
    prompts.dialogAnswers.push_back(pressOk<TiffOptionsDlg>([&](TiffOptionsDlg& d) {
        // The strings are Qt object names, so renaming a button in the dialog means changing the
        // table as well.
        for (const char* name : c.shown)
            EXPECT_TRUE(d.findChild<QRadioButton*>(name)->isChecked()) << name;
        auto* gps = d.findChild<QCheckBox*>("chkGPS");
        EXPECT_FALSE(gps->isEnabled());
        EXPECT_EQ(gps->isChecked(), c.in.saveGPSInfo);
    }));
    TiffOptionsDlg dlg;
    // The case is const and shared, while editOptions writes into its argument, hence the copy.
    TiffOptions o = c.in;
    ASSERT_TRUE(dlg.editOptions(o, true));
    EXPECT_EQ(o, c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffMapping, ::testing::ValuesIn(kTiffMapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One expected number serves three checks, since the slider, the label and the stored record have
// to agree after clamping: 30 and -4 give 50, 120 gives 100, and 75 stays.
struct QualityCase {
    int stored;
    int shown;  // slider, label and stored value after OK
};

void PrintTo(const QualityCase& c, std::ostream* os) {
    *os << c.stored;
}

class JpegQuality : public DialogTest, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(JpegQuality, KeptWithinFiftyToHundred) {
    const QualityCase c = GetParam();
    JpegOptionsDlg dlg;
    // A first call leaves the slider at 50, so a value clamped to 50 does not
    // move it: the label must follow the slider all the same.
    JpegOptions first;
    first.compressionQuality = 50;
    prompts.dialogAnswers.push_back(pressOk());
    ASSERT_TRUE(dlg.editOptions(first, true));

    // The script ignores its parameter and reads the outer dlg, which is the same dialog reused
    // from the first call.
    prompts.dialogAnswers.push_back(pressOk<JpegOptionsDlg>([&](JpegOptionsDlg&) {
        EXPECT_EQ(dlg.compressSlider->value(), c.shown);
        EXPECT_EQ(dlg.compressLbl->text(), QString::number(c.shown));
    }));
    JpegOptions o;
    o.compressionQuality = c.stored;
    ASSERT_TRUE(dlg.editOptions(o, true));
    EXPECT_EQ(o.compressionQuality, c.shown);
}

// Tests are named by index, because a stored value such as -4 would put a character into the name
// that GoogleTest does not allow.
INSTANTIATE_TEST_SUITE_P(Cases, JpegQuality,
                         ::testing::Values(QualityCase{30, 50}, QualityCase{120, 100},
                                           QualityCase{75, 75}, QualityCase{-4, 50}),
                         [](const auto& info) { return "Stored" + std::to_string(info.index); });

TEST_F(DialogTest, JpegMappingAndLockedGps) {
    JpegOptions in;
    in.useOrigPixelType = false;
    in.pixelType = static_cast<JPixelType>(7);  // unknown: shown as RGB, stored as 0
    in.saveEXIFData = false;
    in.saveGPSInfo = false;
    prompts.dialogAnswers.push_back(pressOk<JpegOptionsDlg>([](JpegOptionsDlg& dlg) {
        EXPECT_TRUE(dlg.rbtnRGB->isChecked());
        EXPECT_FALSE(dlg.chkExif->isChecked());
        EXPECT_FALSE(dlg.chkGPS->isEnabled());
        // The one change made by the user here; it shows that a cleared box reaches the record
        // while the boxes left alone keep their loaded values.
        dlg.chkIPTC->setChecked(false);
    }));
    JpegOptionsDlg dlg;
    JpegOptions o = in;
    ASSERT_TRUE(dlg.editOptions(o, true));
    // Built from the input, so the comparison also covers every field that is expected to stay the
    // same.
    JpegOptions want = in;
    want.pixelType = JPixelType::Rgb;
    want.saveIPTCData = false;
    EXPECT_EQ(o, want);
}

// The locked GPS box shows whether a position will be written, which takes
// EXIF data too, and follows the EXIF box; OK stores the loaded GPS choice
// whatever the box showed.
TEST_F(DialogTest, JpegGpsBoxShowsWhatIsWritten) {
    struct Case {
        bool exif, gps;
        bool toggleExif;
        bool shownFirst, shownAfter;
    };
    // The box shows exif and gps together. With both on it starts checked and clears when EXIF is
    // switched off; with EXIF off and GPS on it starts clear and becomes checked once EXIF is
    // switched on. With GPS off, switching EXIF leaves it clear.
    for (const Case c :
         {Case{true, true, true, true, false}, Case{false, true, true, false, true},
          Case{false, true, false, false, false}, Case{true, false, true, false, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "exif " << c.exif << ", gps " << c.gps << ", toggled " << c.toggleExif);
        JpegOptions in;
        in.saveEXIFData = c.exif;
        in.saveGPSInfo = c.gps;
        prompts.dialogAnswers.push_back(pressOk<JpegOptionsDlg>([&c](JpegOptionsDlg& dlg) {
            EXPECT_EQ(dlg.chkGPS->isChecked(), c.shownFirst);
            EXPECT_FALSE(dlg.chkGPS->isEnabled());
            if (c.toggleExif)
                dlg.chkExif->setChecked(!c.exif);
            EXPECT_EQ(dlg.chkGPS->isChecked(), c.shownAfter);
        }));
        JpegOptionsDlg dlg;
        JpegOptions o = in;
        ASSERT_TRUE(dlg.editOptions(o, true));
        // In the first case the box ends up clear, yet saveGPSInfo must still be true: reading the
        // box back on OK would lose the loaded choice.
        EXPECT_EQ(o.saveGPSInfo, c.gps) << "the GPS choice is kept as it was loaded";
        EXPECT_EQ(o.saveEXIFData, c.toggleExif ? !c.exif : c.exif);
    }
}

// The first cancel leaves the plain TIFF button checked in the widgets, so the second call passes
// only if editOptions loads the controls from the record each time. Neither call is forced; the
// second still shows the dialog because the flag is unset and a cancel does not store it.
TEST_F(DialogTest, ReusedDialogShowsTheRecordAfterACancel) {
    TiffOptionsDlg dlg(nullptr, "tiff options", true);
    TiffOptions o;  // all "same as original"
    prompts.dialogAnswers.push_back(
        pressCancel<TiffOptionsDlg>([](TiffOptionsDlg& d) { d.rbtnTiff->setChecked(true); }));
    prompts.dialogAnswers.push_back(pressCancel<TiffOptionsDlg>(
        [](TiffOptionsDlg& d) { EXPECT_TRUE(d.rbtnSameFormat->isChecked()); }));
    EXPECT_FALSE(dlg.editOptions(o, false));
    EXPECT_FALSE(dlg.editOptions(o, false));
    EXPECT_EQ(o, TiffOptions());
    EXPECT_EQ(prompts.shownDialogs(), QStringList({"tiff options", "tiff options"}));
}

}  // namespace

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
