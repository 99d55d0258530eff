// The ".nzp" file: a full round trip through a file, golden fixtures of every
// readable version, damaged files that must leave the profile in memory as it
// was, the header-only read of the library scan, memory blocks, and the
// importer of the old little-endian format.

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "core/colour/jcolor.h"
#include "core/io/jsavefile.h"
#include "core/jex.h"
#include "noise/jnoiseprofile.h"
#include "support/qt3bytes.h"
#include "support/tempdir.h"

namespace {

const QString kCorrupt = QStringLiteral("Invalid version or corrupted noise profile");
const QString kBadSettings = QStringLiteral("Invalid filter settings file");
const QString kBadV1 = QStringLiteral("Not a valid Version 1 profile");

QByteArray bytesOf(const JNoiseProfile& p) {
    return streamBytes([&](QDataStream& s) { p.write(s); });
}

QByteArray settingsBytes(const JFilterSettings& f) {
    return streamBytes([&](QDataStream& s) { f.write(s); });
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

JNoiseSample makeSample(float L, float a, float b, float scale) {
    JNoiseSample s;
    s.lab = JLabCoord(L, a, b);
    labToYCrCb(s.lab, s.meanY, s.meanCr, s.meanCb);
    labToRgb(s.lab, s.meanR, s.meanG, s.meanB);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t l = 0; l < 5; ++l)
            s.noise[c][l] = scale / float((c + 1) * (l + 1));
    return s;
}

// A profile with every header field set, three samples and odd settings,
// recomputed, so that what it holds is what a reader rebuilds.
void fillProfile(JNoiseProfile& p) {
    JProfileHeader& h = p.header();
    h.maker.set(QString::fromUtf8("Nïkon & \"Sons\""));
    h.model.set("D100");
    h.film.set("");
    h.iso.set(1600);
    h.multisampling.set(2);
    h.shutterspeed.set(1.0f / 60.0f);
    h.exposurecomp.set(-0.67f);
    h.megapixels.set(6);
    h.quality.set(3);
    h.sharpness.set(2);
    h.illuminant.set(255);
    h.contrast.set(1);
    h.saturation.set(5);
    h.temperature.set(22.5f);
    h.colorspace.set("Adobe RGB");
    h.author.set(QString::fromUtf8("\xE5\xBC\xA0"));
    h.comment.set("two\nlines");
    h.iso.clear();  // unset, with an old value behind it
    p.appendSample(makeSample(30.5f, 12.25f, -7.0f, 0.03f));
    p.appendSample(makeSample(75.0f, -3.5f, 40.0f, 0.012f));
    JNoiseSample partial = makeSample(50.0f, 0.0f, 0.0f, 0.02f);
    partial.noise[0][3] = partial.noise[0][4] = -1.0f;
    p.appendSample(partial);
    JFilterSettings& f = p.filterSettings();
    f.setStrength(0, 0.3f);
    f.setSmoothness(2, 5.5f);
    f.setUsmAmount(1.0f);
    f.setSuppressHalos(false);
    f.setFilterCoarseNoise(true);
    f.colorSample(9).factor[0] = 1.4f;
    f.addColorPoint(JLabCoord(40.0f, 30.0f, 20.0f));
    p.recompute();
}

bool sameBits(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n) == 0;
}

