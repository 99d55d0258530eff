// The three editors of header fields (match criteria dialog, profile
// annotation dialog, annotations widget) share one binder. Every case runs
// through each editor's real path: load, what the user typed, OK (or, for
// the widget, applying to a profile). Then Clear, Auto fill and Cancel,
// which each editor wires itself.

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <optional>

#include "core/metadata/jimagemetadata.h"
#include "dialogs/cvannotations.h"
#include "dialogs/cvmatchcriteria.h"
#include "dialogs/profileannotationdlg.h"
#include "dialogtest.h"
#include "imageio/jimagefile.h"
#include "noise/jnoiseprofile.h"

namespace {

using H = JProfileHeader;
using Act = std::function<void(const HeaderFieldBinder&)>;

// Picks the load and accept path in roundTrip and runEditor. A new editor needs a case in both, a
// name in editorName, a cast in fieldsOf and an entry in bindParams and the suites at the end of
// each group.
enum class Editor { Criteria, Dialog, Widget };

// These names become part of the gtest test names, so they may hold only letters, digits and
// underscores.
std::string editorName(Editor e) {
    switch (e) {
        case Editor::Criteria:
            return "Criteria";
        case Editor::Dialog:
            return "Dialog";
        default:
            return "Widget";
    }
}

// Loads `in` into a new editor, lets `act` play the user, accepts, and
// returns what the editor hands back.
JProfileHeader roundTrip(Editor e, const JProfileHeader& in, ScriptedPrompts& prompts,
                         const Act& act = {}) {
    // The dialogs block inside run, so the user's part is queued as an answer first and runs while
    // the dialog is open. The widget has no run, so its steps are called directly.
    switch (e) {
        case Editor::Criteria: {
            CVMatchCriteria dlg(nullptr);
            prompts.dialogAnswers.push_back(pressOk<CVMatchCriteria>([&](CVMatchCriteria& d) {
                // Calling an empty std::function throws, and `act` is empty by default.
                if (act)
                    act(d.fields());
            }));
            JMatchCriteria c;
            c.header = in;
            // EXPECT rather than ASSERT: the fatal macros return without a value and do not
            // compile in a function that returns one.
            EXPECT_TRUE(dlg.run(nullptr, c));
            return c.header;
        }
        case Editor::Dialog: {
            ProfileAnnotationDlg dlg(nullptr, false);
            prompts.dialogAnswers.push_back(
                pressOk<ProfileAnnotationDlg>([&](ProfileAnnotationDlg& d) {
                    if (act)
                        act(d.fields());
                }));
            JProfileHeader h = in;
            EXPECT_TRUE(dlg.run(h, nullptr));
            return h;
        }
        case Editor::Widget: {
            CVAnnotations w(nullptr);
            w.setAnnotations(in);
            if (act)
                act(w.fields());
            // The profile is newly built and `in` is never given to it, so a value that comes out
            // must have passed through the widget.
            JNoiseProfile profile;
            w.applyToProfile(&profile);
            return profile.header();
        }
    }
    // Reached only by a value outside the enum; it gives every path a return.
    return {};
}

// What a field's control shows.
QString shown(const HeaderFieldBinder& f, H::FieldId id) {
    // The accessors for line and text edits give null when the field has another kind of control.
    // The combo is the last resort and is used unchecked, so call this only for a field that is
    // bound.
    if (QLineEdit* e = f.lineEdit(id))
        return e->text();
    if (QPlainTextEdit* e = f.textEdit(id))
        return e->toPlainText();
    return f.combo(id)->currentText();
}

// Types into a field's control as a user would.
void type(const HeaderFieldBinder& f, H::FieldId id, const QString& text) {
    // Works only where the control accepts free text: setEditText has no effect on a combo that is
    // not editable. The typed cases therefore stay with maker, model, film, color space, author
    // and comment. As in shown, the field must be bound.
    if (QLineEdit* e = f.lineEdit(id))
        e->setText(text);
    else if (QPlainTextEdit* e = f.textEdit(id))
        e->setPlainText(text);
    else
        f.combo(id)->setEditText(text);
}

// The id alone decides whether a field is text, integer or real, so once `a` yields a pointer the
// same accessor on `b` does too and needs no check.
bool sameField(const JProfileHeader& a, const JProfileHeader& b, H::FieldId id) {
    if (auto* t = a.textField(id))
        return *t == *b.textField(id);
    if (auto* i = a.integerField(id))
        return *i == *b.integerField(id);
    return *a.realField(id) == *b.realField(id);
}

// Used only in failure messages. The quotes tell a set but empty text, shown as "", from an unset
// field. Reals print with six decimals, so 1/125 reads 0.008000 and two very close values can look
// alike.
std::string describe(const JProfileHeader& h, H::FieldId id) {
    if (auto* t = h.textField(id))
        return t->isSet() ? '"' + t->value().toStdString() + '"' : "unset";
    if (auto* i = h.integerField(id))
        return i->isSet() ? std::to_string(i->value()) : "unset";
    auto* r = h.realField(id);
    return r->isSet() ? std::to_string(r->value()) : "unset";
}

// Lets a table row build its header inside one expression. Fields that `f` does not touch stay as
// a new header has them.
JProfileHeader with(const std::function<void(JProfileHeader&)>& f) {
    JProfileHeader h;
    f(h);
    return h;
}

struct BindCase {
    const char* name;
    H::FieldId field;
    // Only `field` is ever compared, so the rows set nothing else.
    JProfileHeader in;
    // No value means OK is pressed on the loaded text as it stands, which is not the same as
    // typing an empty string.
    std::optional<QString> typed;  // what the user types after the load
    const char* shows;             // the control's text after the load, or null
    // An empty header here means the field must come back unset.
    JProfileHeader want;           // the field after OK, where the editor shows it
};

// The rows fall into three groups. Shutter speed, temperature and exposure compensation snap to a
// listed step: 22 degrees becomes 20, and 2.5, halfway between 0 and 5, becomes 5. Codes with no
// list entry, such as sharpness 7, show "---" and come back unset. Text loses its outer blanks,
// and blanks alone or "---" mean unset. Where a step is no round float, the wanted value comes
// from the header's own index function, so both sides hold the same float.
const BindCase kBindCases[] = {
    {"Shutter1_100SnapsTo1_125",
     H::ShutterSpeed,
     with([](H& h) { h.shutterspeed.set(0.01f); }),
     {},
     "1/125",
     with([](H& h) { h.shutterspeed.set(H::shutterSpeedFromIndex(6)); })},
    {"Shutter1_3SnapsTo1_4",
     H::ShutterSpeed,
     with([](H& h) { h.shutterspeed.set(1 / 3.0f); }),
     {},
     "1/4",
     with([](H& h) { h.shutterspeed.set(0.25f); })},
    {"Shutter30MinutesIsUnlisted",
     H::ShutterSpeed,
     with([](H& h) { h.shutterspeed.set(1800.0f); }),
     {},
     "---",
     {}},
    {"Temperature22SnapsTo20",
     H::Temperature,
     with([](H& h) { h.temperature.set(22.0f); }),
     {},
     "20C/68F",
     with([](H& h) { h.temperature.set(20.0f); })},
    {"Temperature2_5RoundsUp",
     H::Temperature,
     with([](H& h) { h.temperature.set(2.5f); }),
     {},
     "5C/41F",
     with([](H& h) { h.temperature.set(5.0f); })},
    {"TemperatureMinus40Clamps",
     H::Temperature,
     with([](H& h) { h.temperature.set(-40.0f); }),
     {},
     "-30C/-22F",
     with([](H& h) { h.temperature.set(-30.0f); })},
    {"ExposureComp0_7SnapsTo0_67",
     H::ExposureComp,
     with([](H& h) { h.exposurecomp.set(0.7f); }),
     {},
     "+0.67 stops",
     with([](H& h) { h.exposurecomp.set(H::exposureCompFromIndex(15)); })},
    {"Iso64Kept", H::Iso, with([](H& h) { h.iso.set(64); }), {}, "64", with([](H& h) {
         // ISO is not snapped the way shutter speed is: 64 and 1250 must both come back as loaded.
         h.iso.set(64);
     })},
    {"Iso1250Kept", H::Iso, with([](H& h) { h.iso.set(1250); }), {}, "1250", with([](H& h) {
         h.iso.set(1250);
     })},
    {"Megapixels0Kept",
     H::Megapixels,
     with([](H& h) { h.megapixels.set(0); }),
     {},
     "0",
     with([](H& h) { h.megapixels.set(0); })},
    {"Multisampling3Kept",
     H::Multisampling,
     with([](H& h) { h.multisampling.set(3); }),
     {},
     "3X",
     with([](H& h) { h.multisampling.set(3); })},
    {"Illuminant0IsUnlisted",
     H::Illuminant,
     with([](H& h) { h.illuminant.set(0); }),
     {},
     "---",
     {}},
    {"Illuminant255Listed",
     H::Illuminant,
     with([](H& h) { h.illuminant.set(255); }),
     {},
     "Other",
     with([](H& h) { h.illuminant.set(255); })},
    {"Sharpness7IsUnlisted", H::Sharpness, with([](H& h) { h.sharpness.set(7); }), {}, "---", {}},
    {"Quality3Listed",
     H::Quality,
     with([](H& h) { h.quality.set(3); }),
     {},
     "JPEG Medium",
     with([](H& h) { h.quality.set(3); })},
    {"UnsetMakerShowsBlank", H::Maker, {}, {}, "---", {}},
    {"UnsetAuthorShowsNothing", H::Author, {}, {}, "", {}},
    {"MakerTrimmed", H::Maker, {}, QString("  Canon  "), nullptr, with([](H& h) {
         h.maker.set("Canon");
     })},
    {"MakerBlanksUnset",
     H::Maker,
     with([](H& h) { h.maker.set("Nikon"); }),
     QString("   "),
     "Nikon",
     {}},
    {"ModelDashesUnset", H::Model, with([](H& h) { h.model.set("D1"); }), QString("---"), "D1", {}},
    {"FilmTrimmed", H::Film, {}, QString(" Velvia 50 "), "---", with([](H& h) {
         // Only the outer blanks go; the one inside the film name stays.
         h.film.set("Velvia 50");
     })},
    {"UnlistedColorSpaceKept",
     H::ColorSpace,
     with([](H& h) { h.colorspace.set("Display P3"); }),
     {},
     "Display P3",
     with([](H& h) { h.colorspace.set("Display P3"); })},
    {"TypedColorSpaceTrimmed", H::ColorSpace, {}, QString("  sRGB "), "---", with([](H& h) {
         // Typing over the "---" that stands for an unset field must set it.
         h.colorspace.set("sRGB");
     })},
    {"AuthorTrimmed", H::Author, {}, QString(" Jo Doe "), nullptr, with([](H& h) {
         h.author.set("Jo Doe");
     })},
    {"CommentDashesUnset",
     H::Comment,
     with([](H& h) { h.comment.set("old"); }),
     QString("---"),
     "old",
     {}},
    {"CommentLinesKept", H::Comment, {}, QString("  two\nlines\n"), nullptr, with([](H& h) {
         // The trim takes the two leading blanks and the last line break but leaves the break
         // between the words.
         h.comment.set("two\nlines");
     })},
};

struct BindParam {
    Editor editor;
    BindCase c;
};

// Pairs every row with every editor: 26 rows and three editors give 78 tests. A new row is thereby
// run through all three without further work.
std::vector<BindParam> bindParams() {
    std::vector<BindParam> v;
    for (Editor e : {Editor::Criteria, Editor::Dialog, Editor::Widget})
        for (const BindCase& c : kBindCases)
            v.push_back({e, c});
    return v;
}

// gtest finds PrintTo by argument type, so it has to sit in the same namespace as BindParam.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const BindParam& p, std::ostream* os) {
    *os << editorName(p.editor) << "_" << p.c.name;
}
void PrintTo(Editor e, std::ostream* os) {
    *os << editorName(e);
}

