#include "process/jimagesteps.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

#include "core/jex.h"
#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "core/metadata/jiptcrecord.h"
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

QString translated(const char* text) {
    return QCoreApplication::translate("Calvora", text);
}

// What the metadata viewers call the record's text and byte fields that a
// save judges, in lower case, so that a line names what the user sees.
struct FieldWords {
    const char* field;  // as JIMAGEMETADATA_FIELDS names it
    const char* words;
};
constexpr FieldWords kTiffFieldWords[] = {
    {"imageDescription", QT_TRANSLATE_NOOP("Calvora", "description")},
    {"make", QT_TRANSLATE_NOOP("Calvora", "camera maker")},
    {"model", QT_TRANSLATE_NOOP("Calvora", "camera model")},
    {"software", QT_TRANSLATE_NOOP("Calvora", "software")},
    {"artist", QT_TRANSLATE_NOOP("Calvora", "artist")},
    {"copyright", QT_TRANSLATE_NOOP("Calvora", "copyright")},
    {"userComment", QT_TRANSLATE_NOOP("Calvora", "user comment")},
    {"relatedSoundFile", QT_TRANSLATE_NOOP("Calvora", "related sound file")},
    {"dateTimeOriginal", QT_TRANSLATE_NOOP("Calvora", "date-time created")},
    {"dateTimeDigitized", QT_TRANSLATE_NOOP("Calvora", "date-time digitized")},
    {"subSecTimeOriginal", QT_TRANSLATE_NOOP("Calvora", "subseconds original time")},
    {"subSecTimeDigitized", QT_TRANSLATE_NOOP("Calvora", "subseconds digitized time")},
    {"imageUniqueId", QT_TRANSLATE_NOOP("Calvora", "image unique ID")},
    {"spectralSensitivity", QT_TRANSLATE_NOOP("Calvora", "spectral sensitivity")},
    {"oecf", QT_TRANSLATE_NOOP("Calvora", "optoelectric conversion")},
    {"spatialFrequencyResponse", QT_TRANSLATE_NOOP("Calvora", "spatial frequency response")},
    {"fileSource", QT_TRANSLATE_NOOP("Calvora", "file source")},
    {"cfaPattern", QT_TRANSLATE_NOOP("Calvora", "CFA pattern")},
    {"deviceSettingDescription", QT_TRANSLATE_NOOP("Calvora", "device settings description")},
    {"batteryLevelText", QT_TRANSLATE_NOOP("Calvora", "battery level")},
    {"securityClassification", QT_TRANSLATE_NOOP("Calvora", "security classification")},
    {"imageHistory", QT_TRANSLATE_NOOP("Calvora", "image history")},
    {"noise", QT_TRANSLATE_NOOP("Calvora", "noise data")},
    {"componentsConfiguration", QT_TRANSLATE_NOOP("Calvora", "components configuration")},
};

QString tiffFieldWords(const JTiffFieldLeftOut& f) {
    for (const FieldWords& w : kTiffFieldWords)
        if (f.field == QLatin1String(w.field))
            return translated(w.words);
    return JTR("Exif field %1").arg(f.tag);
}