// Everything a profile holds that a file carries, and the model built from it.
void expectSameProfile(const JNoiseProfile& a, const JNoiseProfile& b) {
    EXPECT_TRUE(a.header().equals(b.header()));
    for (int32_t id = 0; id < JProfileHeader::FieldCount; ++id) {
        const bool setA = a.header().textField(id)      ? a.header().textField(id)->isSet()
                          : a.header().integerField(id) ? a.header().integerField(id)->isSet()
                                                        : a.header().realField(id)->isSet();
        const bool setB = b.header().textField(id)      ? b.header().textField(id)->isSet()
                          : b.header().integerField(id) ? b.header().integerField(id)->isSet()
                                                        : b.header().realField(id)->isSet();
        EXPECT_EQ(setA, setB) << id;
    }
    ASSERT_EQ(a.sampleCount(), b.sampleCount());
    for (int32_t i = 0; i < a.sampleCount(); ++i) {
        EXPECT_TRUE(sameBits(&a.sample(i).lab, &b.sample(i).lab, sizeof(JLabCoord))) << i;
        EXPECT_TRUE(sameBits(a.sample(i).noise, b.sample(i).noise, sizeof a.sample(i).noise)) << i;
        EXPECT_EQ(a.sample(i).meanY, b.sample(i).meanY);
        EXPECT_EQ(a.sample(i).meanB, b.sample(i).meanB);
    }
    EXPECT_EQ(settingsBytes(a.filterSettings()), settingsBytes(b.filterSettings()));
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t l = 0; l < 5; ++l)
            EXPECT_TRUE(sameBits(a.noiseTable(c, l).values(), b.noiseTable(c, l).values(),
                                 512 * sizeof(float)))
                << c << " " << l;
    EXPECT_EQ(a.highestLevel(), b.highestLevel());
}

// The settings block of a file, by hand: values and a single colour sample.
Qt3Bytes handSettings(int32_t tag) {
    Qt3Bytes b;
    b.i32(tag).i32(20);
    b.floats({0.4f, 2.0f, 1.0f, 0.6f, 3.0f, 1.0f, 0.7f, 3.0f, 1.0f, 2.0f, 1.5f});
    if (tag != 0x1237)
        b.i32(0);
    b.i32(1).i32(3).i32(1);
    b.floats({50.0f, 0.0f, 0.0f, 1.25f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}).i32(0);
    return b;
}

void expectHandSettings(const JFilterSettings& f) {
    EXPECT_EQ(f.strength(0), 0.4f);
    EXPECT_EQ(f.smoothness(1), 3.0f);
    EXPECT_EQ(f.usmAmount(), 2.0f);
    EXPECT_EQ(f.usmRadius(), 1.5f);
    EXPECT_TRUE(f.filterCoarseNoise());
    ASSERT_EQ(f.colorSampleCount(), 1);
    EXPECT_EQ(f.colorSample(0).factor[0], 1.25f);
}

// One sample's 72 bytes: Lab, then Y, Cr, Cb levels 0..4.
Qt3Bytes& handSample(Qt3Bytes& b, float L, float a, float bb, float y0) {
    b.floats({L, a, bb});
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t l = 0; l < 5; ++l)
            b.f32(y0 / float(l + 1) / float(c + 1));
    return b;
}

}  // namespace

TEST(ProfileFile, RoundTripThroughAFile) {
    TestDir dir;
    JNoiseProfile p;
    fillProfile(p);
    const QString path = dir.file("studio.high.nzp");
    p.save(path);
    EXPECT_EQ(p.path(), path);
    EXPECT_EQ(p.name(), QStringLiteral("studio.high"));

    JNoiseProfile back;
    back.filterSettings().setUsmFindEdges(true);
    back.load(path);
    expectSameProfile(p, back);
    EXPECT_FALSE(back.header().iso.isSet());
    EXPECT_TRUE(back.header().film.isSet());
    EXPECT_TRUE(back.filterSettings().usmFindEdges());  // not part of the file
    EXPECT_EQ(back.path(), path);

    // The same profile written twice gives the same bytes, also read back.
    const QString again = dir.file("again.nzp");
    back.save(again);
    EXPECT_EQ(readFile(path), readFile(again));
    EXPECT_EQ(readFile(path), bytesOf(p));
}