class Binding : public DialogTest, public ::testing::WithParamInterface<BindParam> {};

// The checks on the control run inside the callback, while the editor still exists; the check on
// the stored value runs after it has been accepted.
TEST_P(Binding, LoadTypeOk) {
    const auto& [editor, c] = GetParam();
    // Set by the callback and read after roundTrip returns, to choose between the wanted and the
    // loaded value.
    bool bound = false;
    const JProfileHeader out = roundTrip(editor, c.in, prompts, [&](const HeaderFieldBinder& f) {
        bound = f.isBound(c.field);
        // An unbound field has no control, and shown and type would follow a null pointer.
        if (!bound)
            return;
        // Has to come before the typing, since it checks what the load put there.
        if (c.shows) {
            EXPECT_EQ(shown(f, c.field), c.shows);
        }
        if (c.typed)
            type(f, c.field, *c.typed);
    });
    // A field the editor does not show passes through untouched.
    const JProfileHeader& want = bound ? c.want : c.in;
    // Looks at the one field under test; the Auto fill test below compares whole headers.
    EXPECT_TRUE(sameField(out, want, c.field))
        << "got " << describe(out, c.field) << ", want " << describe(want, c.field);
}

// gtest accepts only unique names made of letters, digits and underscores, which is why the rows
// spell 2.5 as 2_5 and -40 as Minus40.
INSTANTIATE_TEST_SUITE_P(Cases, Binding, ::testing::ValuesIn(bindParams()), [](const auto& info) {
    return editorName(info.param.editor) + "_" + info.param.c.name;
});

