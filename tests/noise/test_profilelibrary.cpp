// The profile library against a real folder tree: which file is chosen for an
// image, what the scan must not index, what happens when files go away,
// saving into a loaded camera, installing a folder, and the defaults file.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/jex.h"
#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "core/metadata/jmetavalues.h"
#include "noise/jmatchcriteria.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"
#include "support/recordingstatus.h"
#include "support/tempdir.h"

using H = JProfileHeader;
using C = JMatchCriteria;

namespace {

struct Camera {
    const char* maker;
    const char* model;
};
const Camera kCanon{"Canon", "Canon EOS 10D"};
const Camera kNikon{"NIKON CORPORATION", "NIKON D70"};

// The metadata of a 6-megapixel JPEG shot with otherwise fixed settings.
// (The record cannot be copied, so it comes on the heap.)
std::unique_ptr<JImageMetadata> record(const Camera& cam, int32_t iso) {
    auto r = std::make_unique<JImageMetadata>();
    JImageMetadata& m = *r;
    setText(m.make, QByteArray(cam.maker));
    setText(m.model, QByteArray(cam.model));
    const int32_t isoList[1] = {iso};
    m.isoSpeedRatings.assign(isoList, 1);
    const float exposure[1] = {0.004f};
    m.exposureTime.assign(exposure, 1);
    m.exposureCompensation.set(0.0f);
    m.sharpness.set(0);
    m.contrast.set(0);
    m.saturation.set(0);
    m.lightSource.set(1);
    m.colorSpace.set(1);
    m.jpegSource.set(JJpegSource::Jpeg);
    m.width.set(3000);
    m.height.set(2000);
    return r;
}

// A profile header as the profiler would store it for such an image, with
// the two fields a record cannot supply.
H header(const Camera& cam, int32_t iso) {
    H h;
    h.fillFromMetadata(*record(cam, iso));
    h.multisampling.set(1);
    h.temperature.set(20.0f);
    return h;
}

// Criteria that supply those two fields for the image, so that every field
// is set on both sides.
C complete() {
    C c;
    c.header.multisampling.set(1);
    c.header.temperature.set(20.0f);
    return c;
}

void writeProfile(const QString& path, const H& h) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    JNoiseProfile p;
    p.setHeader(h);
    p.save(path);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Canon: six ISO steps, a film profile, two equal profiles for a tie, and the
// decoys. Nikon: the two worked distances, a far one and a film profile.
class Library : public ::testing::Test {
protected:
    // Saving profiles is the slow part, so the tree is written once and
    // copied for every test (each test may change its copy).
    void SetUp() override {
        static TestDir master;
        static bool built = false;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(master.isValid());
        if (!built) {
            buildTree(master.path() + "/lib");
            built = true;
        }
        root = dir.path() + "/lib";
        canon = root + "/Canon/CanonEOS10D";
        nikon = root + "/NIKONCORPORATION/NIKOND70";
        copyTree(master.path() + "/lib", root);
        // A link back up must not make the scan loop or index files twice.
        ASSERT_TRUE(QFile::link(canon, canon + "/a/loop"));
        lib.setFolder(root);
    }

    static void copyTree(const QString& from, const QString& to) {
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = to + file.mid(from.size());
            ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
            ASSERT_TRUE(QFile::copy(file, target)) << target.toStdString();
        }
    }

