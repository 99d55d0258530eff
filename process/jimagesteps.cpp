#include "process/jimagesteps.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

#include "core/jex.h"
#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jrasterpyramid.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "noise/jautoprofiler.h"
#include "noise/jdenoiser.h"
#include "noise/jfiltersettings.h"
#include "noise/jmatchcriteria.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"
#include "process/settings/appsettings.h"

namespace {

JStatus* orSilent(JStatus* status) {
    return status ? status : JStatus::silent();
}

// The unsharp-mask amount that means no sharpening.
constexpr float kNoSharpening = 1.0f;

}  // namespace

JSaveInfo JOutputFormat::request(const JImageMetadata& source, const QString& path) const {
    JSaveInfo info;
    if (format == JImageFormat::Jpeg)
        jpeg.resolve(source, info);
    else
        tiff.resolve(source, info);
    info.setDefaults(source);
    info.path = path;
    return info;
}

JOutputFormat JOutputFormat::stored(QSettings& store, const QString& extension) {
    const QString ext = extension.toLower();
    JOutputFormat out;
    if (isTiffExtension(ext)) {
        out.format = JImageFormat::Tiff;
        out.tiff.readSettings(store, QString::fromLatin1(kTiffOptionsPrefix));
    } else if (isJpegExtension(ext)) {
        out.format = JImageFormat::Jpeg;
        out.jpeg.readSettings(store, QString::fromLatin1(kJpegOptionsPrefix));
    } else {
        throw JEx(JTR("Unrecognized file type '%1'").arg(ext));
    }
    return out;
}

void JOutputFormat::store(QSettings& store) const {
    if (format == JImageFormat::Jpeg)
        jpeg.writeSettings(store, QString::fromLatin1(kJpegOptionsPrefix));
    else
        tiff.writeSettings(store, QString::fromLatin1(kTiffOptionsPrefix));
}