// What the IPTC viewer calls the datasets of record 2, with "IPTC" before
// it, so that a caption is not taken for the description; a dataset that
// may repeat is counted ("2 IPTC keywords").
struct DatasetWords {
    uint8_t number;
    const char* one;   // a dataset that does not repeat, or one of those that do
    const char* many;  // "%1 ..." of those that repeat; null for one that does not
};
constexpr DatasetWords kIptcWords[] = {
    {kIptcDataset.recordVersion, QT_TRANSLATE_NOOP("Calvora", "IPTC record version"), nullptr},
    {kIptcDataset.objectName, QT_TRANSLATE_NOOP("Calvora", "IPTC object name"), nullptr},
    {kIptcDataset.editStatus, QT_TRANSLATE_NOOP("Calvora", "IPTC edit status"), nullptr},
    {kIptcDataset.urgency, QT_TRANSLATE_NOOP("Calvora", "IPTC urgency"), nullptr},
    {kIptcDataset.category, QT_TRANSLATE_NOOP("Calvora", "IPTC category"), nullptr},
    {kIptcDataset.supplementalCategories,
     QT_TRANSLATE_NOOP("Calvora", "1 IPTC supplemental category"),
     QT_TRANSLATE_NOOP("Calvora", "%1 IPTC supplemental categories")},
    {kIptcDataset.fixtureId, QT_TRANSLATE_NOOP("Calvora", "IPTC fixture ID"), nullptr},
    {kIptcDataset.keywords, QT_TRANSLATE_NOOP("Calvora", "1 IPTC keyword"),
     QT_TRANSLATE_NOOP("Calvora", "%1 IPTC keywords")},
    {kIptcDataset.releaseDate, QT_TRANSLATE_NOOP("Calvora", "IPTC release date"), nullptr},
    {kIptcDataset.releaseTime, QT_TRANSLATE_NOOP("Calvora", "IPTC release time"), nullptr},
    {kIptcDataset.specialInstructions, QT_TRANSLATE_NOOP("Calvora", "IPTC special instructions"),
     nullptr},
    {kIptcDataset.dateCreated, QT_TRANSLATE_NOOP("Calvora", "IPTC date created"), nullptr},
    {kIptcDataset.timeCreated, QT_TRANSLATE_NOOP("Calvora", "IPTC time created"), nullptr},
    {kIptcDataset.originatingProgram, QT_TRANSLATE_NOOP("Calvora", "IPTC originating program"),
     nullptr},
    {kIptcDataset.programVersion, QT_TRANSLATE_NOOP("Calvora", "IPTC program version"), nullptr},
    {kIptcDataset.byline, QT_TRANSLATE_NOOP("Calvora", "1 IPTC byline"),
     QT_TRANSLATE_NOOP("Calvora", "%1 IPTC bylines")},
    {kIptcDataset.bylineTitle, QT_TRANSLATE_NOOP("Calvora", "1 IPTC byline title"),
     QT_TRANSLATE_NOOP("Calvora", "%1 IPTC byline titles")},
    {kIptcDataset.city, QT_TRANSLATE_NOOP("Calvora", "IPTC city"), nullptr},
    {kIptcDataset.provinceState, QT_TRANSLATE_NOOP("Calvora", "IPTC province/state"), nullptr},
    {kIptcDataset.countryCode, QT_TRANSLATE_NOOP("Calvora", "IPTC country code"), nullptr},
    {kIptcDataset.countryName, QT_TRANSLATE_NOOP("Calvora", "IPTC country name"), nullptr},
    {kIptcDataset.transmissionReference,
     QT_TRANSLATE_NOOP("Calvora", "IPTC transmission reference"), nullptr},
    {kIptcDataset.headline, QT_TRANSLATE_NOOP("Calvora", "IPTC headline"), nullptr},
    {kIptcDataset.credit, QT_TRANSLATE_NOOP("Calvora", "IPTC credit"), nullptr},
    {kIptcDataset.source, QT_TRANSLATE_NOOP("Calvora", "IPTC source"), nullptr},
    {kIptcDataset.copyrightNotice, QT_TRANSLATE_NOOP("Calvora", "IPTC copyright notice"), nullptr},
    {kIptcDataset.contact, QT_TRANSLATE_NOOP("Calvora", "1 IPTC contact"),
     QT_TRANSLATE_NOOP("Calvora", "%1 IPTC contacts")},
    {kIptcDataset.caption, QT_TRANSLATE_NOOP("Calvora", "IPTC caption"), nullptr},
    {kIptcDataset.writerEditor, QT_TRANSLATE_NOOP("Calvora", "1 IPTC writer/editor"),
     QT_TRANSLATE_NOOP("Calvora", "%1 IPTC writers/editors")},
};

// "1 JPEG comment", "%1 JPEG comments" and the like: the one or the many.
QString counted(int64_t n, const char* one, const char* many) {
    return n == 1 ? translated(one) : translated(many).arg(n);
}