    static void buildTree(const QString& root) {
        const QString canon = root + "/Canon/CanonEOS10D";
        const QString nikon = root + "/NIKONCORPORATION/NIKOND70";
        for (int32_t iso : {100, 200, 400, 800, 1600, 3200})
            writeProfile(canon + QString("/iso%1.nzp").arg(iso), header(kCanon, iso));
        H film = header(kCanon, 400);
        film.film.set("Velvia 50");
        writeProfile(canon + "/Velvia50/velvia400.nzp", film);
        // Same distance for any image: the first by name ignoring case wins.
        writeProfile(canon + "/B_tie.nzp", header(kCanon, 12800));
        writeProfile(canon + "/a_tie.nzp", header(kCanon, 12800));

        // An inner dot is part of the name; the last extension decides.
        writeProfile(canon + "/canon.iso250.nzp", header(kCanon, 250));
        // Upper-case extension is still a profile.
        writeProfile(canon + "/LOUD.NZP", header(kCanon, 25600));
        // The defaults file is never indexed, wherever it lies.
        writeProfile(canon + "/sub/auto_defaults.nzp", header(kCanon, 640));
        // Level 6 (five below the camera folder) is read, level 7 is not.
        writeProfile(canon + "/a/b/c/d/e/deep6400.nzp", header(kCanon, 6400));
        writeProfile(canon + "/a/b/c/d/e/f/deep5000.nzp", header(kCanon, 5000));
        // Another camera's profile inside the Canon folder.
        writeProfile(canon + "/stray1250.nzp", header(kNikon, 1250));
        // Damaged files: garbage, and a real profile cut short.
        writeBytes(canon + "/garbage.nzp", QByteArray("not a profile at all"));
        {
            QFile f(canon + "/iso100.nzp");
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            writeBytes(canon + "/cut.nzp", f.readAll().left(40));
        }

        H noExposure = header(kNikon, 100);
        noExposure.exposurecomp.clear();
        writeProfile(nikon + "/n100.nzp", noExposure);
        H big = header(kNikon, 200);
        big.megapixels.set(24);
        writeProfile(nikon + "/n200.nzp", big);
        writeProfile(nikon + "/n3200.nzp", header(kNikon, 3200));
        H provia = header(kNikon, 400);
        provia.film.set("Provia");
        writeProfile(nikon + "/Provia/provia.nzp", provia);
    }

    QString findFor(const Camera& cam, int32_t iso, const C& criteria = C()) {
        return lib.findProfile(*record(cam, iso), criteria);
    }

    TestDir dir;
    QString root, canon, nikon;
    JProfileLibrary lib;
};

C filmCriteria(const char* film) {
    C c;
    c.header.film.set(film);
    return c;
}

C exactIso() {
    C c;
    c.setMode(H::Iso, C::ExactMatch);
    return c;
}

