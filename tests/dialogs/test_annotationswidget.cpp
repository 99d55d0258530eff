// The annotations widget as a host uses it: one widget reused for profile
// after profile, changes handed to a profile only when there are any.

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "dialogs/cvannotations.h"
#include "dialogtest.h"
#include "noise/jnoiseprofile.h"

namespace {

using H = JProfileHeader;

TEST_F(DialogTest, ApplyReportsOnlyRealChanges) {
    CVAnnotations w(nullptr);
    JNoiseProfile profile;
    // A fresh widget on an unset header: nothing to hand over.
    EXPECT_FALSE(w.applyToProfile(&profile));

    H h;
    h.maker.set("Examplecam");
    h.iso.set(800);
    h.temperature.set(20.0f);  // a value the table holds exactly
    profile.setHeader(h);
    w.setAnnotations(profile.header());
    EXPECT_FALSE(w.applyToProfile(&profile));

    w.fields().lineEdit(H::Model)->setText("EC-7");
    EXPECT_TRUE(w.applyToProfile(&profile));
    EXPECT_TRUE(profile.header().equals(w.annotations()));
    EXPECT_EQ(profile.header().model.value(), "EC-7");
    EXPECT_FALSE(w.applyToProfile(&profile));
}

TEST_F(DialogTest, ApplyCountsASetFlagAsAChange) {
    CVAnnotations w(nullptr);
    JNoiseProfile profile;
    H h;
    h.film.set("Velvia");
    profile.setHeader(h);
    w.setAnnotations(h);
    w.fields().lineEdit(H::Film)->setText("---");
    EXPECT_TRUE(w.applyToProfile(&profile));
    EXPECT_FALSE(profile.header().film.isSet());
}

// Values a list cannot show must not survive into the next profile's load.
TEST_F(DialogTest, ReusedWidgetCarriesNothingOver) {
    CVAnnotations w(nullptr);
    const HeaderFieldBinder& f = w.fields();
    H first;
    first.illuminant.set(1);
    first.iso.set(64);
    first.shutterspeed.set(0.25f);
    w.setAnnotations(first);
    EXPECT_EQ(f.combo(H::Illuminant)->currentText(), "Daylight");
    EXPECT_EQ(f.combo(H::Iso)->currentText(), "64");

    H second;
    second.illuminant.set(0);         // no entry carries code 0
    second.iso.set(100);              // listed: the renamed entry is "---" again
    second.shutterspeed.set(3600.f);  // past the table
    w.setAnnotations(second);
    EXPECT_EQ(f.combo(H::Illuminant)->currentText(), "---");
    EXPECT_EQ(f.combo(H::Iso)->currentText(), "100");
    EXPECT_EQ(f.combo(H::Iso)->itemText(0), "---");
    EXPECT_EQ(f.combo(H::Iso)->findText("64"), -1);
    EXPECT_EQ(f.combo(H::ShutterSpeed)->currentText(), "---");

    JNoiseProfile profile;
    profile.setHeader(second);
    EXPECT_TRUE(w.applyToProfile(&profile));
    EXPECT_FALSE(profile.header().illuminant.isSet());
    EXPECT_FALSE(profile.header().shutterspeed.isSet());
    EXPECT_EQ(profile.header().iso.value(), 100);
}

TEST_F(DialogTest, WidgetPagesAndFreshState) {
    CVAnnotations w(nullptr);
    ASSERT_EQ(w.tabs()->count(), 2);
    EXPECT_EQ(w.tabs()->tabText(0), "Basic");
    EXPECT_EQ(w.tabs()->tabText(1), "Other");
    const HeaderFieldBinder& f = w.fields();
    for (int id = 0; id < H::FieldCount; ++id)
        EXPECT_TRUE(f.isBound(H::FieldId(id))) << id;
    // Before the first load the texts are empty and every list shows its blank.
    EXPECT_EQ(f.lineEdit(H::Maker)->text(), "");
    EXPECT_EQ(f.combo(H::Temperature)->currentText(), "---");
    EXPECT_EQ(f.combo(H::Iso)->maxVisibleItems(), 25);
    EXPECT_EQ(f.combo(H::ColorSpace)->maxVisibleItems(), 16);
    EXPECT_EQ(f.combo(H::Sharpness)->maxVisibleItems(), 6);
    EXPECT_EQ(f.combo(H::Quality)->maxVisibleItems(), 5);
    EXPECT_EQ(f.combo(H::Multisampling)->maxVisibleItems(), 7);
    EXPECT_EQ(f.combo(H::Illuminant)->maxVisibleItems(), 25);
    // After loading an unset header, the three names show the blank.
    w.setAnnotations(H());
    EXPECT_EQ(f.lineEdit(H::Maker)->text(), "---");
    EXPECT_EQ(f.lineEdit(H::Author)->text(), "");
}

}  // namespace

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