// What a photographer calls an XMP property, with "XMP" before it, so that
// XMP's description is not taken for the Exif one; a property that lists
// items is counted ("2 XMP keywords"), one in several languages named once.
// Other properties are counted as entries.
struct XmpWords {
    const char* one;   // a property named once, or one item of one that lists them
    const char* many;  // "%1 ..." of one that lists items; null for one named once
};
XmpWords xmpWords(JXmpProperty property) {
    switch (property) {
        case JXmpProperty::Title:
            return {QT_TRANSLATE_NOOP("Calvora", "XMP title"), nullptr};
        case JXmpProperty::Description:
            return {QT_TRANSLATE_NOOP("Calvora", "XMP description"), nullptr};
        case JXmpProperty::Keyword:
            return {QT_TRANSLATE_NOOP("Calvora", "1 XMP keyword"),
                    QT_TRANSLATE_NOOP("Calvora", "%1 XMP keywords")};
        case JXmpProperty::Creator:
            return {QT_TRANSLATE_NOOP("Calvora", "1 XMP creator"),
                    QT_TRANSLATE_NOOP("Calvora", "%1 XMP creators")};
        case JXmpProperty::Rights:
            return {QT_TRANSLATE_NOOP("Calvora", "XMP copyright notice"), nullptr};
        case JXmpProperty::Headline:
            return {QT_TRANSLATE_NOOP("Calvora", "XMP headline"), nullptr};
        case JXmpProperty::Instructions:
            return {QT_TRANSLATE_NOOP("Calvora", "XMP instructions"), nullptr};
        case JXmpProperty::UserComment:
            return {QT_TRANSLATE_NOOP("Calvora", "XMP user comment"), nullptr};
        case JXmpProperty::Other:
            break;
    }
    return {QT_TRANSLATE_NOOP("Calvora", "1 XMP entry"),
            QT_TRANSLATE_NOOP("Calvora", "%1 XMP entries")};
}

// The fields a save left out, each as the user knows it, and how many there
// were, which decides between "it" and "each".
struct FieldNames {
    QStringList names;
    int64_t count = 0;
};

FieldNames fieldNames(const JFieldsLeftOut& fields) {
    FieldNames out;
    for (const JTiffFieldLeftOut& f : fields.tiff)
        out.names << tiffFieldWords(f);
    out.count += int64_t(fields.tiff.size());
    // Datasets of one number are named once, in the order first met; those
    // of other records or numbers the IPTC viewer does not show are counted
    // together.
    std::vector<std::pair<const DatasetWords*, int64_t>> known;
    int64_t others = 0;
    for (const JIptcLeftOut& d : fields.iptc) {
        const auto words =
            std::find_if(std::begin(kIptcWords), std::end(kIptcWords),
                         [&](const DatasetWords& w) { return w.number == d.number; });
        if (d.record != 2 || words == std::end(kIptcWords)) {
            ++others;
            continue;
        }
        const auto seen = std::find_if(known.begin(), known.end(),
                                       [&](const auto& k) { return k.first == &*words; });
        if (seen == known.end())
            known.emplace_back(&*words, 1);
        else
            ++seen->second;
    }
    for (const auto& [words, n] : known)
        out.names << (words->many ? counted(n, words->one, words->many) : translated(words->one));
    if (others > 0)
        out.names << counted(others, QT_TRANSLATE_NOOP("Calvora", "1 other IPTC entry"),
                             QT_TRANSLATE_NOOP("Calvora", "%1 other IPTC entries"));
    out.count += int64_t(fields.iptc.size());
    if (fields.jpegComments > 0)
        out.names << counted(fields.jpegComments, QT_TRANSLATE_NOOP("Calvora", "1 JPEG comment"),
                             QT_TRANSLATE_NOOP("Calvora", "%1 JPEG comments"));
    // The properties known by name in the order first met, then the others
    // together, as "other" beside a named one.
    int64_t otherXmp = 0;
    for (const JXmpEntriesLeftOut& e : fields.xmp) {
        if (e.property == JXmpProperty::Other) {
            otherXmp += e.count;
            continue;
        }
        const XmpWords words = xmpWords(e.property);
        out.names << (words.many ? counted(e.count, words.one, words.many) : translated(words.one));
    }
    if (otherXmp > 0) {
        const bool named = std::any_of(
            fields.xmp.begin(), fields.xmp.end(),
            [](const JXmpEntriesLeftOut& e) { return e.property != JXmpProperty::Other; });
        out.names << (named ? counted(otherXmp, QT_TRANSLATE_NOOP("Calvora", "1 other XMP entry"),
                                      QT_TRANSLATE_NOOP("Calvora", "%1 other XMP entries"))
                            : counted(otherXmp, xmpWords(JXmpProperty::Other).one,
                                      xmpWords(JXmpProperty::Other).many));
    }
    out.count += fields.jpegComments + fields.xmpEntryCount();
    return out;
}