struct FindCase {
    const char* name;
    Camera camera;
    int32_t iso;
    C criteria;
    const char* expected;  // below the library folder; "" for none
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<FindCase>& findCases() {
    static const std::vector<FindCase> cases = {
        {"ExactIso", kCanon, 800, C(), "/Canon/CanonEOS10D/iso800.nzp"},
        {"NearestIsoBelow", kCanon, 1000, C(), "/Canon/CanonEOS10D/iso800.nzp"},
        {"NearestIsoAbove", kCanon, 1400, C(), "/Canon/CanonEOS10D/iso1600.nzp"},
        {"InnerDotNameIsIndexed", kCanon, 250, C(), "/Canon/CanonEOS10D/canon.iso250.nzp"},
        {"UpperCaseExtension", kCanon, 25600, C(), "/Canon/CanonEOS10D/LOUD.NZP"},
        {"DefaultsFileNotIndexed", kCanon, 640, C(), "/Canon/CanonEOS10D/iso800.nzp"},
        {"FiveLevelsBelowIndexed", kCanon, 6400, C(), "/Canon/CanonEOS10D/a/b/c/d/e/deep6400.nzp"},
        {"SixLevelsBelowNotIndexed", kCanon, 5000, C(),
         "/Canon/CanonEOS10D/a/b/c/d/e/deep6400.nzp"},
        {"OtherCameraNotIndexed", kCanon, 1250, C(), "/Canon/CanonEOS10D/iso1600.nzp"},
        {"TieGoesToFirstByName", kCanon, 12800, C(), "/Canon/CanonEOS10D/a_tie.nzp"},
        {"FilmOverride", kCanon, 100, filmCriteria("Velvia 50"),
         "/Canon/CanonEOS10D/Velvia50/velvia400.nzp"},
        {"UnknownFilm", kCanon, 400, filmCriteria("Kodachrome"), ""},
        {"ExactIsoModeFinds", kCanon, 3200, exactIso(), "/Canon/CanonEOS10D/iso3200.nzp"},
        {"ExactIsoModeRefuses", kCanon, 3000, exactIso(), ""},
        // Worked distances: 1.531 (ISO 200, 24 MP) beats 1.866 (ISO 100,
        // no exposure compensation) and 2.25 (ISO 3200).
        {"WorkedDistances", kNikon, 400, complete(), "/NIKONCORPORATION/NIKOND70/n200.nzp"},
        {"SecondCamera", kNikon, 2500, C(), "/NIKONCORPORATION/NIKOND70/n3200.nzp"},
        {"NikonFilm", kNikon, 400, filmCriteria("Provia"),
         "/NIKONCORPORATION/NIKOND70/Provia/provia.nzp"},
        // The library's own folder names are case-sensitive.
        {"MakerCaseMatters", {"CANON", "Canon EOS 10D"}, 800, C(), ""},
        {"UnknownCamera", {"Canon", "Canon EOS 20D"}, 800, C(), ""},
    };
    return cases;
}

class FindProfile : public Library, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindProfile, ChoosesExpectedFile) {
    const FindCase& c = GetParam();
    const QString expected = *c.expected ? root + c.expected : QString();
    EXPECT_EQ(findFor(c.camera, c.iso, c.criteria), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FindProfile, ::testing::ValuesIn(findCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Library, ScanIndexesEachCameraFileOnceAndSkipsDecoys) {
    const JProfileGroup* g = lib.group(kCanon.maker, kCanon.model, root, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->maker, "Canon");
    EXPECT_EQ(g->model, "CanonEOS10D");
    ASSERT_EQ(g->headers.size(), g->paths.size());
    QStringList names;
    for (const QString& p : g->paths)
        names << QString(p).remove(canon + "/");
    names.sort();
    EXPECT_EQ(names,
              QStringList({"B_tie.nzp", "LOUD.NZP", "Velvia50/velvia400.nzp",
                           "a/b/c/d/e/deep6400.nzp", "a_tie.nzp", "canon.iso250.nzp", "iso100.nzp",
                           "iso1600.nzp", "iso200.nzp", "iso3200.nzp", "iso400.nzp", "iso800.nzp"}))
        << names.join(", ").toStdString();
    for (const H& h : g->headers) {
        EXPECT_EQ(h.maker.value(), "Canon");
        EXPECT_EQ(h.model.value(), "CanonEOS10D") << "headers are stored cleaned";
    }
    // Asking again answers the same group without a new scan.
    EXPECT_EQ(lib.group("Canon", "Canon EOS 10D", root, nullptr), g);
    EXPECT_EQ(lib.groups().size(), 1);
}

TEST_F(Library, WorkedDistancesOfScannedHeaders) {
    const JProfileGroup* g = lib.group(kNikon.maker, kNikon.model, root, nullptr);
    H image = header(kNikon, 400);
    JProfileLibrary::cleanHeader(image);
    ASSERT_EQ(lib.findProfile(*record(kNikon, 400), complete()), nikon + "/n200.nzp");
    const struct {
        const char* file;
        float distance;
    } expected[] = {{"n100.nzp", 1.866f}, {"n200.nzp", 1.531f}, {"n3200.nzp", 2.25f}};
    for (const auto& e : expected) {
        const qsizetype i = g->paths.indexOf(nikon + "/" + e.file);
        ASSERT_GE(i, 0) << e.file;
        float d = -1.0f;
        ASSERT_TRUE(g->headers[i].matchDistance(image, C(), d)) << e.file;
        EXPECT_NEAR(d, e.distance, 0.0005f) << e.file;
    }
}

TEST_F(Library, DeletedFilesGiveTheNextBest) {
    const char* order[] = {"n200.nzp", "n100.nzp", "n3200.nzp"};
    for (const char* file : order) {
        EXPECT_EQ(findFor(kNikon, 400, complete()), nikon + "/" + file);
        ASSERT_TRUE(QFile::remove(nikon + "/" + file));
    }
    EXPECT_EQ(findFor(kNikon, 400, complete()), "");
}

TEST_F(Library, FolderChangeIsExactAndDropsGroups) {
    findFor(kCanon, 800);
    ASSERT_EQ(lib.groups().size(), 1);
    lib.setFolder(root);
    EXPECT_EQ(lib.groups().size(), 1) << "the same folder keeps its groups";
    QString upper = root;
    upper.replace("/lib", "/LIB");
    lib.setFolder(upper);
    EXPECT_EQ(lib.folder(), upper);
    EXPECT_TRUE(lib.groups().isEmpty());
    EXPECT_EQ(findFor(kCanon, 800), "") << "no such folder on a case-sensitive system";
}

TEST_F(Library, NoFolderNoCamera) {
    JProfileLibrary fresh;
    EXPECT_EQ(fresh.findProfile(*record(kCanon, 800), C()), "");
    const auto noModelRecord = record(kCanon, 800);
    JImageMetadata& noModel = *noModelRecord;
    noModel.model.assign(nullptr, 0);
    EXPECT_EQ(lib.findProfile(noModel, C()), "");
    // The criteria can supply a missing model.
    C c;
    c.header.model.set(kCanon.model);
    EXPECT_EQ(lib.findProfile(noModel, c), canon + "/iso800.nzp");
}

TEST_F(Library, CriteriaRoundTripThroughSettings) {
    C criteria = filmCriteria("Velvia 50");
    criteria.setMode(H::Iso, C::ExactMatch);
    criteria.setMode(H::Megapixels, C::Ignore);
    const QString ini = dir.file("calvora.ini");
    {
        QSettings s(ini, QSettings::IniFormat);
        criteria.save(s);
    }
    C back;
    {
        QSettings s(ini, QSettings::IniFormat);
        back.load(s);
    }
    EXPECT_TRUE(back.header.equals(criteria.header));
    EXPECT_EQ(back.modes, criteria.modes);
    EXPECT_EQ(findFor(kCanon, 400, back), canon + "/Velvia50/velvia400.nzp");
    EXPECT_EQ(findFor(kCanon, 800, back), "") << "exact ISO survives the round trip";
}

TEST_F(Library, SavedProfileIsFoundNowAndAfterRestart) {
    ASSERT_EQ(findFor(kCanon, 1000), canon + "/iso800.nzp");
    const size_t before = size_t(lib.groups()[0].paths.size());
    // Saved by the profiler with raw camera texts and an inner dot.
    const QString path = canon + "/my.iso1000.nzp";
    writeProfile(path, header(kCanon, 1000));
    lib.addProfile(path, header(kCanon, 1000));
    EXPECT_EQ(findFor(kCanon, 1000), path);
    EXPECT_EQ(size_t(lib.groups()[0].paths.size()), before + 1);
    for (const H& h : lib.groups()[0].headers)
        EXPECT_EQ(h.model.value(), "CanonEOS10D") << "added headers are cleaned too";

    JProfileLibrary restarted;
    restarted.setFolder(root);
    EXPECT_EQ(restarted.findProfile(*record(kCanon, 1000), C()), path);

    // Saved again to the same path: the entry is replaced, not doubled.
    writeProfile(path, header(kCanon, 100));
    lib.addProfile(path, header(kCanon, 100));
    EXPECT_EQ(size_t(lib.groups()[0].paths.size()), before + 1);
    EXPECT_EQ(findFor(kCanon, 1000), canon + "/iso800.nzp");

    // Names a scan would not take stay out; so do cameras not loaded yet.
    const QString backup = canon + "/iso1000.nzp.bak";
    writeProfile(backup, header(kCanon, 1000));
    lib.addProfile(backup, header(kCanon, 1000));
    lib.addProfile(root + "/X/Y/y.nzp", header({"X", "Y"}, 100));
    EXPECT_EQ(size_t(lib.groups()[0].paths.size()), before + 1);
    EXPECT_EQ(lib.groups().size(), 1);
}

// The 32-bit tag at the start of a profile file.
int32_t fileTag(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QDataStream s(&f);
    int32_t tag = 0;
    s >> tag;
    return tag;
}

TEST_F(Library, InstallWritesCurrentFilesUnderCameraFolders) {
    const QString src = dir.path() + "/incoming";
    H film = header(kCanon, 200);
    film.film.set("Velvia 50");
    writeProfile(src + "/film.nzp", film);
    writeProfile(src + "/nested/x.iso400.nzp", header(kNikon, 400));
    writeProfile(src + "/iso100.nzp", header(kCanon, 100));       // same as the library's
    writeProfile(src + "/d2/iso3200.nzp", header(kCanon, 1250));  // same name, other contents
    writeProfile(src + "/1/2/3/4/toodeep.nzp", header(kCanon, 100));
    writeProfile(src + "/auto_defaults.nzp", header(kCanon, 100));
    writeProfile(src + "/blank.nzp", H());
    ASSERT_TRUE(QFile::link(src, src + "/nested/up"));
    findFor(kCanon, 800);
    ASSERT_FALSE(lib.groups().isEmpty());
    QFile original(canon + "/iso3200.nzp");
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray originalBytes = original.readAll();

    RecordingStatus status;
    const JProfileInstall result = lib.install(src, &status);
    QStringList installed = result.installed;
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_EQ(status.ends, 1);
    EXPECT_TRUE(lib.groups().isEmpty()) << "an install drops every group";

    QStringList rel;
    for (const QString& p : installed)
        rel << QString(p).remove(root);
    rel.sort();
    EXPECT_EQ(rel,
              QStringList({"/Canon/CanonEOS10D/Velvia50/film.nzp", "/Canon/CanonEOS10D/iso100.nzp",
                           "/Canon/CanonEOS10D/iso3200_2.nzp",
                           "/NIKONCORPORATION/NIKOND70/x.iso400.nzp", "/other/other/blank.nzp"}))
        << rel.join(", ").toStdString();
    for (const QString& p : installed) {
        EXPECT_EQ(fileTag(p), JNoiseProfile::kTagV4) << p.toStdString();
        H h;
        EXPECT_TRUE(JNoiseProfile::readHeader(p, h)) << p.toStdString();
    }
    // The different file of the same name is still there, untouched.
    QFile after(canon + "/iso3200.nzp");
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), originalBytes);
    // Installed profiles are found at once; a second install adds nothing new.
    EXPECT_EQ(findFor(kCanon, 200, filmCriteria("Velvia 50")), canon + "/Velvia50/film.nzp");
    EXPECT_EQ(findFor(kCanon, 1250), canon + "/iso3200_2.nzp");
    QStringList again = lib.install(src, nullptr).installed;
    again.sort();
    installed.sort();
    EXPECT_EQ(again, installed);
}