// The writer's exact bytes for a small profile, built by hand.
TEST(ProfileFile, WritesGoldenBytes) {
    JNoiseProfile p;
    p.header().maker.set("Canon");
    p.appendSample(makeSample(20.0f, 1.0f, 2.0f, 0.5f));
    const QString text = QStringLiteral(
        "\n\n<!-- Automatically generated. DO NOT EDIT. -->\n<profilehdr version=\"2.0\">\n"
        "  <maker>Canon</maker>\n\n</profilehdr>\n");
    Qt3Bytes b;
    b.i32(0xAE04).i32(20).block(text.toUtf8()).i32(17);
    for (int32_t id = 0; id < 17; ++id) {
        b.i32(id).i32(JProfileHeader::typeCode(id)).i32(id == 0 ? 1 : 0);
        if (id == 0)
            b.text("Canon");
        else if (JProfileHeader::typeCode(id) == 0)
            b.cEmpty();
        else
            b.i32(0);
    }
    b.i32(1).floats({20.0f, 1.0f, 2.0f});
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t l = 0; l < 5; ++l)
            b.f32(0.5f / float((c + 1) * (l + 1)));
    b.raw(settingsBytes(p.filterSettings()));
    EXPECT_EQ(bytesOf(p).toHex(), b.bytes().toHex());
}