// ---- Clear, Auto fill, Cancel

// Every field set, to values each editor can show.
JProfileHeader fullHeader() {
    // Each value must survive load and OK unchanged: a temperature of 22 would come back as 20 and
    // look like a change made by the button under test. A field added to the header should be set
    // here too, or the Clear test would pass for it without Clear doing anything.
    JProfileHeader h;
    h.maker.set("Examplecam");
    h.model.set("EC-7");
    h.film.set("Velvia");
    h.iso.set(400);
    h.multisampling.set(4);
    h.shutterspeed.set(0.25f);
    h.exposurecomp.set(0.5f);
    h.megapixels.set(12);
    h.quality.set(1);
    h.sharpness.set(2);
    h.illuminant.set(1);
    h.contrast.set(3);
    h.saturation.set(4);
    h.temperature.set(20.0f);
    h.colorspace.set("Adobe RGB");
    h.author.set("Jo");
    h.comment.set("bench");
    return h;
}

// The editors with buttons behind one face: load, then a script of slot
// names to invoke, then OK or Cancel.
struct EditorResult {
    // What run returned, or for the widget what applyToProfile returned.
    bool result = false;
    JProfileHeader header;
    // Filled only by the criteria dialog. For the other editors it stays all zero, so tests must
    // check the editor before they read it.
    std::array<int32_t, JMatchCriteria::ModeCount> modes{};
};