TEST_F(Library, InstallFailures) {
    const QString onlyDefaults = dir.path() + "/defaults-only";
    writeProfile(onlyDefaults + "/auto_defaults.nzp", header(kCanon, 100));
    writeProfile(onlyDefaults + "/two.dots.txt", header(kCanon, 100));
    try {
        (void)lib.install(onlyDefaults, nullptr);
        FAIL() << "no profile to install";
    } catch (const JEx& e) {
        EXPECT_EQ(e.message(), "No profiles found in directory");
    }

    const QString bad = dir.path() + "/bad";
    writeBytes(bad + "/broken.nzp", "junk");
    findFor(kCanon, 800);
    JProfileInstall result = lib.install(bad, nullptr);
    EXPECT_TRUE(result.installed.isEmpty());
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].path, bad + "/broken.nzp");
    EXPECT_FALSE(result.failures[0].reason.isEmpty());

    // A plain file where the maker folder should be.
    const QString src = dir.path() + "/src";
    writeProfile(src + "/p.nzp", header({"Blocked", "M"}, 100));
    writeBytes(root + "/Blocked", "file");
    result = lib.install(src, nullptr);
    EXPECT_TRUE(result.installed.isEmpty());
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].path, src + "/p.nzp");
    EXPECT_TRUE(
        result.failures[0].reason.startsWith("Unable to create directory " + root + "/Blocked/M"))
        << result.failures[0].reason.toStdString();
    EXPECT_FALSE(lib.groups().isEmpty()) << "an install that took nothing keeps the groups";
}