// "a", "a and b", "a, b and c".
QString listText(const QStringList& names) {
    if (names.size() < 2)
        return names.join(QString());
    return JTR("%1 and %2").arg(names.mid(0, names.size() - 1).join(JTR(", ")), names.last());
}

// The sentence that ends a line: what still holds what went, one thing or
// several.
QString stillHeldText(JStillHeld stillHeld, int64_t count) {
    const bool one = count == 1;
    switch (stillHeld) {
        case JStillHeld::Original:
            return one ? JTR("The original still has it.") : JTR("The original still has them.");
        case JStillHeld::OpenImage:
            return one ? JTR("The image open in Calvora still has it.")
                       : JTR("The image open in Calvora still has them.");
        case JStillHeld::Nothing:
            break;
    }
    return one ? JTR("It is gone: the result replaced the original.")
               : JTR("They are gone: the result replaced the original.");
}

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

QStringList leftOutLines(const JSaveReport& report, const QString& outputPath,
                         JStillHeld stillHeld) {
    // A photographer knows a packet by what it held, not by its markup: the
    // main packet by its title and the like, which are XMP's own (IPTC
    // keywords stay), an Extended XMP part as what did not fit into the main
    // one. Either may go while the other stays, so each line says which
    // went, then why in the same words for both, with the technical reason
    // in parentheses for whoever looks into the file. The name, the packet,
    // why and what still has it go in by one arg() call, so that a name
    // holding "%2" stays as it is.
    const QString name = QFileInfo(outputPath).fileName();
    QStringList lines;
    // The fields first: they are the photographer's own words (a caption, a
    // description, keywords), and a notice too short for every line shows
    // its first ones.
    if (!report.fields.empty()) {
        const FieldNames fields = fieldNames(report.fields);
        const QString why =
            fields.count == 1 ? JTR("it reads as a location") : JTR("each reads as a location");
        lines << JTR("%1: %2 left out: %3. %4")
                     .arg(name, listText(fields.names), why,
                          stillHeldText(stillHeld, fields.count));
    }
    for (const JXmpLeftOutNote& note : report.xmpLeftOut) {
        const QString packet =
            note.part == JXmpPart::Main
                ? JTR("XMP data (XMP's own title, keywords, rating and the like)")
                : JTR("extended XMP data (what did not fit into the main XMP data)");
        QString why;
        switch (note.why) {
            case JXmpLeftOut::NotWellFormed:
                why =
                    JTR("it is damaged, so it could not be checked for a location (not "
                        "well-formed XML)");
                break;
            case JXmpLeftOut::TooManyAttributes:
                why = JTR("it is too complex to be checked for a location (more than %1 "
                          "attributes on one element)")
                          .arg(kXmpMostAttributes);
                break;
            case JXmpLeftOut::NestedTooDeep:
                why = JTR("it is too complex to be checked for a location (nested deeper than "
                          "%1 levels)")
                          .arg(kXmpDeepestElement);
                break;
            case JXmpLeftOut::DocumentType:
                why =
                    JTR("it holds definitions that could hide a location, so it could not be "
                        "checked (a document type declaration)");
                break;
            // The cleaner could not take the location out alone: the packet
            // went because the location had to.
            case JXmpLeftOut::PositionNamespace:
            case JXmpLeftOut::CutMakesPosition:
                why =
                    JTR("the location could not be cut out of it without changing other data "
                        "in it");
                break;
            case JXmpLeftOut::ExtendedPartsDoNotMeet:
                why =
                    JTR("its pieces do not fit together, so it could not be checked for a "
                        "location");
                break;
        }
        lines << JTR("%1: %2 left out: %3. %4").arg(name, packet, why, stillHeldText(stillHeld, 1));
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