// Works on copies, so a test can compare the result with its own `in` afterwards. A null `record`
// stands for having no image to fill from. `ok` has no meaning for the widget, which is always
// applied.
EditorResult runEditor(Editor e, const JMatchCriteria& in, const JImageMetadata* record, bool ok,
                       ScriptedPrompts& prompts, const std::function<void(QWidget&)>& act) {
    EditorResult r;
    // Only the type of `dlg` is used, to pick the matching pressOk or pressCancel. The queued
    // script holds `act` by reference, so it must be used up before runEditor returns; each case
    // calls run right after push.
    auto push = [&](auto& dlg) {
        using Dialog = std::remove_reference_t<decltype(dlg)>;
        auto script = [&](Dialog& d) { act(d); };
        prompts.dialogAnswers.push_back(ok ? pressOk<Dialog>(script) : pressCancel<Dialog>(script));
    };
    switch (e) {
        case Editor::Criteria: {
            CVMatchCriteria dlg(nullptr);
            push(dlg);
            JMatchCriteria c = in;
            r.result = dlg.run(record, c);
            r.header = c.header;
            r.modes = c.modes;
            return r;
        }
        case Editor::Dialog: {
            ProfileAnnotationDlg dlg(nullptr, false);
            push(dlg);
            // run takes this header as both input and output, so after Cancel it shows whether the
            // dialog wrote to it.
            r.header = in.header;
            r.result = dlg.run(r.header, record);
            return r;
        }
        case Editor::Widget: {
            CVAnnotations w(nullptr);
            w.setAnnotations(in.header);
            w.setMetadata(record);
            act(w);
            JNoiseProfile profile;
            // Unlike roundTrip, this starts from the loaded header. If applying skipped a cleared
            // field, the old value would still be in the profile and the Clear test would see it.
            profile.setHeader(in.header);
            r.result = w.applyToProfile(&profile);
            r.header = profile.header();
            return r;
        }
    }
    return r;
}

// Calls the slot by name, so a renamed slot shows up as a failure at run time, not as a compile
// error. The direct connection runs it before invoke returns, so the caller can check the controls
// on its next line. A failed ASSERT leaves only this helper, not the test.
void invoke(QWidget& w, const char* slot) {
    ASSERT_TRUE(QMetaObject::invokeMethod(&w, slot, Qt::DirectConnection)) << slot;
}