namespace JImageSteps {

std::unique_ptr<JImage> open(const QString& path, bool buildLevels, JStatus* status) {
    // Asked, not reported: the reader's own begin is the first report.
    status = orSilent(status);
    if (status->isCancelled())
        return nullptr;
    auto image = std::make_unique<JImage>(1, 1);
    image->pyramid()->setAutoUpdateLevels(buildLevels);
    readImageFile(path, *image, JLoadMode::Open, status);
    image->setWasSaved(false);
    image->setModified(false);
    return image;
}

void reload(JImage& image, const QString& path, JLoadMode mode, JStatus* status) {
    const bool wasModified = image.isModified();
    readImageFile(path, image, mode, status);
    image.setWasSaved(false);
    image.setModified(mode == JLoadMode::UndoBuffer && wasModified);
}

void stampSoftware(JImageMetadata& record) {
    const QByteArray software = (AppSettings::appName() + ' ' + AppSettings::version()).toUtf8();
    record.software.assign(software.constData(), int32_t(software.size()) + 1);
}

std::unique_ptr<JNoiseProfile> loadProfile(const QString& path, JNoiseProfile::HowChosen howChosen,
                                           bool usmDefaultZero) {
    if (path.isEmpty())
        throw JEx(JTR("No profile specified"));
    auto profile = std::make_unique<JNoiseProfile>();
    profile->load(path);
    profile->setHowChosen(howChosen);
    if (usmDefaultZero)
        profile->filterSettings().setUsmAmount(kNoSharpening);
    return profile;
}

std::unique_ptr<JFilterSettings> loadFilterSettings(const QString& path, bool usmDefaultZero) {
    if (path.isEmpty())
        throw JEx(JTR("No filter settings specified"));
    auto settings = std::make_unique<JFilterSettings>();
    settings->load(path);
    if (usmDefaultZero)
        settings->setUsmAmount(kNoSharpening);
    return settings;
}

bool buildProfile(JImage& image, JNoiseProfile& profile, JStatus* status, int32_t threads,
                  JProfileSearch search) {
    JRasterAdapter source(image.baseRaster());
    if (!JAutoProfiler::profileImage(&source, &profile, search == JProfileSearch::Quick,
                                     orSilent(status),
                                     std::clamp(threads, 1, JFilterRun::kMaxWorkers)))
        return false;
    profile.setHowChosen(JNoiseProfile::ByProfiler);
    if (profile.sampleCount() == 0)
        throw JNoFlatRegions(JTR("Auto profile unable to find suitable regions in image"));
    return true;
}

QString matchProfile(const QString& imagePath, const JMatchCriteria& criteria,
                     JProfileLibrary& library) {
    try {
        JImageMetadata record;
        readImageInfo(imagePath, record);
        return library.findProfile(record, criteria, nullptr);
    } catch (const std::exception&) {
        // An unreadable file simply matches nothing; opening it will say why.
        return QString();
    }
}

QString noSamplesText(const QString& imageName) {
    const QString why =
        imageName.isEmpty()
            ? JTR("The noise profile has no samples, so no noise can be removed.")
            : JTR("The noise profile of %1 has no samples, so no noise can be removed from it.")
                  .arg(imageName);
    return why + " " +
           JTR("To get one, press Profile image in the Noise Profiler panel, sample uniform "
               "patches by hand with its manual profiling tool, or load a saved noise profile.");
}

void requireSamples(const JNoiseProfile& profile, const QString& imageName) {
    if (profile.sampleCount() == 0)
        throw JEx(noSamplesText(imageName));
}

bool filterRegion(JRaster& source, const JRect<int32_t>& region, JRasterPyramid& destination,
                  JNoiseProfile& profile, JFilterSettings& settings, const JFilterRun& run,
                  JStatus* status) {
    requireSamples(profile, QString());
    settings.computeTables(&profile);
    destination.setAutoUpdateLevels(run.updateLevels);
    JRasterAdapter in(&source);
    JRasterPyramidAdapter out(&destination);
    out.setUpdateLevels(run.updateLevels);
    JDenoiser engine;
    engine.setProfile(&profile);
    engine.setSettings(&settings);
    // Workers take the priority they are made with.
    engine.setLowPriority(run.lowPriority);
    engine.setWorkerCount(std::clamp(run.workers, 1, JFilterRun::kMaxWorkers));
    engine.setTurbo(run.turbo);
    engine.setProgressInterval(run.progressIntervalMs);
    return engine.filterRegion(&in, region, &out, orSilent(status));
}

bool filter(JImage& image, JNoiseProfile& profile, JFilterSettings& settings, const JFilterRun& run,
            JStatus* status) {
    requireSamples(profile, image.metadata().fileName());
    status = orSilent(status);
    if (!status->update(0))
        return false;
    // A spare, so that a cancel or a failure leaves the previous step
    // undoable with its before image.
    std::unique_ptr<JRasterPyramid> output = image.makeSpare();
    g_tileCache.sortForStrips();
    const JRect<int32_t> whole(0, 0, image.width(), image.height());
    if (!filterRegion(*image.baseRaster(), whole, *output, profile, settings, run, status))
        return false;
    image.adoptSpare(std::move(output), JTR("remove noise"));
    return true;
}

std::optional<JSaveReport> save(JImage& image, const JOutputFormat& format, const QString& path,
                                JStatus* status, JSaveRules rules) {
    status = orSilent(status);
    if (!status->update(0))
        return std::nullopt;
    JSaveInfo info = format.request(image.metadata(), path);
    info.rules = rules;
    return writeImageFile(image, info, status);
}

QStringList leftOutLines(const JSaveReport& report, const QString& outputPath) {
    // A photographer knows a packet by what it held, not by its markup: the
    // main packet by its title and the like, an Extended XMP part as what did
    // not fit into the main one. Either may go while the other stays, so each
    // line says which went, and then why in the same words for both. The
    // name, the packet and why go in by one arg() call, so that a name
    // holding "%2" stays as it is.
    const QString name = QFileInfo(outputPath).fileName();
    QStringList lines;
    for (const JXmpLeftOutNote& note : report.xmpLeftOut) {
        const QString packet =
            note.part == JXmpPart::Main
                ? JTR("XMP data (title, keywords, rating and the like)")
                : JTR("extended XMP data (what did not fit into the main XMP data)");
        QString why;
        switch (note.why) {
            case JXmpLeftOut::NotWellFormed:
                why = JTR("left out: it is not well-formed XML");
                break;
            case JXmpLeftOut::TooManyAttributes:
                why = JTR("left out: an element in it has more than %1 attributes")
                          .arg(kXmpMostAttributes);
                break;
            case JXmpLeftOut::NestedTooDeep:
                why = JTR("left out: it is nested deeper than %1 levels").arg(kXmpDeepestElement);
                break;
            case JXmpLeftOut::DocumentType:
                why = JTR("left out: it declares a document type");
                break;
            // The cleaner could not take the location out alone: the packet
            // went because the location had to.
            case JXmpLeftOut::PositionNamespace:
            case JXmpLeftOut::CutMakesPosition:
                why =
                    JTR("left out because the location is left out, and it could not be "
                        "removed without changing the rest");
                break;
            case JXmpLeftOut::ExtendedPartsDoNotMeet:
                why = JTR("left out: its pieces do not fit together");
                break;
        }
        lines << JTR("%1: %2 %3").arg(name, packet, why);
    }
    return lines;
}

QString outputFileName(const QString& inputFileName, const QString& suffix,
                       const QString& extension) {
    const qsizetype dot = inputFileName.lastIndexOf('.');
    const QString base = dot < 0 ? inputFileName : inputFileName.left(dot);
    return base + suffix + "." + extension;
}

QString fileIdentity(const QString& path) {
    struct stat st {};
    if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0)
        return QStringLiteral("#%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    // Nothing there yet: the folder may still be reached by several spellings.
    const QFileInfo info(path);
    const QString folder = info.absoluteDir().canonicalPath();
    if (folder.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath());
    return folder + QLatin1Char('/') + info.fileName();
}

}  // namespace JImageSteps