// A damaged file among good ones, before and after them by name: every good
// one is installed, and the damaged ones are named with the reader's reason.
TEST_F(Library, InstallTakesEveryGoodFilePastDamagedOnes) {
    const QString src = dir.path() + "/mixed";
    writeBytes(src + "/a_damaged.nzp", "junk");
    writeProfile(src + "/b.nzp", header(kCanon, 100));
    QByteArray cut;
    {
        writeProfile(dir.path() + "/whole.nzp", header(kNikon, 400));
        QFile whole(dir.path() + "/whole.nzp");
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        cut = whole.readAll();
        cut.chop(cut.size() / 2);
    }
    writeBytes(src + "/c_cut.nzp", cut);
    writeProfile(src + "/d.nzp", header(kNikon, 400));
    writeProfile(src + "/sub/e.nzp", header(kCanon, 200));
    findFor(kCanon, 800);

    const JProfileInstall result = lib.install(src, nullptr);
    QStringList rel;
    for (const QString& p : result.installed)
        rel << QString(p).remove(root);
    EXPECT_EQ(rel, QStringList({"/Canon/CanonEOS10D/b.nzp", "/NIKONCORPORATION/NIKOND70/d.nzp",
                                "/Canon/CanonEOS10D/e.nzp"}))
        << rel.join(", ").toStdString();
    ASSERT_EQ(result.failures.size(), 2);
    EXPECT_EQ(result.failures[0].path, src + "/a_damaged.nzp");
    EXPECT_EQ(result.failures[1].path, src + "/c_cut.nzp");
    for (const JInstallFailure& f : result.failures)
        EXPECT_FALSE(f.reason.isEmpty()) << f.path.toStdString();
    for (const QString& p : result.installed) {
        H h;
        EXPECT_TRUE(JNoiseProfile::readHeader(p, h)) << p.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(root + "/other/other/a_damaged.nzp"));
    EXPECT_TRUE(lib.groups().isEmpty()) << "what was installed is seen at the next request";
}