TEST(ProfileFile, ReadsGoldenFilesOfEveryVersion) {
    struct Case {
        const char* what;
        QByteArray bytes;
        std::function<void(const JProfileHeader&)> header;
    };
    Qt3Bytes v4;
    v4.i32(0xAE04).i32(20).block("<anything the reader ignores>");
    v4.i32(3).i32(0).i32(0).i32(1).text("Canon");
    v4.i32(3).i32(1).i32(1).i32(400);
    v4.i32(7).i32(2).i32(1).i32(6);
    handSample(v4.i32(2), 40.0f, 5.0f, -5.0f, 0.02f);
    handSample(v4, 70.0f, -5.0f, 5.0f, 0.01f);
    v4.raw(handSettings(0x1238));

    Qt3Bytes v3;
    v3.i32(0xAE03).i32(20).block("");
    v3.i32(1).text("Canon").i32(1).text("EOS").i32(0).cEmpty();  // maker, model, film
    v3.i32(1).i32(200).i32(0).i32(0).i32(1).f32(0.25f);          // iso, multisampling, shutter
    for (int32_t i = 0; i < 6; ++i)
        v3.i32(0).i32(0);  // megapixels .. saturation
    v3.i32(1).f32(-5.0f).i32(0).cEmpty().i32(0).cEmpty().i32(1).text("hi");
    handSample(v3.i32(2), 40.0f, 5.0f, -5.0f, 0.02f);
    handSample(v3, 70.0f, -5.0f, 5.0f, 0.01f);
    v3.raw(handSettings(0x1237));

    Qt3Bytes v2;
    v2.i32(0xAE02).i32(20);
    v2.text("Canon").text("EOS").text("").i32(100).i32(1).i32(0).i32(8);
    v2.i32(1).i32(3).i32(1).i32(3).i32(3).text("sRGB").text("").text("").text("");
    handSample(v2.i32(2), 40.0f, 5.0f, -5.0f, 0.02f);
    handSample(v2, 70.0f, -5.0f, 5.0f, 0.01f);
    v2.raw(handSettings(0x1300));

    const Case cases[] = {
        {"0xAE04", v4,
         [](const JProfileHeader& h) {
             JProfileHeader e;
             e.maker.set("Canon");
             e.iso.set(400);
             e.megapixels.set(6);
             EXPECT_TRUE(h.equals(e));
         }},
        {"0xAE03", v3,
         [](const JProfileHeader& h) {
             JProfileHeader e;
             e.maker.set("Canon");
             e.model.set("EOS");
             e.iso.set(200);
             e.shutterspeed.set(0.25f);
             e.temperature.set(-5.0f);
             e.comment.set("hi");
             e.exposurecomp.set(0.0f);
             EXPECT_TRUE(h.equals(e));
         }},
        {"0xAE02", v2,
         [](const JProfileHeader& h) {
             EXPECT_TRUE(h.film.isSet());
             EXPECT_TRUE(h.film.value().isEmpty());
             EXPECT_FALSE(h.shutterspeed.isSet());
             EXPECT_FALSE(h.temperature.isSet());
             EXPECT_TRUE(h.exposurecomp.isSet());
             EXPECT_EQ(h.megapixels.value(), 8);
             EXPECT_EQ(h.colorspace.value(), QStringLiteral("sRGB"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JNoiseProfile p;
        p.header().author.set("old");  // replaced by the file's header
        p.setPath("/keep/me.nzp");
        p.filterSettings().setSuppressHalos(true);
        p.loadFromBytes(c.bytes.constData(), int32_t(c.bytes.size()));
        c.header(p.header());
        ASSERT_EQ(p.sampleCount(), 2);
        EXPECT_EQ(p.sample(1).lab, JLabCoord(70.0f, -5.0f, 5.0f));
        EXPECT_EQ(p.sample(0).noise[1][2], 0.02f / 3.0f / 2.0f);
        float y, cr, cb;
        labToYCrCb(p.sample(1).lab, y, cr, cb);
        EXPECT_EQ(p.sample(1).meanY, y);
        expectHandSettings(p.filterSettings());
        // Only the oldest settings tag lacks the halo switch.
        EXPECT_EQ(p.filterSettings().suppressHalos(), c.bytes == v3.bytes());
        EXPECT_EQ(p.highestLevel(), 4);
        EXPECT_GT(p.noiseTable(0, 0).value(0), 0.0f);
        EXPECT_EQ(p.path(), QStringLiteral("/keep/me.nzp"));
    }
}

// Every way a file can be bad leaves the profile in memory exactly as it was.
TEST(ProfileFile, DamagedFilesLeaveTheProfileIntact) {
    JNoiseProfile good;
    fillProfile(good);
    const QByteArray valid = bytesOf(good);
    struct Case {
        std::string what;
        QByteArray bytes;
        QString message;
    };
    std::vector<Case> cases;
    auto withTag = [&](int32_t tag) { return Qt3Bytes().i32(tag).raw(valid.mid(4)).bytes(); };
    cases.push_back({"tag 0xAE05", withTag(0xAE05), kCorrupt});
    cases.push_back({"tag 0xAE01", withTag(0xAE01), kCorrupt});
    cases.push_back({"empty", QByteArray(), kCorrupt});
    cases.push_back(
        {"text block beyond the end", Qt3Bytes().i32(0xAE04).i32(20).i32(0x7FFFFFFF), kCorrupt});
    // The sample count sits after the header; find it by writing a profile
    // without samples and settings of known size.
    JNoiseProfile noSamples;
    noSamples.setHeader(good.header());
    const QByteArray head = bytesOf(noSamples).left(
        bytesOf(noSamples).size() - settingsBytes(noSamples.filterSettings()).size() - 4);
    ASSERT_TRUE(valid.startsWith(head));
    cases.push_back({"huge sample count",
                     Qt3Bytes().raw(head).i32(0xFFFFFFF0ll).raw(valid.mid(head.size() + 4)),
                     kCorrupt});
    JNoiseProfile nanProfile;
    nanProfile.setHeader(good.header());
    JNoiseSample nanSample = makeSample(50, 0, 0, 0.01f);
    nanSample.noise[1][3] = std::numeric_limits<float>::quiet_NaN();
    nanProfile.appendSample(nanSample);
    cases.push_back({"sample not a number", bytesOf(nanProfile), kCorrupt});
    QByteArray wrongSettings = valid;
    const qsizetype settingsAt = valid.size() - settingsBytes(good.filterSettings()).size();
    wrongSettings.replace(settingsAt, 4, Qt3Bytes().i32(0x1239).bytes());
    cases.push_back({"settings tag", wrongSettings, kBadSettings});
    JNoiseProfile badRadius;
    badRadius.filterSettings().setUsmRadius(0.0f);
    cases.push_back({"settings radius", bytesOf(badRadius), kBadSettings});
    for (qsizetype n = 1; n < valid.size(); n += (n < settingsAt ? 13 : 97))
        cases.push_back({"cut at " + std::to_string(n), valid.left(n),
                         n < settingsAt ? kCorrupt : kBadSettings});

    // One profile takes every bad file in turn: each must find it as the last left it.
    JNoiseProfile p;
    fillProfile(p);
    p.header().author.set("mine");
    p.setPath("/mine.nzp");
    JNoiseProfile before;
    before.assign(p);
    for (const Case& c : cases) {
        try {
            p.loadFromBytes(c.bytes.constData(), int32_t(c.bytes.size()));
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const JEx& e) {
            EXPECT_EQ(e.message(), c.message) << c.what;
        }
        SCOPED_TRACE(c.what);
        expectSameProfile(p, before);
        EXPECT_EQ(p.path(), QStringLiteral("/mine.nzp"));
    }
}

TEST(ProfileFile, LoadAndSaveReportFailures) {
    TestDir dir;
    JNoiseProfile p;
    fillProfile(p);
    p.setPath("/where/it/was.nzp");
    const QByteArray before = bytesOf(p);
    struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"load a missing file", [&] { p.load(dir.file("missing.nzp")); }},
        {"load a folder", [&] { p.load(dir.path()); }},
        {"save into a missing folder", [&] { p.save(dir.file("no/such/x.nzp")); }},
        {"save over a folder",
         [&] {
             QDir(dir.path()).mkdir("sub");
             p.save(dir.file("sub"));
         }},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(c.act(), JEx) << c.what;
        EXPECT_EQ(p.path(), QStringLiteral("/where/it/was.nzp")) << c.what;
        EXPECT_EQ(bytesOf(p), before) << c.what;
    }
    // A file that is something else entirely.
    writeFile(dir.file("photo.nzp"), QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
    try {
        p.load(dir.file("photo.nzp"));
        ADD_FAILURE();
    } catch (const JEx& e) {
        EXPECT_EQ(e.message(), kCorrupt);
    }
    EXPECT_EQ(p.path(), QStringLiteral("/where/it/was.nzp"));
}

TEST(ProfileFile, MemoryBlocks) {
    JNoiseProfile p;
    fillProfile(p);
    const QByteArray saved = p.saveToBytes();
    const char* data = saved.constData();
    const int32_t length = int32_t(saved.size());
    const QByteArray expected = bytesOf(p);
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(QByteArray(data, length), expected);
    JNoiseProfile q;
    q.loadFromBytes(data, length);
    expectSameProfile(p, q);
    EXPECT_TRUE(q.path().isEmpty());
    EXPECT_THROW(q.loadFromBytes(nullptr, 0), JEx);
    EXPECT_THROW(q.loadFromBytes(data, -1), JEx);
}

TEST(ProfileFile, HeaderOnlyRead) {
    TestDir dir;
    JNoiseProfile p;
    fillProfile(p);
    const QByteArray v4 = bytesOf(p);
    writeFile(dir.file("v4.nzp"), v4);

    JProfileHeader h;
    ASSERT_TRUE(JNoiseProfile::readHeader(dir.file("v4.nzp"), h));
    EXPECT_TRUE(h.equals(p.header()));

    // Fields without an entry keep the caller's values.
    Qt3Bytes few;
    few.i32(0xAE04).i32(20).block("x").i32(1).i32(3).i32(1).i32(1).i32(800);
    writeFile(dir.file("few.nzp"), few);
    JProfileHeader mine;
    mine.author.set("caller");
    ASSERT_TRUE(JNoiseProfile::readHeader(dir.file("few.nzp"), mine));
    EXPECT_EQ(mine.iso.value(), 800);
    EXPECT_EQ(mine.author.value(), QStringLiteral("caller"));

    Qt3Bytes v3;
    v3.i32(0xAE03).i32(20).block("");
    for (int32_t i = 0; i < 3; ++i)
        v3.i32(1).text("t");
    v3.i32(1).i32(100).i32(1).i32(2).i32(1).f32(0.5f);
    for (int32_t i = 0; i < 6; ++i)
        v3.i32(1).i32(2);
    v3.i32(1).f32(10.0f);
    for (int32_t i = 0; i < 3; ++i)
        v3.i32(1).text("u");
    writeFile(dir.file("v3.nzp"), v3);
    JProfileHeader h3;
    ASSERT_TRUE(JNoiseProfile::readHeader(dir.file("v3.nzp"), h3));
    EXPECT_EQ(h3.iso.value(), 100);
    EXPECT_EQ(h3.comment.value(), QStringLiteral("u"));

    // Files the scan passes over: the header is left as it was.
    Qt3Bytes v2;
    v2.i32(0xAE02).i32(20).text("Canon");
    writeFile(dir.file("v2.nzp"), v2);
    writeFile(dir.file("cut.nzp"), v4.left(120));
    writeFile(dir.file("empty.nzp"), QByteArray());
    writeFile(dir.file("huge.nzp"), Qt3Bytes().i32(0xAE04).i32(20).i32(0x7FFFFFF0));
    for (const char* name : {"v2.nzp", "cut.nzp", "empty.nzp", "huge.nzp", "missing.nzp"}) {
        JProfileHeader keep;
        keep.model.set("kept");
        EXPECT_FALSE(JNoiseProfile::readHeader(dir.file(name), keep)) << name;
        JProfileHeader expected;
        expected.model.set("kept");
        EXPECT_TRUE(keep.equals(expected)) << name;
    }
    // The whole reader still takes the version-2 file the scan skips.
    Qt3Bytes fullV2;
    fullV2.i32(0xAE02).i32(20);
    fullV2.text("Canon").text("").text("").i32(1).i32(1).i32(0).i32(1);
    fullV2.i32(1).i32(1).i32(1).i32(1).i32(1).text("").text("").text("").text("");
    fullV2.i32(0).raw(handSettings(0x1238));
    writeFile(dir.file("full2.nzp"), fullV2);
    JProfileHeader none;
    EXPECT_FALSE(JNoiseProfile::readHeader(dir.file("full2.nzp"), none));
    JNoiseProfile q;
    q.load(dir.file("full2.nzp"));
    EXPECT_EQ(q.header().maker.value(), QStringLiteral("Canon"));
}

// ---- the old format ----

namespace {

// Little-endian bytes of an old file, by hand.
class V1Bytes {
public:
    V1Bytes& i32(int32_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    V1Bytes& f32(float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        return i32(v);
    }
    // One channel block: reference colour at the centre of cell `refCell`,
    // the levels, `pairs` dropped pairs, and the map value of cell i.
    V1Bytes& channel(int32_t refCell, std::vector<float> levels, int32_t pairs,
                     const std::function<float(int32_t)>& map, int32_t magic = 0xCA149A) {
        i32(magic);
        f32(float((refCell >> 6) & 7) * 0.125f + 0.0625f);
        f32(float((refCell >> 3) & 7) * 0.125f + 0.0625f);
        f32(float(refCell & 7) * 0.125f + 0.0625f);
        i32(int32_t(levels.size()));
        for (float l : levels)
            f32(l);
        i32(pairs);
        for (int32_t i = 0; i < 2 * std::max(pairs, 0); ++i)
            f32(99.0f);
        for (int32_t i = 0; i < 512; ++i)
            f32(map(i));
        return *this;
    }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

float ramp(int32_t i) {
    return 1.0f + float(i % 4);
}

void importBytes(JNoiseProfile& p, const QByteArray& b) {
    p.importV1FromBytes(b.constData(), int32_t(b.size()));
}

}  // namespace

TEST(ProfileImport, ReadsTheOldFormat) {
    V1Bytes b;
    b.channel(0, {4.0f, 2.0f, 1.0f}, 2, ramp);              // Y: missing levels are half the last
    b.channel(5, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0, ramp);  // Cr: reference map value 2
    b.channel(0, {0.5f}, 1, [](int32_t) { return 1.0f; });
    JNoiseProfile p;
    p.header().maker.set("old");
    p.setPath("/p.nzp");
    p.filterSettings().setStrength(0, 0.9f);
    importBytes(p, b.bytes());

    EXPECT_TRUE(p.header().equals(JProfileHeader()));
    EXPECT_EQ(p.path(), QStringLiteral("/p.nzp"));
    EXPECT_EQ(p.filterSettings().strength(0), 0.9f);
    ASSERT_EQ(p.sampleCount(), 512);
    const float expectY[5] = {4.0f, 2.0f, 1.0f, 0.5f, 0.5f};
    for (int32_t i : {0, 1, 5, 77, 511}) {
        const JNoiseSample& s = p.sample(i);
        for (int32_t k = 0; k < 5; ++k) {
            EXPECT_FLOAT_EQ(s.noise[0][k], ramp(i) * expectY[k]) << i << " " << k;
            EXPECT_FLOAT_EQ(s.noise[1][k], ramp(i) / 2.0f) << i << " " << k;
            EXPECT_FLOAT_EQ(s.noise[2][k], k == 0 ? 0.5f : 0.25f) << i << " " << k;
        }
        EXPECT_EQ(s.meanY, float((i >> 6) & 7) * 0.125f + 0.0625f);
        EXPECT_EQ(s.meanCr, float((i >> 3) & 7) * 0.125f + 0.0625f);
        EXPECT_EQ(s.meanCb, float(i & 7) * 0.125f + 0.0625f);
        JPixel16 px;
        yCrCbToPixel(px, s.meanY, s.meanCr, s.meanCb);
        JLabCoord lab;
        pixelToLab(lab, px);
        EXPECT_EQ(s.lab, lab);
    }
    EXPECT_EQ(p.highestLevel(), 4);

    TestDir dir;
    writeFile(dir.file("old.nzp"), b.bytes());
    JNoiseProfile fromFile;
    fromFile.filterSettings().setStrength(0, 0.9f);
    fromFile.importV1(dir.file("old.nzp"));
    EXPECT_EQ(bytesOf(fromFile), bytesOf(p));
}

TEST(ProfileImport, RefusesBadFilesAndKeepsTheProfile) {
    auto good = [](V1Bytes& b) { return &b.channel(0, {1.0f}, 0, ramp); };
    struct Case {
        const char* what;
        std::function<V1Bytes()> make;
        bool v1Message;
    };
    const Case cases[] = {
        {"wrong magic in the last block",
         [&] {
             V1Bytes b;
             good(b);
             good(b);
             b.channel(0, {1.0f}, 0, ramp, 0x12345);
             return b;
         },
         true},
        {"no levels",
         [] {
             V1Bytes b;
             b.channel(0, {}, 0, ramp);
             return b;
         },
         true},
        {"six levels",
         [] {
             V1Bytes b;
             b.channel(0, {1, 1, 1, 1, 1, 1}, 0, ramp);
             return b;
         },
         true},
        {"negative pair count",
         [] {
             V1Bytes b;
             b.i32(0xCA149A).f32(0).f32(0).f32(0).i32(1).f32(1).i32(-1);
             return b;
         },
         true},
        {"pair count beyond the data",
         [] {
             V1Bytes b;
             b.i32(0xCA149A).f32(0).f32(0).f32(0).i32(1).f32(1).i32(0x7FFFFFFF);
             return b;
         },
         true},
        {"reference cell without noise",
         [] {
             V1Bytes b;
             b.channel(9, {1.0f}, 0, [](int32_t i) { return i == 9 ? 0.0f : 1.0f; });
             return b;
         },
         true},
        {"level not a number",
         [] {
             V1Bytes b;
             b.channel(0, {std::numeric_limits<float>::quiet_NaN()}, 0, ramp);
             return b;
         },
         true},
        {"ends early",
         [&] {
             V1Bytes b;
             good(b);
             good(b);
             return b;
         },
         false},
        {"empty", [] { return V1Bytes(); }, false},
    };
    for (const Case& c : cases) {
        JNoiseProfile p;
        fillProfile(p);
        const QByteArray before = bytesOf(p);
        try {
            importBytes(p, c.make().bytes());
            ADD_FAILURE() << c.what << ": imported";
        } catch (const JEx& e) {
            if (c.v1Message) {
                EXPECT_EQ(e.message(), kBadV1) << c.what;
            }
        }
        EXPECT_EQ(bytesOf(p), before) << c.what;
        EXPECT_EQ(p.sampleCount(), 3) << c.what;
    }
    JNoiseProfile p;
    EXPECT_THROW(p.importV1("/no/such/file.nzp"), JEx);
}