// `w` must be one of the three editors; the last cast is used without a check.
const HeaderFieldBinder& fieldsOf(QWidget& w) {
    if (auto* d = qobject_cast<CVMatchCriteria*>(&w))
        return d->fields();
    if (auto* d = qobject_cast<ProfileAnnotationDlg*>(&w))
        return d->fields();
    return qobject_cast<CVAnnotations*>(&w)->fields();
}

class Buttons : public DialogTest, public ::testing::WithParamInterface<Editor> {};

TEST_P(Buttons, ClearThenOkUnsetsEverything) {
    JMatchCriteria in;
    in.header = fullHeader();
    // Starts every policy away from SoftMatch, so that finding SoftMatch afterwards proves Clear
    // reset it.
    in.modes.fill(JMatchCriteria::ExactMatch);
    const EditorResult r =
        runEditor(GetParam(), in, nullptr, true, prompts, [](QWidget& w) { invoke(w, "clear"); });
    EXPECT_TRUE(r.result);
    EXPECT_TRUE(r.header.equals(JProfileHeader()));
    // Asks each field in turn whether it is set, so that a failure gives the number of the field
    // that was left.
    for (int f = 0; f < H::FieldCount; ++f) {
        if (auto* t = r.header.textField(f)) {
            EXPECT_FALSE(t->isSet()) << f;
        } else if (auto* i = r.header.integerField(f)) {
            EXPECT_FALSE(i->isSet()) << f;
        } else {
            EXPECT_FALSE(r.header.realField(f)->isSet()) << f;
        }
    }
    // For the other two editors `modes` was never filled.
    if (GetParam() == Editor::Criteria) {
        for (int32_t m : r.modes)
            EXPECT_EQ(m, JMatchCriteria::SoftMatch);
    }
}

// The two dialogs; the widget has no Cancel.
class CancelButton : public Buttons {};

TEST_P(CancelButton, AfterAutoFillAndClearChangesNothing) {
    JImageMetadata record;
    // 6000 x 4000 is 24 million pixels, so Auto fill must show 24 in place of the loaded 12. That
    // proves the dialog really changed before Cancel.
    record.width.set(6000);
    record.height.set(4000);
    JMatchCriteria in;
    in.header = fullHeader();
    // Clear sets policies to SoftMatch, so Ignore here would be lost if Cancel let the cleared
    // state through.
    in.modes[0] = JMatchCriteria::Ignore;
    const EditorResult r = runEditor(GetParam(), in, &record, false, prompts, [](QWidget& w) {
        invoke(w, "autoFill");
        EXPECT_EQ(shown(fieldsOf(w), H::Megapixels), "24");
        invoke(w, "clear");
    });
    EXPECT_FALSE(r.result);
    EXPECT_TRUE(r.header.equals(in.header));
    EXPECT_EQ(r.header.exposurecomp.value(), 0.5f);
    if (GetParam() == Editor::Criteria) {
        EXPECT_EQ(r.modes, in.modes);
    }
}