// A progress left open keeps a progress bar or dialog up after the work has
// ended, so every way out of a scan or an install ends it once.
TEST_F(Library, ScanAndInstallEndTheirProgressOnEveryWayOut) {
    const QString src = dir.path() + "/incoming";
    writeProfile(src + "/iso100.nzp", header(kCanon, 100));
    const QString empty = dir.path() + "/empty";
    ASSERT_TRUE(QDir().mkpath(empty));
    const QString broken = dir.path() + "/broken";
    writeBytes(broken + "/broken.nzp", "junk");

    const struct {
        const char* name;
        bool failWalk;
        std::function<void(JProfileLibrary&, JStatus*)> run;
        bool throws;
    } cases[] = {
        {"ScanCompletes", false,
         [&](JProfileLibrary& l, JStatus* s) {
             JProfileGroup g{"Canon", "CanonEOS10D", {}, {}};
             EXPECT_TRUE(l.scanGroup(g, canon, s));
         },
         false},
        {"ScanFails", true,
         [&](JProfileLibrary& l, JStatus* s) {
             JProfileGroup g{"Canon", "CanonEOS10D", {}, {}};
             EXPECT_FALSE(l.scanGroup(g, canon, s));
         },
         false},
        {"InstallCompletes", false,
         [&](JProfileLibrary& l, JStatus* s) { (void)l.install(src, s); }, false},
        {"InstallFindsNothing", false,
         [&](JProfileLibrary& l, JStatus* s) { (void)l.install(empty, s); }, true},
        {"InstallMeetsABrokenFile", false,
         [&](JProfileLibrary& l, JStatus* s) {
             EXPECT_EQ(l.install(broken, s).failures.size(), 1);
         },
         false},
        {"InstallWalkFails", true, [&](JProfileLibrary& l, JStatus* s) { (void)l.install(src, s); },
         true},
    };
    for (const auto& c : cases) {
        // A failing walk: any error met while reading folders.
        RecordingStatus status;
        if (c.failWalk)
            status.messageHook = [](const QString&) { throw JEx("walk failed"); };
        bool threw = false;
        try {
            c.run(lib, &status);
        } catch (const JEx&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws) << c.name;
        EXPECT_EQ(status.begins, 1) << c.name;
        EXPECT_EQ(status.ends, 1) << c.name;
    }
}

