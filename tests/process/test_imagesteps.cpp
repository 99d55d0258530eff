// The per-image steps on their own: the filter derives its tables itself (so
// settings that were never prepared, or prepared for another profile, filter
// exactly as fresh ones), the region filter under it (the preview's) gives
// the same pixels, the profiler searches as asked, a cancel before a step
// leaves the document and the disk as they were, and the loaders' rules.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "core/jex.h"
#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jrasterpyramid.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jjpegfile.h"
#include "imageio/jpegtools.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "imageio/jxmppacket.h"
#include "noise/jautoprofiler.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "process/jimageprocess.h"
#include "process/jimagesteps.h"
#include "support/memimage.h"
#include "support/qtprint.h"
#include "support/recordingstatus.h"
#include "support/tempdir.h"
#include "support/testimagefile.h"

namespace {

constexpr int32_t kSize = 192;

uint16_t to16(float v) {
    return uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
}

// Two flat halves with seeded noise.
void writeNoisyTiff(const QString& path) {
    MemImage image(kSize, kSize);
    std::mt19937 rng(17);
    std::normal_distribution<float> noise(0.0f, 0.03f);
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            const float v = x < kSize / 2 ? 0.3f : 0.6f;
            image.at(x, y) =
                JPixel16{to16(v + noise(rng)), to16(v + noise(rng)), to16(v + noise(rng)), 65535};
        }
    writeTestImage(path, image);
}

std::vector<JPixel16> pixelsOf(const JRaster& raster) {
    std::vector<JPixel16> out(size_t(raster.width()) * size_t(raster.height()));
    for (int32_t y = 0; y < raster.height(); ++y)
        raster.readRow(y, &out[size_t(y) * size_t(raster.width())]);
    return out;
}

std::vector<JPixel16> pixelsOf(const JImage& doc) {
    return pixelsOf(*doc.baseRaster());
}

bool allZero(const JRaster& raster) {
    const std::vector<JPixel16> pixels = pixelsOf(raster);
    return std::all_of(pixels.begin(), pixels.end(),
                       [](const JPixel16& p) { return p.r == 0 && p.g == 0 && p.b == 0; });
}

bool samePixels(const std::vector<JPixel16>& a, const std::vector<JPixel16>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto& p, auto& q) {
               return p.r == q.r && p.g == q.g && p.b == q.b && p.x == q.x;
           });
}

// One sample of almost no noise: a profile that lets the filter run but
// hardly changes the image.
void addQuietSample(JNoiseProfile& profile) {
    JNoiseSample s;
    s.lab = JLabCoord(50.0f, 0.0f, 0.0f);
    for (auto& channel : s.noise)
        for (float& v : channel)
            v = 1e-5f;
    profile.appendSample(s);
    profile.recompute();
}

class ImageSteps : public ::testing::Test {
protected:
    void SetUp() override {
        g_tileCache.init(dir.file("scratch.tmp"), int64_t(32) << 20, false, false);
        source = dir.file("noisy.tif");
        writeNoisyTiff(source);
    }
    void TearDown() override { g_tileCache.shutdown(); }

    std::unique_ptr<JImage> open() {
        std::unique_ptr<JImage> doc = JImageSteps::open(source, false, nullptr);
        EXPECT_NE(doc, nullptr);
        return doc;
    }

    TestDir dir;
    QString source;
};

}  // namespace

