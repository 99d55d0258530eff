// The whole path from file to file without a user interface, through the
// per-image steps that the batch, the automatic-processing tab and a
// photographer at the filter panel take: a noisy 16-bit camera TIFF with
// EXIF, GPS, IPTC and an ICC profile is opened into a document, profiled by
// the automatic profiler, filtered by the engine on worker threads into the
// document's alternate image, committed as one undoable step, saved as TIFF
// and as JPEG/Exif, and both files are read back by the program and checked
// by exiftool, tiffinfo and djpeg.
//
// The tile cache holds less than one of the document's two pyramids, so every
// stage pages through the scratch file while the workers run.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "core/metadata/jiptcrecord.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jrasterpyramid.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "process/jimagesteps.h"
#include "support/camerarecord.h"
#include "support/memimage.h"
#include "support/metaarrays.h"
#include "support/noisyscene.h"
#include "support/recordingstatus.h"
#include "support/tempdir.h"

namespace {

// 24 x 14 flat cells of the noisy scene (sigma 0.02 per R, G, B), with a band
// of blotchy texture under them in which no region is flat.
constexpr int32_t kWidth = 1536;
constexpr int32_t kSceneHeight = 896;
constexpr int32_t kHeight = 1024;
constexpr int32_t kWorkers = 4;
// Fewer tiles than one level 0 of the image (12 x 8 = 96).
constexpr int64_t kCacheTiles = 80;

const QString kExiftool = "/usr/bin/exiftool";
const QString kTiffinfo = "/usr/bin/tiffinfo";
const QString kDjpeg = "/usr/bin/djpeg";
const QString kIccProfile = "/usr/share/color/icc/sRGB.icc";

// The scene's rows, then the texture: 4 x 4 blocks of random grey, noisy too.
std::unique_ptr<MemImage> makeSource() {
    auto image = std::make_unique<MemImage>(kWidth, kHeight);
    for (int32_t y = 0; y < kSceneHeight; ++y)
        scene::fillRow(*image, y, true, 7);
    std::mt19937 rng(4711);
    std::uniform_real_distribution<float> level(0.1f, 0.9f);
    std::normal_distribution<float> noise(0.0f, scene::kSigma);
    std::vector<float> blocks(size_t(kWidth / 4));
    for (int32_t y = kSceneHeight; y < kHeight; ++y) {
        if (y % 4 == 0)
            for (float& b : blocks)
                b = level(rng);
        for (int32_t x = 0; x < kWidth; ++x) {
            const float v = blocks[size_t(x / 4)];
            image->at(x, y) = JPixel16{scene::to16(v + noise(rng)), scene::to16(v + noise(rng)),
                                       scene::to16(v + noise(rng)), 65535};
        }
    }
    return image;
}

// The part of an image that holds the scene of flat cells.
std::unique_ptr<MemImage> sceneOf(const MemImage& image) {
    auto out = std::make_unique<MemImage>(image.width(), kSceneHeight);
    std::copy(image.pixels().begin(), image.pixels().begin() + int64_t(kWidth) * kSceneHeight,
              out->pixels().begin());
    return out;
}

std::unique_ptr<MemImage> pixelsOf(const JRaster& raster) {
    auto out = std::make_unique<MemImage>(raster.width(), raster.height());
    for (int32_t y = 0; y < raster.height(); ++y)
        raster.readRow(y, &out->at(0, y));
    return out;
}

int64_t differingPixels(const MemImage& a, const MemImage& b) {
    if (a.width() != b.width() || a.height() != b.height())
        return -1;
    int64_t n = 0;
    for (size_t i = 0; i < a.pixels().size(); ++i)
        n += !(a.pixels()[i] == b.pixels()[i]);
    return n;
}

// Differences of R, G and B between two images in 8-bit levels: the mean over
// every sample, and the largest inside the flat cells (16 pixels from their
// edges), where chroma subsampling does not smear colour across an edge.
struct Difference {
    double mean = 0;
    int32_t flatMax = 0;
};

Difference difference8(const MemImage& a, const MemImage& b) {
    Difference d;
    int64_t sum = 0;
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x) {
            const JPixel16 p = a.at(x, y), q = b.at(x, y);
            const bool flat = y < kSceneHeight && x % scene::kCell >= 16 &&
                              x % scene::kCell < scene::kCell - 16 && y % scene::kCell >= 16 &&
                              y % scene::kCell < scene::kCell - 16;
            for (const auto& [u, v] : {std::pair{p.r, q.r}, {p.g, q.g}, {p.b, q.b}}) {
                const int32_t levels = std::abs((u >> 8) - (v >> 8));
                sum += levels;
                if (flat)
                    d.flatMax = std::max(d.flatMax, levels);
            }
        }
    d.mean = double(sum) / (3.0 * double(a.width()) * a.height());
    return d;
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The metadata exiftool finds in each file, as JSON objects in file order.
QJsonArray exiftoolTags(const QStringList& files) {
    QProcess p;
    p.start(kExiftool, QStringList{"-j", "-Make", "-Model", "-ExposureTime", "-DateTimeOriginal",
                                   "-GPSLatitude#", "-GPSLongitude#", "-IPTC:Keywords",
                                   "-IPTC:Caption-Abstract", "-ICC_Profile:ProfileDescription",
                                   "-ImageWidth", "-ImageHeight", "-BitsPerSample", "-Warning"} +
                           files);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        ADD_FAILURE() << "exiftool: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// Whether a tool reads a file without a complaint: exit code 0, nothing on its
// error stream.
::testing::AssertionResult readsCleanly(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return ::testing::AssertionFailure() << tool.toStdString() << " did not finish";
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0 || !err.isEmpty())
        return ::testing::AssertionFailure()
               << tool.toStdString() << " exit " << p.exitCode() << ": " << err.toStdString();
    return ::testing::AssertionSuccess();
}

// Every piece of the record the path must carry over, as exiftool reads it.
void expectCameraTags(const QJsonObject& t, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(t["Make"].toString().toStdString(), "Examplecam");
    EXPECT_EQ(t["Model"].toString().toStdString(), "EC-7 Mark II");
    EXPECT_EQ(t["ExposureTime"].toString().toStdString(), "1/125");
    EXPECT_EQ(t["DateTimeOriginal"].toString().toStdString(), "2024:05:17 06:41:23");
    EXPECT_NEAR(t["GPSLatitude"].toDouble(), -12.5, 1e-6);
    EXPECT_NEAR(t["GPSLongitude"].toDouble(), -45.25, 1e-6);
    QStringList keywords;
    for (const QJsonValue& k : t["Keywords"].toArray())
        keywords << k.toString();
    EXPECT_EQ(keywords.join('|').toStdString(), kCameraKeywords.join('|').toStdString());
    EXPECT_EQ(t["Caption-Abstract"].toString().toStdString(), kCameraCaption);
    EXPECT_EQ(t["ProfileDescription"].toString().toStdString(), "sRGB");
    EXPECT_EQ(t["ImageWidth"].toInt(), kWidth);
    EXPECT_EQ(t["ImageHeight"].toInt(), kHeight);
    EXPECT_FALSE(t.contains("Warning")) << t["Warning"].toString().toStdString();
}

// The record as the program reads it back from a saved file.
void expectCameraRecord(const JImageMetadata& r, const QByteArray& icc, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_STREQ(r.make.data(), "Examplecam");
    EXPECT_STREQ(r.model.data(), "EC-7 Mark II");
    EXPECT_STREQ(r.dateTimeOriginal.data(), "2024:05:17 06:41:23");
    ASSERT_TRUE(r.gps);
    EXPECT_STREQ(r.gps->latitudeRef.data(), "S");
    ASSERT_EQ(r.gps->longitude.count(), 3);
    EXPECT_FLOAT_EQ(*r.gps->longitude.at(1), 15.0f);
    JIptcRecord iptc;
    parseIptc(iptc, r.iptc);
    EXPECT_EQ(iptc.keywords.join('|').toStdString(), kCameraKeywords.join('|').toStdString());
    EXPECT_EQ(iptc.caption.toStdString(), kCameraCaption);
    EXPECT_TRUE(bytesOf(r.iccProfile) == icc);
}

// Flat-cell noise of Y, Cr, Cb and the edge heights of an image's scene part.
struct Quality {
    std::array<double, 3> noise{};
    double edgeMin = 0, edgeMax = 0;
};

Quality qualityOf(const MemImage& image) {
    const std::unique_ptr<MemImage> s = sceneOf(image);
    Quality q;
    q.noise = scene::flatNoise(*s);
    const std::vector<double> edges = scene::edgeRatios(*s);
    q.edgeMin = *std::min_element(edges.begin(), edges.end());
    q.edgeMax = *std::max_element(edges.begin(), edges.end());
    return q;
}

class WholePath : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_cacheDir.isValid());
        g_tileCache.init(m_cacheDir.file("scratch.tmp"), kCacheTiles * kTileBytes, false, true);
    }
    void TearDown() override { g_tileCache.shutdown(); }

    TestDir dir;