TEST_F(Library, AutoDefaultsFile) {
    lib.loadAutoDefaults(root);  // no file: no error, nothing set
    H out;
    out.iso.set(1);
    lib.defaultsHeader(out);
    EXPECT_TRUE(out.equals(H()));

    H d = header(kCanon, 400);
    d.film.set("Velvia");
    d.megapixels.set(10);
    lib.saveAutoDefaults(d, root);
    JProfileLibrary other;
    other.loadAutoDefaults(root);
    other.defaultsHeader(out);
    EXPECT_TRUE(out.equals(d));

    // Unset fields are filled; megapixels always; exposure, author, comment stay.
    H target;
    target.iso.set(3200);
    target.megapixels.set(6);
    target.author.set("me");
    other.mergeDefaults(target);
    EXPECT_EQ(target.iso.value(), 3200);
    EXPECT_EQ(target.film.value(), "Velvia");
    EXPECT_EQ(target.megapixels.value(), 10);
    EXPECT_FALSE(target.exposurecomp.isSet());
    EXPECT_EQ(target.author.value(), "me");
    EXPECT_EQ(target.maker.value(), "Canon");

    writeBytes(root + "/auto_defaults.nzp", "damaged");
    EXPECT_THROW(other.loadAutoDefaults(root), JEx);
    other.defaultsHeader(out);
    EXPECT_TRUE(out.equals(H())) << "a damaged file leaves the defaults unset";

    EXPECT_THROW(other.saveAutoDefaults(d, root + "/missing/folder"), JEx);
    other.defaultsHeader(out);
    EXPECT_TRUE(out.equals(d)) << "the defaults are kept even when the file is not";
}

TEST(ProfileLibrary, FileNameRuleAndPaths) {
    const struct {
        const char* name;
        bool profile;
    } cases[] = {{"a.nzp", true},
                 {"a.NZP", true},
                 {"canon.iso100.nzp", true},
                 {"auto_defaults.nzp", false},
                 {"AUTO_DEFAULTS.nzp", true},
                 {"x.nzp.bak", false},
                 {"nzp", false},
                 {"a.nzf", false},
                 {"auto_defaults.old.nzp", true}};
    for (const auto& c : cases)
        EXPECT_EQ(JProfileLibrary::isProfileFileName(c.name), c.profile) << c.name;
    EXPECT_EQ(JProfileLibrary::absolutePath("/a/b.nzp"), "/a/b.nzp");
    EXPECT_EQ(JProfileLibrary::absolutePath("b.nzp"), QDir::current().absoluteFilePath("b.nzp"));
    EXPECT_EQ(&JProfileLibrary::instance(), &JProfileLibrary::instance());
    EXPECT_TRUE(JProfileLibrary::instance().groups().isEmpty());
}

}  // namespace