// A plain JPEG as any program without camera data writes it.
void readRecordWithoutCameraData(const QString& path, JImageMetadata& record) {
    // 1200 x 1000 is 1.2 million pixels, which the Auto fill test expects to be stored as 1. A new
    // QImage has undefined pixels until it is filled.
    QImage image(1200, 1000, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // Without the file there would be nothing to read, and the later checks would fail for a
    // misleading reason.
    ASSERT_TRUE(image.save(path, "JPEG"));
    readImageInfo(path, record);
}

TEST_P(Buttons, AutoFillWithoutCameraDataChangesOnlyMegapixelsAndQuality) {
    JImageMetadata record;
    readRecordWithoutCameraData(home() + "/plain.jpg", record);
    JMatchCriteria in;
    in.header = fullHeader();
    const EditorResult r = runEditor(GetParam(), in, &record, true, prompts, [](QWidget& w) {
        // Text that was typed but not yet accepted must survive Auto fill when the record has no
        // maker to replace it.
        type(fieldsOf(w), H::Maker, "Typed just now");
        invoke(w, "autoFill");
        // The loaded quality was 1, so this text can only come from Auto fill.
        EXPECT_EQ(shown(fieldsOf(w), H::Quality), "JPEG Fine");
    });
    JProfileHeader want = fullHeader();
    want.maker.set("Typed just now");
    want.megapixels.set(1);  // 1.2 megapixels
    want.quality.set(2);     // read from a JPEG file
    EXPECT_TRUE(r.header.equals(want));
    // equals gives a single yes or no; this loop names the field that differs and prints its
    // value.
    for (int f = 0; f < H::FieldCount; ++f)
        EXPECT_TRUE(sameField(r.header, want, H::FieldId(f)))
            << f << ": got " << describe(r.header, H::FieldId(f));
}

// With no record Auto fill must leave the controls alone altogether. The blanks around the typed
// text reveal it: storing and reloading the fields would trim them. The trim comes only with OK.
TEST_P(Buttons, AutoFillWithoutRecordDoesNothing) {
    JMatchCriteria in;
    in.header = fullHeader();
    const EditorResult r = runEditor(GetParam(), in, nullptr, true, prompts, [](QWidget& w) {
        type(fieldsOf(w), H::Maker, "  typed  ");
        invoke(w, "autoFill");
        // Not stored and shown again: the text stays as typed.
        EXPECT_EQ(shown(fieldsOf(w), H::Maker), "  typed  ");
    });
    EXPECT_EQ(r.header.maker.value(), "typed");
    EXPECT_EQ(r.header.megapixels.value(), 12);
}

// A suite of its own, so that the Cancel test can leave out the widget while the Buttons tests run
// for all three editors.
INSTANTIATE_TEST_SUITE_P(Dialogs, CancelButton, ::testing::Values(Editor::Criteria, Editor::Dialog),
                         [](const auto& info) { return editorName(info.param); });
INSTANTIATE_TEST_SUITE_P(Editors, Buttons,
                         ::testing::Values(Editor::Criteria, Editor::Dialog, Editor::Widget),
                         [](const auto& info) { return editorName(info.param); });

// ---- what only one editor does

TEST_F(DialogTest, CriteriaPoliciesOutsideTheThreeComeBackAsSoftMatch) {
    JMatchCriteria in;
    // The values 5, -1 and 3 are no policy. Each must show as "Soft match" and come back as 0,
    // while 0, 1 and 2 pass through.
    in.modes = {0, 1, 2, 5, -1, 1, 2, 0, 3, 1, 2, 0};
    CVMatchCriteria dlg(nullptr);
    prompts.dialogAnswers.push_back(pressOk<CVMatchCriteria>([&](CVMatchCriteria&) {
        EXPECT_EQ(dlg.policyCombo(H::ExposureComp)->currentText(), "Soft match");
        EXPECT_EQ(dlg.policyCombo(H::Iso)->currentText(), "Soft match");
        EXPECT_EQ(dlg.policyCombo(H::Multisampling)->currentText(), "Exact match");
        EXPECT_EQ(dlg.policyCombo(H::ShutterSpeed)->currentText(), "Ignore");
        // The maker field has no policy, hence no combo.
        EXPECT_EQ(dlg.policyCombo(H::Maker), nullptr);
        // The position in the combo is the stored number, so choosing index 2 turns the last entry
        // of `want` from 0 into 2.
        dlg.policyCombo(H::ColorSpace)->setCurrentIndex(2);
    }));
    JMatchCriteria c = in;
    ASSERT_TRUE(dlg.run(nullptr, c));
    const std::array<int32_t, 12> want = {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 2};
    EXPECT_EQ(c.modes, want);
}

struct AutoLoadCase {
    const char* name;
    // No value means the key is not in the settings when the dialog opens.
    std::optional<bool> stored;
    bool boxShown;  // the box's state when the dialog opens
    bool ok;
    // The setting after the dialog closes; no value means the key must still be missing.
    std::optional<bool> after;
};

void PrintTo(const AutoLoadCase& c, std::ostream* os) {
    *os << c.name;
}

class AutoLoadBox : public DialogTest, public ::testing::WithParamInterface<AutoLoadCase> {};

// Every case flips the box, so OK has to store the opposite of what was shown and Cancel has to
// leave the settings as they were. UnsetOk, for example, opens checked, is unchecked and ends with
// "false" stored.
TEST_P(AutoLoadBox, StoredOnlyOnOkay) {
    const AutoLoadCase& c = GetParam();
    if (c.stored)
        settings().setValue("profile_dlg/auto_load", *c.stored);
    ProfileAnnotationDlg dlg(nullptr, true);
    ASSERT_TRUE(dlg.defaultsMode());
    auto flip = [&](ProfileAnnotationDlg&) {
        EXPECT_EQ(dlg.autoLoadBox()->isChecked(), c.boxShown);
        // The author field is hidden when editing defaults. isVisibleTo asks whether it would show
        // if the dialog were shown, so the answer does not depend on the dialog being on screen.
        EXPECT_FALSE(dlg.fields().control(H::Author)->isVisibleTo(&dlg));
        dlg.autoLoadBox()->setChecked(!c.boxShown);
    };
    prompts.dialogAnswers.push_back(c.ok ? pressOk<ProfileAnnotationDlg>(flip)
                                         : pressCancel<ProfileAnnotationDlg>(flip));
    JProfileHeader h;
    EXPECT_EQ(dlg.run(h, nullptr), c.ok);
    if (c.after) {
        // Compared as text because a settings backend may hand the value back as a bool or as a
        // string; toString gives the same word for both.
        EXPECT_EQ(settings().value("profile_dlg/auto_load").toString(),
                  *c.after ? "true" : "false");
    } else {
        // Asks for the key itself, since reading a value would not tell a missing key from an
        // empty one.
        EXPECT_FALSE(settings().contains("profile_dlg/auto_load"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoLoadBox,
                         ::testing::Values(AutoLoadCase{"UnsetOk", {}, true, true, false},
                                           AutoLoadCase{"UnsetCancel", {}, true, false, {}},
                                           AutoLoadCase{"OffOk", false, false, true, true},
                                           AutoLoadCase{"OnCancel", true, true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, AnnotationModeHasNoAutoLoadBoxAndKeepsTheSetting) {
    // An unset key shows as a checked box in defaults mode, so false is the value that would give
    // away an OK that wrote the default here.
    settings().setValue("profile_dlg/auto_load", false);
    ProfileAnnotationDlg dlg(nullptr, false);
    EXPECT_EQ(dlg.autoLoadBox(), nullptr);
    prompts.dialogAnswers.push_back(pressOk());
    JProfileHeader h;
    EXPECT_TRUE(dlg.run(h, nullptr));
    EXPECT_EQ(settings().value("profile_dlg/auto_load").toString(), "false");
}

// The real prompts: a criteria run counts as an open dialog while it lasts,
// so the main window's held keys stay quiet behind it.
TEST_F(DialogTest, CriteriaRunCountsAsAnOpenDialog) {
    // Replaces the scripted prompts for this test, so run opens a real modal dialog. The callback
    // must be in place before run, which does not return until the dialog is closed.
    QtPrompts real;
    ScopedPrompts scope(&real);
    CVMatchCriteria dlg(nullptr);
    // No open dialog gives -1, so the last check also fails if the callback never ran.
    int depthWhileOpen = -1;
    onNextModal([&](QWidget* w) {
        depthWhileOpen = DialogDepth::depth();
        ASSERT_EQ(w, &dlg);
        // QPushButton::text keeps the ampersand that marks the shortcut key, so the comparison
        // needs it too.
        for (QPushButton* b : dlg.findChildren<QPushButton*>())
            if (b->text() == "&OK")
                b->click();
    });
    JMatchCriteria c;
    EXPECT_TRUE(dlg.run(nullptr, c));
    EXPECT_EQ(depthWhileOpen, 1);
}

// A prompt that fails mid-run must not leave the dialog count raised, or the
// main window would ignore its keys from then on.
TEST_F(DialogTest, DialogDepthRestoredWhenThePromptThrows) {
    // The return type is spelled out because a body that only throws would be deduced as void,
    // while an answer must return int.
    auto boom = [](QDialog&) -> int { throw std::runtime_error("prompt failed"); };
    {
        prompts.dialogAnswers.push_back(boom);
        CVMatchCriteria dlg(nullptr);
        JMatchCriteria c;
        EXPECT_THROW(dlg.run(nullptr, c), std::runtime_error);
        // Shows that the count had been raised when the prompt ran, so the 0 below means it was
        // taken back and not that it never rose.
        EXPECT_EQ(prompts.depthSeen, 1);
        EXPECT_EQ(DialogDepth::depth(), 0);
    }
    {
        prompts.dialogAnswers.push_back(boom);
        // The annotation dialog has its own run, so it needs the same check.
        ProfileAnnotationDlg dlg(nullptr, true);
        JProfileHeader h;
        EXPECT_THROW(dlg.run(h, nullptr), std::runtime_error);
        EXPECT_EQ(DialogDepth::depth(), 0);
    }
}

}  // namespace

// Stands in for gtest's stock main, which does not create the QApplication that widgets need.
int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