// Tables left from another profile, or never derived, do not reach the
// filter: the result is that of settings prepared for this profile.
TEST_F(ImageSteps, FilterDerivesTheTablesItself) {
    std::unique_ptr<JImage> reference = open();
    JNoiseProfile profile;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(JImageSteps::buildProfile(*reference, profile, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::vector<JPixel16> input = pixelsOf(*reference);

    JFilterSettings fresh;
    fresh.assign(profile.filterSettings());
    fresh.computeTables(&profile);
    ASSERT_TRUE(JImageSteps::filter(*reference, profile, fresh, JFilterRun(), nullptr));
    const std::vector<JPixel16> expected = pixelsOf(*reference);
    ASSERT_FALSE(samePixels(expected, input));

    JNoiseProfile quiet;  // a profile of another camera: hardly any noise
    addQuietSample(quiet);

    struct Case {
        const char* name;
        std::function<void(JFilterSettings&)> prepare;
    };
    const Case cases[] = {
        {"never derived", [](JFilterSettings&) {}},
        {"derived for another profile", [&](JFilterSettings& f) { f.computeTables(&quiet); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<JImage> doc = open();
        JFilterSettings settings;
        settings.assign(profile.filterSettings());
        c.prepare(settings);
        JFilterRun run;
        run.workers = 3;
        ASSERT_TRUE(JImageSteps::filter(*doc, profile, settings, run, nullptr));
        EXPECT_TRUE(samePixels(pixelsOf(*doc), expected));
        EXPECT_EQ(doc->undoLabel().toStdString(), "remove noise");
        EXPECT_TRUE(doc->isModified());
    }
}

// The region filter is what the filter step runs and what the noise filter's
// preview runs: over the whole image it gives the step's pixels bit for bit,
// for every way of running it, and it follows the run's level rule.
TEST_F(ImageSteps, RegionFilterGivesTheFilterStepsPixels) {
    std::unique_ptr<JImage> source = open();
    JNoiseProfile profile;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(JImageSteps::buildProfile(*source, profile, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const JRect<int32_t> whole(0, 0, kSize, kSize);

    const struct {
        const char* name;
        int32_t workers;
        bool turbo;
        bool updateLevels;
    } cases[] = {
        {"one worker", 1, true, true},
        {"three workers", 3, true, false},
        {"without turbo", 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JFilterRun run;
        run.workers = c.workers;
        run.turbo = c.turbo;
        run.updateLevels = c.updateLevels;
        std::unique_ptr<JImage> doc = open();
        JFilterSettings forStep;
        forStep.assign(profile.filterSettings());
        ASSERT_TRUE(JImageSteps::filter(*doc, profile, forStep, run, nullptr));

        JRasterPyramid out(kSize, kSize);
        out.ensureLevels(2);
        JFilterSettings forRegion;
        forRegion.assign(profile.filterSettings());
        RecordingStatus status;
        ASSERT_TRUE(JImageSteps::filterRegion(*source->baseRaster(), whole, out, profile, forRegion,
                                              run, &status));
        EXPECT_TRUE(samePixels(pixelsOf(*out.level(0)), pixelsOf(*doc)));
        EXPECT_FALSE(samePixels(pixelsOf(*out.level(0)), pixelsOf(*source)));
        EXPECT_EQ(out.autoUpdateLevels(), c.updateLevels);
        EXPECT_EQ(allZero(*out.level(1)), !c.updateLevels) << "the coarser level";
        EXPECT_GE(status.updates, 1);
    }
}

// Like the filter step, the region filter refuses a profile without samples
// before it reports or writes anything.
TEST_F(ImageSteps, RegionFilterRefusesAProfileWithoutSamples) {
    std::unique_ptr<JImage> doc = open();
    JNoiseProfile empty;
    JRasterPyramid out(kSize, kSize);
    RecordingStatus status;
    std::string text;
    try {
        (void)JImageSteps::filterRegion(*doc->baseRaster(), JRect<int32_t>(0, 0, 64, 64), out,
                                        empty, empty.filterSettings(), JFilterRun(), &status);
        ADD_FAILURE() << "filtered with a profile without samples";
    } catch (const JEx& e) {
        text = e.what();
    }
    EXPECT_EQ(text, JImageSteps::noSamplesText(QString()).toStdString());
    EXPECT_EQ(status.updates, 0);
    EXPECT_EQ(status.begins, 0);
    EXPECT_TRUE(allZero(*out.level(0)));
}

// Each search of the profiler step gives the samples the profiler itself
// finds searching that way, and marks the profile as the profiler's.
TEST_F(ImageSteps, BuildProfileSearchesAsAsked) {
    std::unique_ptr<JImage> doc = open();
    auto rectsOf = [](const JNoiseProfile& p) {
        std::vector<JRect<int32_t>> rects;
        for (int32_t i = 0; i < p.sampleCount(); ++i)
            rects.push_back(p.sample(i).rect);
        return rects;
    };
    std::vector<JRect<int32_t>> found[2];
    const struct {
        JProfileSearch search;
        bool quick;
    } cases[] = {{JProfileSearch::Full, false}, {JProfileSearch::Quick, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quick ? "quick" : "full");
        JNoiseProfile direct;
        JRasterAdapter adapter(doc->baseRaster());
        testing::internal::CaptureStdout();
        ASSERT_TRUE(JAutoProfiler::profileImage(&adapter, &direct, c.quick, nullptr, 1));
        JNoiseProfile stepped;
        ASSERT_TRUE(JImageSteps::buildProfile(*doc, stepped, nullptr, 2, c.search));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_GT(stepped.sampleCount(), 0);
        EXPECT_EQ(rectsOf(stepped), rectsOf(direct));
        EXPECT_EQ(stepped.howChosen(), JNoiseProfile::ByProfiler);
        found[c.quick] = rectsOf(stepped);
    }
    EXPECT_NE(found[0], found[1]) << "the fixture tells the two searches apart";
}

// A whole-image run reports while its batches run, not only between them, so
// that a status that runs the event loop keeps the window live.
TEST_F(ImageSteps, FilterReportsWhileItsBatchesRun) {
    constexpr int32_t kRows = 1024;  // one worker: eight batches of 128 rows
    JImage doc(kSize, kRows);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.03f);
    std::vector<JPixel16> row(kSize);
    for (int32_t y = 0; y < kRows; ++y) {
        for (JPixel16& p : row)
            p = JPixel16{to16(0.4f + noise(rng)), to16(0.5f + noise(rng)), to16(0.3f + noise(rng)),
                         65535};
        doc.baseRaster()->writeRow(y, row.data());
    }
    JNoiseProfile profile;
    addQuietSample(profile);
    RecordingStatus status;
    JFilterRun run;
    run.progressIntervalMs = 1;
    ASSERT_TRUE(JImageSteps::filter(doc, profile, profile.filterSettings(), run, &status));
    // Between batches alone: the step's own first update, the engine's, one
    // per batch and the last; the batches take far longer than 1 ms each.
    EXPECT_GT(status.updates, 1 + 1 + 8 + 1 + 4);
}

TEST_F(ImageSteps, ACancelBeforeAStepChangesNothing) {
    RecordingStatus cancel;
    cancel.cancel = true;
    EXPECT_EQ(JImageSteps::open(source, false, &cancel), nullptr);

    std::unique_ptr<JImage> doc = open();
    EXPECT_FALSE(doc->isModified());
    EXPECT_FALSE(doc->wasSaved());
    JRasterPyramid* const before = doc->pyramid();
    const std::vector<JPixel16> input = pixelsOf(*doc);
    JNoiseProfile profile;
    EXPECT_FALSE(JImageSteps::buildProfile(*doc, profile, &cancel));
    EXPECT_EQ(profile.sampleCount(), 0);
    addQuietSample(profile);  // a cancel, not the missing samples, stops the filter
    EXPECT_FALSE(
        JImageSteps::filter(*doc, profile, profile.filterSettings(), JFilterRun(), &cancel));
    EXPECT_EQ(doc->pyramid(), before);
    EXPECT_EQ(doc->undoState(), JUndoState::None);
    EXPECT_FALSE(doc->isModified());
    EXPECT_TRUE(samePixels(pixelsOf(*doc), input));

    const QString output = dir.file("out.tif");
    EXPECT_FALSE(JImageSteps::save(*doc, JOutputFormat(), output, &cancel));
    EXPECT_FALSE(QFileInfo::exists(output));
}

// A profile without samples describes no noise: filtering with it would only
// sharpen. The step refuses before it reports or changes anything, names the
// image's file and says how to get a profile; the same refusal reaches every
// caller through the image process.
TEST_F(ImageSteps, FilterRefusesAProfileWithoutSamples) {
    std::unique_ptr<JImage> doc = open();
    JRasterPyramid* const before = doc->pyramid();
    const std::vector<JPixel16> input = pixelsOf(*doc);
    JNoiseProfile empty;
    RecordingStatus status;
    std::string text;
    try {
        (void)JImageSteps::filter(*doc, empty, empty.filterSettings(), JFilterRun(), &status);
        ADD_FAILURE() << "filtered with a profile without samples";
    } catch (const JEx& e) {
        text = e.what();
    }
    EXPECT_EQ(text, JImageSteps::noSamplesText("noisy.tif").toStdString());
    EXPECT_NE(text.find("noisy.tif"), std::string::npos);
    for (const char* hint :
         {"no samples", "Profile image", "by hand", "load a saved noise profile"})
        EXPECT_NE(text.find(hint), std::string::npos) << hint;
    EXPECT_EQ(status.updates, 0);
    EXPECT_EQ(doc->pyramid(), before);
    EXPECT_EQ(doc->undoState(), JUndoState::None);
    EXPECT_TRUE(doc->undoLabel().isEmpty());
    EXPECT_FALSE(doc->isModified());
    EXPECT_TRUE(samePixels(pixelsOf(*doc), input));

    // Without a file name the text still says why and what to do.
    const QString unnamed = JImageSteps::noSamplesText(QString());
    EXPECT_TRUE(unnamed.contains("no samples") && unnamed.contains("Profile image"));
    JNoiseProfile one;
    EXPECT_THROW(JImageSteps::requireSamples(one, QString()), JEx);
    addQuietSample(one);
    EXPECT_NO_THROW(JImageSteps::requireSamples(one, QString()));

    JImageProcess process(nullptr);
    ASSERT_TRUE(process.open(source));
    EXPECT_THROW((void)process.filter(JFilterRun()), JEx);
    EXPECT_EQ(process.stepText().toStdString(), "filtering");
    EXPECT_FALSE(process.image()->isModified());
}

TEST_F(ImageSteps, LoadersRefuseEmptyPathsAndCanTurnSharpeningOff) {
    auto messageOf = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const JEx& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(messageOf([] { (void)JImageSteps::loadProfile("", JNoiseProfile::ByUser, false); }),
              "No profile specified");
    EXPECT_EQ(messageOf([] { (void)JImageSteps::loadFilterSettings("", false); }),
              "No filter settings specified");

    JNoiseProfile saved;
    saved.filterSettings().setUsmAmount(1.8f);
    saved.save(dir.file("p.nzp"));
    saved.filterSettings().save(dir.file("f.nzf"));
    for (bool zero : {false, true}) {
        SCOPED_TRACE(zero);
        const std::unique_ptr<JNoiseProfile> p =
            JImageSteps::loadProfile(dir.file("p.nzp"), JNoiseProfile::ByMatching, zero);
        EXPECT_EQ(p->howChosen(), JNoiseProfile::ByMatching);
        EXPECT_EQ(p->filterSettings().usmAmount(), zero ? 1.0f : 1.8f);
        const std::unique_ptr<JFilterSettings> f =
            JImageSteps::loadFilterSettings(dir.file("f.nzf"), zero);
        EXPECT_EQ(f->usmAmount(), zero ? 1.0f : 1.8f);
    }
}

// An image process names the step it is in when something fails.
TEST_F(ImageSteps, ProcessNamesTheFailingStep) {
    JImageProcess process(nullptr);
    EXPECT_EQ(process.step(), JImageProcess::Step::None);
    EXPECT_THROW(process.loadProfile(dir.file("missing.nzp"), JNoiseProfile::ByUser, false), JEx);
    EXPECT_EQ(process.stepText().toStdString(), "loading profile");
    EXPECT_THROW(process.loadFilterSettings("", false), JEx);
    EXPECT_EQ(process.stepText().toStdString(), "loading filter settings");
    EXPECT_THROW((void)process.open(dir.file("missing.tif")), JEx);
    EXPECT_EQ(process.stepText().toStdString(), "loading image");
    EXPECT_THROW((void)process.filter(JFilterRun()), JEx) << "nothing opened";

    ASSERT_TRUE(process.open(source));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(process.buildProfile());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(process.stepText().toStdString(), "creating profile");
    EXPECT_EQ(&process.settings(), &process.profile().filterSettings());
    ASSERT_TRUE(process.filter(JFilterRun()));
    EXPECT_EQ(process.stepText().toStdString(), "filtering");
    EXPECT_THROW((void)process.save(JOutputFormat(), dir.file("no/folder/x.tif")), JEx);
    EXPECT_EQ(process.stepText().toStdString(), "saving filtered image");
}

TEST(OutputFileName, ReplacesTheLastExtension) {
    struct Case {
        const char* input;
        const char* suffix;
        const char* extension;
        const char* output;
    };
    const Case cases[] = {
        {"photo.final.JPG", "_nr", "tif", "photo.final_nr.tif"},
        {"a.tif", "", "tif", "a.tif"},
        {"noext", "_f", "jpg", "noext_f.jpg"},
        {"dot.", "_f", "jpg", "dot_f.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JImageSteps::outputFileName(c.input, c.suffix, c.extension).toStdString(),
                  c.output);
}

// Every save by extension takes its options from the store and writes them
// back there; no other extension is guessed at.
TEST_F(ImageSteps, OutputFormatIsTheStoredOneForTheExtension) {
    QSettings store(dir.file("store.ini"), QSettings::IniFormat);
    JOutputFormat jpeg;
    jpeg.format = JImageFormat::Jpeg;
    jpeg.jpeg.compressionQuality = 77;
    jpeg.store(store);
    JOutputFormat tiff;
    tiff.tiff.depth = 8;
    tiff.tiff.useOrigDepth = false;
    tiff.store(store);
    struct Case {
        const char* ext;
        bool isJpeg;
    };
    for (const Case c :
         {Case{"jpg", true}, Case{"JPEG", true}, Case{"tif", false}, Case{"TIFF", false}}) {
        const JOutputFormat f = JOutputFormat::stored(store, c.ext);
        EXPECT_EQ(f.format == JImageFormat::Jpeg, c.isJpeg) << c.ext;
        EXPECT_EQ(f.jpeg == jpeg.jpeg, c.isJpeg) << c.ext;
        EXPECT_EQ(f.tiff == tiff.tiff, !c.isJpeg) << c.ext;
    }
    for (const char* other : {"png", "", "tif.bak"}) {
        try {
            (void)JOutputFormat::stored(store, other);
            ADD_FAILURE() << other;
        } catch (const JEx& e) {
            EXPECT_EQ(e.message(), QString("Unrecognized file type '%1'").arg(other));
        }
    }
}

// A reload keeps the document's marks as each kind of reload means them, and
// a failed one keeps them all.
TEST_F(ImageSteps, ReloadSetsTheMarksOfItsKind) {
    std::unique_ptr<JImage> doc = open();
    doc->setWasSaved(true);
    doc->setModified(true);
    EXPECT_THROW(JImageSteps::reload(*doc, dir.file("gone.tif"), JLoadMode::UndoBuffer, nullptr),
                 JEx);
    EXPECT_TRUE(doc->wasSaved());
    EXPECT_TRUE(doc->isModified());

    JImageSteps::reload(*doc, source, JLoadMode::UndoBuffer, nullptr);
    EXPECT_FALSE(doc->wasSaved());
    EXPECT_TRUE(doc->isModified()) << "the image shown did not change";

    doc->setWasSaved(true);
    JImageSteps::reload(*doc, source, JLoadMode::Revert, nullptr);
    EXPECT_FALSE(doc->wasSaved());
    EXPECT_FALSE(doc->isModified());
    EXPECT_EQ(doc->undoLabel().toStdString(), "revert");

    JImageMetadata record;
    JImageSteps::stampSoftware(record);
    EXPECT_STREQ(record.software.data(), "Calvora 2.2.0");
}

// What a save left out, one complete line a reason in the order given, each
// after the name of the file written without its folder, in words that say
// which packet went, by what it held (XMP's own keywords, not the IPTC ones),
// and why in a photographer's words, the technical reason in parentheses,
// then that the original still has it; nothing for a save that left nothing
// out. A JPEG's Extended XMP part is told apart from the main packet, with
// the same words for why.
TEST(LeftOutLines, OneLineForEachReasonAfterTheOutputsName) {
    const QString output = "/photos/out/IMG_0042_filtered.jpg";
    const QString mainPacket =
        "IMG_0042_filtered.jpg: XMP data (XMP's own title, keywords, rating and the like) left "
        "out: ";
    const QString extendedPart =
        "IMG_0042_filtered.jpg: extended XMP data (what did not fit into the main XMP data) left "
        "out: ";
    const QString original = " The original still has it.";
    const std::vector<std::pair<JXmpLeftOut, QString>> reasons = {
        {JXmpLeftOut::NotWellFormed,
         "it is damaged, so it could not be checked for a location (not well-formed XML)."},
        {JXmpLeftOut::TooManyAttributes,
         "it is too complex to be checked for a location (more than 1024 attributes on one "
         "element)."},
        {JXmpLeftOut::NestedTooDeep,
         "it is too complex to be checked for a location (nested deeper than 256 levels)."},
        {JXmpLeftOut::DocumentType,
         "it holds definitions that could hide a location, so it could not be checked (a "
         "document type declaration)."},
        {JXmpLeftOut::PositionNamespace,
         "the location could not be cut out of it without changing other data in it."},
        {JXmpLeftOut::CutMakesPosition,
         "the location could not be cut out of it without changing other data in it."},
        {JXmpLeftOut::ExtendedPartsDoNotMeet,
         "its pieces do not fit together, so it could not be checked for a location."},
    };
    for (const auto& [why, words] : reasons)
        for (const JXmpPart part : {JXmpPart::Main, JXmpPart::Extended}) {
            const QString line =
                (part == JXmpPart::Main ? mainPacket : extendedPart) + words + original;
            EXPECT_EQ(JImageSteps::leftOutLines(JSaveReport{{{why, part}}}, output),
                      QStringList{line});
        }
    EXPECT_EQ(JImageSteps::leftOutLines(JSaveReport{}, output), QStringList());
    const QString deepMain = mainPacket + reasons[2].second + original;
    EXPECT_EQ(JImageSteps::leftOutLines(
                  JSaveReport{{JXmpLeftOut::NestedTooDeep, JXmpLeftOut::NotWellFormed}}, output),
              (QStringList{deepMain, mainPacket + reasons[0].second + original}));
    // The same reason for both, in the order met.
    EXPECT_EQ(
        JImageSteps::leftOutLines(JSaveReport{{{JXmpLeftOut::NestedTooDeep, JXmpPart::Extended},
                                               {JXmpLeftOut::NestedTooDeep, JXmpPart::Main}}},
                                  output),
        (QStringList{extendedPart + reasons[2].second + original, deepMain}));
    // A name is taken as it is, whatever it holds that looks like the
    // texts' own places for the name and the number.
    EXPECT_EQ(
        JImageSteps::leftOutLines(JSaveReport{{JXmpLeftOut::NestedTooDeep}}, "/photos/%1 %2.jpg"),
        QStringList{"%1 %2.jpg" + deepMain.mid(deepMain.indexOf(':'))});
}

// The whole fields a save left out because they read as a location, in one
// line before the packets' lines: the Exif and TIFF fields by the names the
// viewers give them, the IPTC datasets with "IPTC" before them (a caption is
// no description), those that repeat counted, JPEG comments counted, XMP
// entries by what a photographer calls their property with "XMP" before it,
// those of a list counted, the others counted as entries ("other" beside a
// named one); "it" for one thing and "each" for more. Each line ends with
// what still holds what went, as the caller says.
TEST(LeftOutLines, NamesTheFieldsThatReadAsALocation) {
    const QString output = "/photos/out/IMG_1_filtered.jpg";
    auto iptc = [](uint8_t number, int32_t occurrence = 0, uint8_t record = 2) {
        return JIptcLeftOut{record, number, occurrence, true};
    };
    JFieldsLeftOut description;
    description.tiff = {{270, "imageDescription"}};
    JFieldsLeftOut brief = description;
    brief.iptc = {iptc(120), iptc(25, 1)};
    JFieldsLeftOut many;
    many.tiff = {{37510, "userComment"}, {315, "artist"}, {40000, ""}};
    many.iptc = {iptc(25, 0), iptc(80), iptc(25, 2), iptc(200), iptc(90, 0, 1)};
    many.jpegComments = 3;
    many.xmp = {{JXmpProperty::Other, 1}};
    JFieldsLeftOut comments;
    comments.jpegComments = 2;
    JFieldsLeftOut entry;
    entry.xmp = {{JXmpProperty::Other, 1}};
    JFieldsLeftOut entries;
    entries.xmp = {{JXmpProperty::Other, 2}};
    JFieldsLeftOut xmpNamed;
    xmpNamed.iptc = {iptc(120)};
    xmpNamed.xmp = {{JXmpProperty::Description, 2}, {JXmpProperty::Keyword, 3},
                    {JXmpProperty::Other, 1},       {JXmpProperty::Title, 1},
                    {JXmpProperty::Creator, 1},     {JXmpProperty::Rights, 1},
                    {JXmpProperty::Headline, 1},    {JXmpProperty::Instructions, 1},
                    {JXmpProperty::UserComment, 1}};
    JFieldsLeftOut xmpOthers;
    xmpOthers.xmp = {{JXmpProperty::Other, 2}, {JXmpProperty::Keyword, 1}};
    JFieldsLeftOut repeated;
    repeated.iptc = {iptc(118), iptc(118, 1), iptc(20), iptc(85), iptc(122), iptc(122, 1)};
    struct Case {
        const char* name;
        JFieldsLeftOut fields;
        JStillHeld stillHeld;
        QString line;
    };
    const std::vector<Case> cases = {
        {"one field", description, JStillHeld::Original,
         "IMG_1_filtered.jpg: description left out: it reads as a location. The original still "
         "has it."},
        {"three fields", brief, JStillHeld::Original,
         "IMG_1_filtered.jpg: description, IPTC caption and 1 IPTC keyword left out: each reads "
         "as a location. The original still has them."},
        {"of every kind", many, JStillHeld::Original,
         "IMG_1_filtered.jpg: user comment, artist, Exif field 40000, 2 IPTC keywords, 1 IPTC "
         "byline, 2 other IPTC entries, 3 JPEG comments and 1 XMP entry left out: each reads as a "
         "location. The original still has them."},
        {"one kind, several", comments, JStillHeld::Original,
         "IMG_1_filtered.jpg: 2 JPEG comments left out: each reads as a location. The original "
         "still has them."},
        {"one entry", entry, JStillHeld::Original,
         "IMG_1_filtered.jpg: 1 XMP entry left out: it reads as a location. The original still "
         "has it."},
        {"entries", entries, JStillHeld::Original,
         "IMG_1_filtered.jpg: 2 XMP entries left out: each reads as a location. The original "
         "still has them."},
        {"XMP by name", xmpNamed, JStillHeld::Original,
         "IMG_1_filtered.jpg: IPTC caption, XMP description, 3 XMP keywords, XMP title, 1 XMP "
         "creator, XMP copyright notice, XMP headline, XMP instructions, XMP user comment and 1 "
         "other XMP entry left out: each reads as a location. The original still has them."},
        {"other XMP beside a keyword", xmpOthers, JStillHeld::Original,
         "IMG_1_filtered.jpg: 1 XMP keyword and 2 other XMP entries left out: each reads as a "
         "location. The original still has them."},
        {"the lists of IPTC", repeated, JStillHeld::Original,
         "IMG_1_filtered.jpg: 2 IPTC contacts, 1 IPTC supplemental category, 1 IPTC byline "
         "title and 2 IPTC writers/editors left out: each reads as a location. The original "
         "still has them."},
        {"saved over the file read, one", description, JStillHeld::OpenImage,
         "IMG_1_filtered.jpg: description left out: it reads as a location. The image open in "
         "Calvora still has it."},
        {"saved over the file read, several", brief, JStillHeld::OpenImage,
         "IMG_1_filtered.jpg: description, IPTC caption and 1 IPTC keyword left out: each reads "
         "as a location. The image open in Calvora still has them."},
        {"written over the input, one", description, JStillHeld::Nothing,
         "IMG_1_filtered.jpg: description left out: it reads as a location. It is gone: the "
         "result replaced the original."},
        {"written over the input, several", brief, JStillHeld::Nothing,
         "IMG_1_filtered.jpg: description, IPTC caption and 1 IPTC keyword left out: each reads "
         "as a location. They are gone: the result replaced the original."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSaveReport report;
        report.fields = c.fields;
        EXPECT_EQ(JImageSteps::leftOutLines(report, output, c.stillHeld), QStringList{c.line});
    }
    // Before the packets' lines, which end as the fields' line does: a
    // notice too short for all shows the photographer's own words first.
    JSaveReport both{{JXmpLeftOut::NestedTooDeep, {JXmpLeftOut::NotWellFormed, JXmpPart::Extended}},
                     description};
    EXPECT_EQ(JImageSteps::leftOutLines(both, output, JStillHeld::OpenImage),
              (QStringList{"IMG_1_filtered.jpg: description left out: it reads as a location. "
                           "The image open in Calvora still has it.",
                           "IMG_1_filtered.jpg: XMP data (XMP's own title, keywords, rating and "
                           "the like) left out: it is too complex to be checked for a location "
                           "(nested deeper than 256 levels). The image open in Calvora still "
                           "has it.",
                           "IMG_1_filtered.jpg: extended XMP data (what did not fit into the "
                           "main XMP data) left out: it is damaged, so it could not be checked "
                           "for a location (not well-formed XML). The image open in Calvora "
                           "still has it."}));
    EXPECT_EQ(JImageSteps::leftOutLines(both, output, JStillHeld::Nothing).at(1),
              "IMG_1_filtered.jpg: XMP data (XMP's own title, keywords, rating and the like) left "
              "out: it is too complex to be checked for a location (nested deeper than 256 "
              "levels). It is gone: the result replaced the original.");
}

// A save says why it left an XMP packet out whole, from either writer (a
// TIFF's packet, a JPEG's marker), and why it left out a JPEG's Extended XMP
// part whose pieces do not meet or that cannot be cleaned, as the extended
// part's, not the main packet's, which may stay; a packet it cleaned, or kept
// with the position, is no news.
TEST_F(ImageSteps, SaveSaysWhyItLeftAnXmpPacketOut) {
    const QByteArray deep = QByteArray("<p:a>").repeated(kXmpDeepestElement + 1) +
                            QByteArray("</p:a>").repeated(kXmpDeepestElement + 1);
    const QByteArray cleaned = "<x geo:lat=\"48.1375\" my:a=\"2\"/>";
    const QByteArray valueCleaned = "<x my:place=\"48.1375, 11.5750\" my:a=\"2\"/>";
    const QString valueLine =
        ": 1 XMP entry left out: it reads as a location. The original still has it.";
    const QByteArray broken = "<x geo:lat=\"48.1375\"";
    // A piece at offset 0 of an Extended XMP part of `length` bytes, under
    // one GUID.
    auto extension = [](const QByteArray& piece, uint32_t length) {
        QByteArray payload =
            QByteArray("http://ns.adobe.com/xmp/extension/", 35) + QByteArray(32, 'E');
        for (int shift = 24; shift >= 0; shift -= 8)
            payload.append(char(length >> shift));
        return payload + QByteArray(4, '\0') + piece;
    };
    // A whole part in one piece.
    auto wholePart = [&](const QByteArray& part) { return extension(part, uint32_t(part.size())); };
    // What follows the output's name in a line.
    const QString mainPacket =
        ": XMP data (XMP's own title, keywords, rating and the like) left out: ";
    const QString extendedPart =
        ": extended XMP data (what did not fit into the main XMP data) left out: ";
    const QString tooDeep =
        "it is too complex to be checked for a location (nested deeper than 256 levels). The "
        "original still has it.";
    const QString notWellFormed =
        "it is damaged, so it could not be checked for a location (not well-formed XML). The "
        "original still has it.";
    struct Case {
        const char* name;
        bool jpeg;
        QByteArray packet;
        std::vector<QByteArray> extensions;  // Extended XMP pieces after a JPEG's packet
        bool keepPosition;
        QString told;  // "": nothing
    };
    const std::vector<Case> cases = {
        {"tiff, too deep", false, deep, {}, false, "out.tif" + mainPacket + tooDeep},
        {"tiff, cleaned", false, cleaned, {}, false, ""},
        // A value that reads as a location goes from a packet that stays:
        // the entry is counted, the packet is no news.
        {"tiff, a value cleaned", false, valueCleaned, {}, false, "out.tif" + valueLine},
        {"tiff, with the position", false, deep, {}, true, ""},
        {"jpeg, not well-formed", true, broken, {}, false, "out.jpg" + mainPacket + notWellFormed},
        {"jpeg, cleaned", true, cleaned, {}, false, ""},
        {"jpeg, a value cleaned", true, valueCleaned, {}, false, "out.jpg" + valueLine},
        // Four bytes of eight: the part's pieces do not meet its length.
        {"jpeg, extended pieces that do not meet",
         true,
         cleaned,
         {extension("<a/>", 8)},
         false,
         "out.jpg" + extendedPart +
             "its pieces do not fit together, so it could not be checked for a location. The "
             "original still has it."},
        {"jpeg, extended pieces that meet", true, cleaned, {wholePart("<a>x</a>")}, false, ""},
        {"jpeg, extended pieces with the position",
         true,
         cleaned,
         {extension("<a/>", 8)},
         true,
         ""},
        // The main packet stays, cleaned; the part goes.
        {"jpeg, extended part too deep",
         true,
         cleaned,
         {wholePart(deep)},
         false,
         "out.jpg" + extendedPart + tooDeep},
        {"jpeg, extended part not well-formed",
         true,
         cleaned,
         {wholePart(broken)},
         false,
         "out.jpg" + extendedPart + notWellFormed},
        {"jpeg, extended part too deep with the position",
         true,
         cleaned,
         {wholePart(deep)},
         true,
         ""},
        // The description that went is named, in its line before the
        // part's.
        {"jpeg, a description cleaned, extended part too deep",
         true,
         "<x><dc:description><rdf:Alt><rdf:li>Gate, 48.1375, 11.5750</rdf:li></rdf:Alt>"
         "</dc:description><my:a>2</my:a></x>",
         {wholePart(deep)},
         false,
         "out.jpg: XMP description left out: it reads as a location. The original still has "
         "it.|out.jpg" +
             extendedPart + tooDeep},
        // Both go for the same reason: two lines, the part's met first.
        {"jpeg, main packet and extended part too deep",
         true,
         deep,
         {wholePart(deep)},
         false,
         "out.jpg" + extendedPart + tooDeep + "|out.jpg" + mainPacket + tooDeep},
    };
    const QByteArray xmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString from = dir.file(c.jpeg ? "xmp.jpg" : "xmp.tif");
        MemImage pixels(16, 16);
        JImageMetadata record;
        JSaveInfo info;
        info.path = from;
        info.setDefaults(record);
        info.saveGPS = true;
        if (c.jpeg) {
            info.fileType = JImageFileType::JpegExif;
            writeJpegFile(record, pixels, info, nullptr);
            std::vector<jpegtest::Segment> segments = {{0xE1, xmpHeader + c.packet}};
            for (const QByteArray& piece : c.extensions)
                segments.push_back({0xE1, piece});
            ASSERT_TRUE(jpegtest::writeBytes(
                from, jpegtest::spliceSegments(jpegtest::readBytes(from), segments)));
        } else {
            record.xmp.assign(reinterpret_cast<const uint8_t*>(c.packet.constData()),
                              int32_t(c.packet.size()));
            info.fileType = JImageFileType::TiffExif;
            writeTiffFile(record, pixels, info, nullptr);
        }
        std::unique_ptr<JImage> doc = JImageSteps::open(from, false, nullptr);
        JOutputFormat format;
        format.format = c.jpeg ? JImageFormat::Jpeg : JImageFormat::Tiff;
        // As the options a user can set leave it out: a JPEG without EXIF
        // data, a TIFF from stored options without GPS data.
        format.jpeg.saveEXIFData = c.keepPosition;
        format.tiff.saveGPSInfo = c.keepPosition;
        const std::optional<JSaveReport> report =
            JImageSteps::save(*doc, format, dir.file(c.jpeg ? "out.jpg" : "out.tif"), nullptr);
        ASSERT_TRUE(report.has_value());
        const QString output = dir.file(c.jpeg ? "out.jpg" : "out.tif");
        EXPECT_EQ(JImageSteps::leftOutLines(*report, output).join('|'), c.told);
    }
}