private:
    TestDir m_cacheDir;
};

}  // namespace

TEST_F(WholePath, CameraTiffToFilteredTiffAndJpeg) {
    if (!QFile::exists(kExiftool) || !QFile::exists(kIccProfile))
        GTEST_SKIP() << "exiftool or the sRGB profile is not installed";
    const QByteArray icc = readBytes(kIccProfile);

    // ---- the camera file -----------------------------------------------------
    const std::unique_ptr<MemImage> source = makeSource();
    const QString cameraPath = dir.file("camera.tif");
    {
        JImageMetadata record;
        fillCameraRecord(record, icc);
        JSaveInfo info;
        info.path = cameraPath;
        info.fileType = JImageFileType::TiffExif;
        info.depth = 16;
        info.setDefaults(record);
        info.saveICC = info.saveIPTC = info.saveGPS = true;
        writeTiffFile(record, *source, info, nullptr);
    }

    // ---- open ----------------------------------------------------------------
    RecordingStatus status;
    const std::unique_ptr<JImage> opened = JImageSteps::open(cameraPath, true, &status);
    ASSERT_NE(opened, nullptr);
    JImage& doc = *opened;
    EXPECT_FALSE(doc.isModified());
    EXPECT_FALSE(doc.wasSaved());
    ASSERT_EQ(doc.width(), kWidth);
    ASSERT_EQ(doc.height(), kHeight);
    const std::unique_ptr<MemImage> original = pixelsOf(*doc.baseRaster());
    ASSERT_EQ(differingPixels(*original, *source), 0) << "a 16-bit TIFF opens without loss";
    expectCameraRecord(doc.metadata(), icc, "opened");

    // ---- profile -------------------------------------------------------------
    JNoiseProfile profile;
    testing::internal::CaptureStdout();
    const bool profiled = JImageSteps::buildProfile(doc, profile, &status, kWorkers);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(profiled);
    EXPECT_EQ(profile.howChosen(), JNoiseProfile::ByProfiler);
    // One region per colour of the scene at most; each inside one flat cell.
    ASSERT_GE(profile.sampleCount(), 4);
    EXPECT_LE(profile.sampleCount(), scene::kColours);
    for (int32_t i = 0; i < profile.sampleCount(); ++i) {
        const JRect<int32_t>& r = profile.sample(i).rect;
        EXPECT_EQ(r.left / scene::kCell, (r.right - 1) / scene::kCell) << "sample " << i;
        EXPECT_EQ(r.top / scene::kCell, (r.bottom - 1) / scene::kCell) << "sample " << i;
        EXPECT_LE(r.bottom, kSceneHeight) << "sample " << i << " lies in the texture";
    }

    // ---- filter settings from the profile -------------------------------------
    // The profile's own settings, as unattended runs take them, with sharpening
    // off as in the engine's quality test, so that the flat cells must keep
    // 1 - strength of their noise. The filter step derives their tables.
    JFilterSettings settings;
    settings.assign(profile.filterSettings());
    settings.setUsmAmount(1.0f);

    // ---- filter into the alternate image and commit -----------------------------
    JRasterPyramid* const unfiltered = doc.pyramid();
    // Levels kept up as rows are finished, as the filter panel has it, so that
    // the views could show the result at every zoom.
    JFilterRun run;
    run.workers = kWorkers;
    run.updateLevels = true;
    ASSERT_TRUE(JImageSteps::filter(doc, profile, settings, run, &status));
    JRasterPyramid* const filtered = doc.pyramid();
    EXPECT_NE(filtered, unfiltered);
    EXPECT_EQ(doc.alternate(), unfiltered) << "the opened image is the undo side";
    EXPECT_EQ(doc.undoState(), JUndoState::Committed);
    EXPECT_EQ(doc.undoLabel().toStdString(), "remove noise");
    EXPECT_TRUE(doc.canUndo());
    EXPECT_TRUE(doc.isModified());
    const std::unique_ptr<MemImage> result = pixelsOf(*doc.baseRaster());
    expectCameraRecord(doc.metadata(), icc, "filtered");

    // The coarser levels (what the views show) followed the filtered rows.
    {
        const std::unique_ptr<MemImage> level1 = pixelsOf(*filtered->level(1));
        filtered->rebuildAllLevels();
        EXPECT_EQ(differingPixels(*level1, *pixelsOf(*filtered->level(1))), 0);
    }

    const Quality before = qualityOf(*original);
    const Quality after = qualityOf(*result);
    EXPECT_NEAR(before.noise[0], 0.0134, 0.001);  // sigma 0.02 per RGB channel, as Y
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(after.noise[c] / before.noise[c], 1.0 - settings.strength(int32_t(c)), 0.02)
            << "channel " << c;
    }
    EXPECT_GE(after.edgeMin, 0.96);
    EXPECT_LE(after.edgeMax, 1.02);

    // ---- save as TIFF and as JPEG/Exif with the default options -----------------
    const QString tiffPath = dir.file("camera_filtered.tif");
    const QString jpegPath = dir.file("camera_filtered.jpg");
    {
        JOutputFormat tiff;  // the default options
        const JSaveInfo info = tiff.request(doc.metadata(), tiffPath);
        EXPECT_EQ(info.path, tiffPath);
        EXPECT_EQ(info.depth, 16);
        EXPECT_TRUE(info.saveGPS && info.saveIPTC && info.saveICC);
        ASSERT_TRUE(JImageSteps::save(doc, tiff, tiffPath, &status));
    }
    {
        JOutputFormat jpeg;  // quality 100, Exif, GPS, IPTC and ICC kept
        jpeg.format = JImageFormat::Jpeg;
        const JSaveInfo info = jpeg.request(doc.metadata(), jpegPath);
        EXPECT_EQ(info.fileType, JImageFileType::JpegExif);
        EXPECT_EQ(info.quality, 100);
        EXPECT_TRUE(info.saveGPS);
        ASSERT_TRUE(JImageSteps::save(doc, jpeg, jpegPath, &status));
    }

    // ---- read both back ---------------------------------------------------------
    {
        JImage back(1, 1);
        readImageFile(tiffPath, back, JLoadMode::Open, &status);
        EXPECT_EQ(differingPixels(*pixelsOf(*back.baseRaster()), *result), 0)
            << "the 16-bit TIFF holds the filtered pixels exactly";
        expectCameraRecord(back.metadata(), icc, "TIFF read back");
    }
    {
        JImage back(1, 1);
        readImageFile(jpegPath, back, JLoadMode::Open, &status);
        const std::unique_ptr<MemImage> pixels = pixelsOf(*back.baseRaster());
        ASSERT_EQ(pixels->width(), kWidth);
        ASSERT_EQ(pixels->height(), kHeight);
        // Quality 100: what is lost is the low byte, the coding error and,
        // with 4:2:0 chroma, the chroma detail of single pixels. That detail
        // is the noise the filter left (Cr and Cb about 0.0033, near one
        // 8-bit level, and 1.4 to 1.8 times that in R and B), so the largest
        // error in the flat cells is several levels (8 measured); the mean
        // stays near one level (1.2 measured).
        const Difference diff = difference8(*pixels, *result);
        EXPECT_LE(diff.mean, 1.5);
        EXPECT_LE(diff.flatMax, 12);
        // In the flat cells the 8-bit steps (sigma 1/255/sqrt(12) = 0.0011)
        // and the coding error add to the filtered noise in quadrature (Y
        // 0.0061 -> 0.0065 measured); the halved chroma resolution lowers Cr
        // and Cb further (0.0033 -> 0.0025). So the noise stays within 0.0015
        // (0.4 of an 8-bit level) above the filtered image's, and well below
        // the source's.
        const Quality jpeg = qualityOf(*pixels);
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_LE(jpeg.noise[c], after.noise[c] + 0.0015) << "channel " << c;
            EXPECT_LT(jpeg.noise[c], 0.6 * before.noise[c]) << "channel " << c;
        }
        expectCameraRecord(back.metadata(), icc, "JPEG read back");
    }

    // ---- what a tool finds in the files ------------------------------------------
    const QJsonArray tags = exiftoolTags({cameraPath, tiffPath, jpegPath});
    ASSERT_EQ(tags.size(), 3);
    expectCameraTags(tags[0].toObject(), "camera file");
    expectCameraTags(tags[1].toObject(), "saved TIFF");
    expectCameraTags(tags[2].toObject(), "saved JPEG");
    EXPECT_EQ(tags[1].toObject()["BitsPerSample"].toString().toStdString(), "16 16 16");
    EXPECT_EQ(tags[2].toObject()["BitsPerSample"].toInt(), 8);
    if (QFile::exists(kTiffinfo)) {
        EXPECT_TRUE(readsCleanly(kTiffinfo, {tiffPath}));
    }
    if (QFile::exists(kDjpeg)) {
        EXPECT_TRUE(readsCleanly(kDjpeg, {"-outfile", "/dev/null", jpegPath}));
    }

    EXPECT_EQ(status.texts.join('|').toStdString(),
              "Loading...|Profiling image...|Removing noise: [New profile: unnamed.nzp]|"
              "Saving as TIFF...|Saving as JPEG...|Loading...|Loading...");
    EXPECT_TRUE(status.balanced());
    EXPECT_EQ(status.badSteps, 0);

    // ---- undo gives the opened pixels back exactly --------------------------------
    doc.undo();
    EXPECT_EQ(doc.undoState(), JUndoState::Undone);
    EXPECT_EQ(differingPixels(*pixelsOf(*doc.baseRaster()), *original), 0);
    doc.redo();
    EXPECT_EQ(differingPixels(*pixelsOf(*doc.baseRaster()), *result), 0);
}
