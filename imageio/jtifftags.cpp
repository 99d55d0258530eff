/*
 * Sorts the entries of one TIFF directory into its fields and record. A directory is begun once,
 * then its entries go one by one through dispatch, which keeps their fractions as stored and hands
 * them to the tag table for the directory's kind. Entries that point at other directories only
 * append links; the tree follows those later, so nothing here recurses. Maker-note tables also
 * translate the makers' own codes into the common ISO speed and sharpness, where the directory's
 * record still lacks them.
 */
#include "imageio/jtifftags.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

// Maker notes give the ISO speed only where the record has none of its own.
bool hasPositiveIso(const JImageMetadata& m) {
    // The count is tested first, so the first value is read only when there is one. Later values
    // do not matter: {0, 400} is not positive.
    return m.isoSpeedRatings.count() > 0 && *m.isoSpeedRatings.at(0) > 0;
}
// Differs from hasPositiveIso for negative values: a first value of -1 counts as a speed here, but
// not there.
bool hasNonZeroIso(const JImageMetadata& m) {
    return m.isoSpeedRatings.count() > 0 && *m.isoSpeedRatings.at(0) != 0;
}
// Replaces the whole list by a single value, so callers test the present speed first.
void setIso(JImageMetadata& m, int32_t iso) {
    m.isoSpeedRatings.assign(&iso, 1);
}

// Canon camera-settings code (element 16) to ISO speed; 0 for a code that
// names none (auto ISO and the like).
int32_t canonIso(uint16_t code) {
    // clang-format off
    switch (code) {
        // The large codes listed are 16384 plus the speed they return: 16584 - 16384 = 200. Only
        // listed codes match, so 16384 + 250 = 16634 still gives 0.
        case 16: return 50;
        case 17: case 16484: return 100;
        case 18: case 16584: return 200;
        case 19: case 16784: return 400;
        case 20: case 17184: return 800;
        case 16464: return 80;
        default: return 0;
    }
    // clang-format on
}

// Canon sharpness code (element 15) to the EXIF scale (0 normal, 1 soft,
// 2 hard); -1 for other codes.
int32_t canonSharpness(uint16_t code) {
    // clang-format off
    switch (code) {
        case 0: return 0;
        case 1: return 2;
        // 65535 is the 16-bit pattern of -1, read as unsigned. The function's own -1 means "no
        // answer" and has to differ from 0, which is a real result (normal).
        case 65535: return 1;
        default: return -1;
    }
    // clang-format on
}

// Makes the sub-record on first use and returns the same one afterwards, so calling it for every
// entry loses nothing that earlier entries stored.
template <typename T>
T& subRecord(std::unique_ptr<T>& p) {
    if (!p)
        p = std::make_unique<T>();
    return *p;
}

}  // namespace

// The code is the index into the table: 0 gives 25, 6 gives 100, 21 gives 3200. A code of 22 or
// more gives 0 instead of reading past the end.
int32_t JTiffTagReader::pentaxIso(uint32_t code) {
    static constexpr std::array<int32_t, 22> kIso = {25,   32,   40,   50,   64,   80,  100, 130,
                                                     160,  200,  250,  320,  400,  500, 640, 800,
                                                     1000, 1250, 1600, 2000, 2400, 3200};
    return code < kIso.size() ? kIso[code] : 0;
}

// First, Image and Exif directories get nothing here, because their values go straight into the
// record. An empty GPS sub-record made here holds no values, which is why the writer tests
// hasGpsData and not just the pointer.
void JTiffTagReader::beginDirectory(JTiffIfdFields& d) {
    JImageMetadata& m = d.ifdMetadata;
    switch (d.ifdKind) {
        case JTiffIfdKind::Canon:
            subRecord(m.canon);
            break;
        case JTiffIfdKind::Nikon:
            subRecord(m.nikon2);
            break;
        case JTiffIfdKind::Pentax:
            subRecord(m.pentax);
            break;
        case JTiffIfdKind::Casio:
            subRecord(m.casio);
            break;
        case JTiffIfdKind::Gps:
            subRecord(m.gps);
            break;
        default:
            break;
    }
}

// Fractions beyond this many values are not kept as stored: the tags a save
// writes as fractions hold a handful.
constexpr uint32_t kMaxStoredFractions = 64;

// Keeps numerator and denominator beside the rounded float of the record, so that a save can write
// 1/3 back as 1/3. The writer finds them under the same tiffFractionKey. That key tells GPS tags
// from the others and nothing more, so maker-note directories are skipped: their tag numbers would
// fall on the keys of image tags.
void JTiffTagReader::keepFractions(JTiffIfdFields& d, const JTiffEntry& e) {
    if (e.type != JTiffType::Rational && e.type != JTiffType::SRational)
        return;
    if (e.count > kMaxStoredFractions)
        return;
    const bool gps = d.ifdKind == JTiffIfdKind::Gps;
    if (!gps && d.ifdKind != JTiffIfdKind::First && d.ifdKind != JTiffIfdKind::Image &&
        d.ifdKind != JTiffIfdKind::Exif)
        return;
    std::vector<std::pair<int64_t, int64_t>> fractions;
    e.readFractions(fractions);
    for (size_t i = 0; i < fractions.size(); ++i) {
        const auto [n, den] = fractions[i];
        JStoredFraction f;
        f.numerator = n;
        f.denominator = den;
        // A zero denominator gives the value 0 and no division. The value is held as a float
        // because the writer compares it with the record's float to see whether the field has
        // changed since.
        f.value = tiffConvert<float>(den == 0 ? 0.0 : double(n) / double(den));
        // emplace leaves a pair that is already there, so when a tag occurs twice in a directory
        // the first pair stays.
        d.ifdMetadata.storedFractions.emplace(tiffFractionKey(gps, e.tag, int32_t(i)), f);
    }
}

void JTiffTagReader::dispatch(JTiffIfdFields& d, const JTiffEntry& e,
                              std::vector<JTiffLink>& links) {
    // Comes before the switch, so the fractions of tags that the table below has no case for are
    // kept as well.
    keepFractions(d, e);
    switch (d.ifdKind) {
        case JTiffIfdKind::First:
        case JTiffIfdKind::Image:
        case JTiffIfdKind::Exif:
            imageTag(d, e, links);
            break;
        case JTiffIfdKind::Canon:
            canonTag(d, e);
            break;
        case JTiffIfdKind::Nikon:
            nikonTag(d, e);
            break;
        case JTiffIfdKind::Pentax:
            pentaxTag(d, e);
            break;
        case JTiffIfdKind::Casio:
            casioTag(d, e);
            break;
        case JTiffIfdKind::Gps:
            gpsTag(d, e);
            break;
        default:
            break;
    }
}

// Appends one link for each offset taken, in stored order. An entry without readable offsets gives
// an empty array and so no link, with either setting of `all`.
void JTiffTagReader::linkChildren(const JTiffIfdFields& d, const JTiffEntry& e, int32_t kind,
                                  bool all, std::vector<JTiffLink>& links) {
    JArray<uint32_t> offsets;
    e.read(offsets);
    const int32_t n = all ? offsets.count() : std::min<int32_t>(offsets.count(), 1);
    // The offset is widened to 64 bits before the base is added, so an offset near 4294967295
    // inside a maker note with its own header does not wrap round to a small one.
    for (int32_t i = 0; i < n; ++i)
        links.push_back(JTiffLink{kind, int64_t(*offsets.at(i)) + d.baseOffset, false});
}

// First, Image and Exif directories share this table, so an EXIF tag placed in the first directory
// is stored just as one in the EXIF directory is. A directory at depth 5 still links its
// sub-directories, one at depth 6 does not; maker notes are linked without that test.
void JTiffTagReader::imageTag(JTiffIfdFields& d, const JTiffEntry& e,
                              std::vector<JTiffLink>& links) {
    JImageMetadata& m = d.ifdMetadata;
    // Pointers to further directories are not followed this deep.
    const bool mayNest = d.nestingDepth <= 5;
    // One line per tag: the table reads as the tag list it is.
    // clang-format off
    switch (e.tag) {
        case 254: e.read(d.newSubfileType); break;
        // The older SubfileType, translated into the values of tag 254: 1 (full image) becomes 0
        // and 2 (reduced image) becomes 1. Other values, such as 3 for a page, leave
        // newSubfileType as it was.
        case 255: {
            JOptional<int32_t> v;
            e.read(v);
            if (v.isSet() && v.value() == 1) d.newSubfileType.set(0);
            if (v.isSet() && v.value() == 2) d.newSubfileType.set(1);
            break;
        }
        case 256: e.read(m.width); break;
        case 257: e.read(m.height); break;
        case 258:
            e.read(d.bitsPerSample);
            // The record's depth follows the first sample alone and knows two values: {16, 16, 16}
            // gives 16, while 8, 12 or 1 gives 8. The full list stays in bitsPerSample for
            // checking the image.
            if (d.bitsPerSample.count() > 0) m.depth.set(*d.bitsPerSample.at(0) == 16 ? 16 : 8);
            break;
        case 259: e.read(d.compression); break;
        case 262:
            e.read(d.photometric);
            // Only 0 and 1, the two grey forms, count as greyscale; all other values, palette
            // colour (3) included, are recorded as Rgb. The number itself stays in d.photometric.
            if (d.photometric.isSet())
                m.pixelType.set(d.photometric.value() == 0 || d.photometric.value() == 1
                                    ? JPixelType::Grayscale
                                    : JPixelType::Rgb);
            break;
        case 270: e.read(m.imageDescription); break;
        case 271: e.read(m.make); break;
        case 272: e.read(m.model); break;
        case 273: e.read(d.stripOffsets); break;
        case 274: e.read(m.orientation); break;
        case 277: e.read(d.samplesPerPixel); break;
        case 278: e.read(d.rowsPerStrip); break;
        case 279: e.read(d.stripByteCounts); break;
        case 282: e.read(m.xResolution); break;
        case 283: e.read(m.yResolution); break;
        case 284: e.read(d.planarConfiguration); break;
        case 296: {
            JOptional<int32_t> unit;
            e.read(unit);
            // Everything but 3 is taken as inches, also 1, which in TIFF means that there is no
            // absolute unit.
            if (unit.isSet())
                m.resolutionUnit.set(unit.value() == 3 ? JResolutionUnit::Centimeter
                                                       : JResolutionUnit::Inch);
            break;
        }
        case 305: e.read(m.software); break;
        case 306: e.read(m.dateTime); break;
        case 315: e.read(m.artist); break;
        // The presence of a tile tag is all that is noted; its values are not read.
        case 322:
        case 323:
        case 324:
        case 325: d.hasTiles = true; break;
        case 330:
            if (mayNest) linkChildren(d, e, JTiffIfdKind::Image, true, links);
            break;
        case 338: e.read(d.extraSamples); break;
        case 339: e.read(d.sampleFormat); break;
        case 529: e.read(m.yCbCrCoefficients); break;
        case 530: e.read(m.yCbCrSubSampling); break;
        case 531: e.read(m.yCbCrPositioning); break;
        case 532: e.read(m.referenceBlackWhite); break;
        case 700: e.readRaw(m.xmp); break;
        case 33421: e.read(m.cfaRepeatPatternDim); break;
        // The bytes are kept as they come, so a pattern from tag 41730 may still carry its repeat
        // size in front. addExifCfaPattern in the writer tells the two forms apart by their
        // length.
        case 33422: case 41730: e.read(m.cfaPattern); break;
        case 33423:
            // The field type decides between two record fields: text goes to batteryLevelText,
            // numbers to batteryLevel.
            if (e.type == JTiffType::Ascii)
                e.read(m.batteryLevelText);
            else
                e.read(m.batteryLevel);
            break;
        case 33432: e.read(m.copyright); break;
        case 33434: e.read(m.exposureTime); break;
        case 33437: e.read(m.fNumber); break;
        case 33723:
            // Writers store the IPTC block as bytes or as 32-bit words; either
            // way the record wants the bytes in file order.
            if (e.type == JTiffType::Byte || e.type == JTiffType::Ascii ||
                e.type == JTiffType::Undefined || e.type == JTiffType::Long)
                e.readRaw(m.iptc);
            break;
        case 34665:
            // Set by the mere presence of the tag, even when the directory is not followed. Tag
            // 37398 sets the same field, so in a directory with both the entry handled last
            // decides.
            m.fileType.set(JImageFileType::TiffExif);
            if (mayNest) linkChildren(d, e, JTiffIfdKind::Exif, false, links);
            break;
        case 34675: e.readRaw(m.iccProfile); break;
        case 34850: e.read(m.exposureProgram); break;
        case 34852: e.read(m.spectralSensitivity); break;
        case 34853:
            if (mayNest) linkChildren(d, e, JTiffIfdKind::Gps, false, links);
            break;
        case 34855: e.read(m.isoSpeedRatings); break;
        case 34856: e.read(m.oecf); break;
        case 34857: e.read(m.interlace); break;
        case 34858: e.read(m.timeZoneOffset); break;
        case 34859: e.read(m.selfTimerMode); break;
        case 36867: e.read(m.dateTimeOriginal); break;
        case 36868: e.read(m.dateTimeDigitized); break;
        case 37121: e.read(m.componentsConfiguration); break;
        case 37122: e.read(m.compressedBitsPerPixel); break;
        case 37377: e.read(m.shutterSpeedValue); break;
        case 37378: e.read(m.apertureValue); break;
        case 37379: e.read(m.brightnessValue); break;
        case 37380: e.read(m.exposureBiasValue); break;
        case 37381: e.read(m.maxApertureValue); break;
        case 37382: e.read(m.subjectDistance); break;
        case 37383: e.read(m.meteringMode); break;
        case 37384: e.read(m.lightSource); break;
        case 37385: e.read(m.flash); break;
        case 37386: e.read(m.focalLength); break;
        // TIFF/EP and EXIF number several fields differently; both numbers
        // fill the one field, so a file saved with either reads back whole.
        case 37387: case 41483: e.read(m.flashEnergy); break;
        case 37388: case 41484: e.read(m.spatialFrequencyResponse); break;
        case 37389: e.read(m.noise); break;
        case 37390: case 41486: e.read(m.focalPlaneXResolution); break;
        case 37391: case 41487: e.read(m.focalPlaneYResolution); break;
        case 37392: case 41488: e.read(m.focalPlaneResolutionUnit); break;
        case 37393: e.read(m.imageNumber); break;
        case 37394: e.read(m.securityClassification); break;
        case 37395: e.read(m.imageHistory); break;
        case 37396: case 41492: e.read(m.subjectLocation); break;
        case 37397: case 41493: e.read(m.exposureIndex); break;
        case 37398: m.fileType.set(JImageFileType::TiffEp); break;
        case 37399: case 41495: e.read(m.sensingMethod); break;
        case 37500:
            // The kind 0 is a filler, since the make decides. The link points at the value itself,
            // so valueOffset is passed on as it is, whereas linkChildren adds the base to offsets
            // read out of a value. An absent value has no place to point at.
            if (e.isPresent()) links.push_back(JTiffLink{0, e.valueOffset, true});
            break;
        case 37510: e.read(m.userComment); break;
        case 37520: e.read(m.subSecTime); break;
        case 37521: e.read(m.subSecTimeOriginal); break;
        case 37522: e.read(m.subSecTimeDigitized); break;
        case 40961: e.read(m.colorSpace); break;
        case 40962: e.read(m.pixelXDimension); break;
        case 40963: e.read(m.pixelYDimension); break;
        case 40964: e.read(m.relatedSoundFile); break;
        case 41728: e.read(m.fileSource); break;
        case 41729: e.read(m.sceneType); break;
        case 41985: e.read(m.customRendered); break;
        case 41986: e.read(m.exposureMode); break;
        case 41987: e.read(m.whiteBalance); break;
        case 41988: e.read(m.digitalZoomRatio); break;
        case 41989: e.read(m.focalLengthIn35mmFilm); break;
        case 41990: e.read(m.sceneCaptureType); break;
        case 41991: e.read(m.gainControl); break;
        case 41992: e.read(m.contrast); break;
        case 41993: e.read(m.saturation); break;
        case 41994: e.read(m.sharpness); break;
        case 41995: e.read(m.deviceSettingDescription); break;
        case 41996: e.read(m.subjectDistanceRange); break;
        case 42016: e.read(m.imageUniqueId); break;
        default: break;
    }
    // clang-format on
}

// Turns each line of a field list into one case that reads the entry into the field of the same
// name. It relies on the names around it: the entry must be called e and the sub-record r.
#define JTIFF_FIELD_CASE(T, name, tag) \
    case tag:                          \
        e.read(r.name);                \
        break;

void JTiffTagReader::gpsTag(JTiffIfdFields& d, const JTiffEntry& e) {
    JGpsInfo& r = subRecord(d.ifdMetadata.gps);
    switch (e.tag) {
        JGPSINFO_FIELDS(JTIFF_FIELD_CASE)
        default:
            break;
    }
}

void JTiffTagReader::canonTag(JTiffIfdFields& d, const JTiffEntry& e) {
    JImageMetadata& m = d.ifdMetadata;
    JCanonInfo& r = subRecord(m.canon);
    switch (e.tag) {
        JCANONINFO_FIELDS(JTIFF_FIELD_CASE)
        default:
            break;
    }
    // m is the record of the maker-note directory itself, so these tests see what this note has
    // given so far. Which directory's speed wins in the end is settled when the tree is merged.
    if (e.tag != 1 || hasPositiveIso(m))
        return;
    const JArray<uint16_t>& cs = r.cameraSettings;
    if (cs.count() > 16) {
        const int32_t iso = canonIso(*cs.at(16));
        if (iso > 0)
            setIso(m, iso);
    }
    // Needs one element less than the speed does: an array of 16 values has an element 15 for the
    // sharpness but no element 16.
    if (!m.sharpness.isSet() && cs.count() > 15) {
        const int32_t sharpness = canonSharpness(*cs.at(15));
        if (sharpness >= 0)
            m.sharpness.set(sharpness);
    }
}

// An isoSetting of {0, 200} sets the speed 200; a list with one value sets none, because its
// second value is missing.
void JTiffTagReader::nikonTag(JTiffIfdFields& d, const JTiffEntry& e) {
    JImageMetadata& m = d.ifdMetadata;
    JNikon2Info& r = subRecord(m.nikon2);
    switch (e.tag) {
        JNIKON2INFO_FIELDS(JTIFF_FIELD_CASE)
        default:
            break;
    }
    // The second value is the ISO speed the camera used.
    if (e.tag == 2 && r.isoSetting.count() >= 2 && !hasNonZeroIso(m))
        setIso(m, *r.isoSetting.at(1));
}

#undef JTIFF_FIELD_CASE

// Values are kept by slot, and the slot is not the tag number: tag 20 fills slot 7 and tag 33 slot
// 14.
void JTiffTagReader::pentaxTag(JTiffIfdFields& d, const JTiffEntry& e) {
    JImageMetadata& m = d.ifdMetadata;
    JPentaxInfo& r = subRecord(m.pentax);
    switch (e.tag) {
        case 1:
            e.read(r.values[0]);
            break;
        case 20: {
            JOptional<uint16_t> code;
            e.read(code);
            if (!code.isSet())
                break;
            r.values[7] = code;
            // The limit keeps the 0 that pentaxIso gives for unknown codes out of the record: code
            // 9 sets 200, code 22 sets nothing. The raw code is in its slot either way.
            if (!hasPositiveIso(m) && code.value() <= 21)
                setIso(m, pentaxIso(code.value()));
            break;
        }
        case 33: {
            JOptional<uint16_t> sharpness;
            e.read(sharpness);
            if (!sharpness.isSet())
                break;
            r.values[14] = sharpness;
            // The maker's number is taken over unchanged, without a translation such as
            // canonSharpness makes.
            if (!m.sharpness.isSet())
                m.sharpness.set(sharpness.value());
            break;
        }
        default:
            break;
    }
}

void JTiffTagReader::casioTag(JTiffIfdFields& d, const JTiffEntry& e) {
    JImageMetadata& m = d.ifdMetadata;
    JCasioInfo& r = subRecord(m.casio);
    if (e.tag != 20)
        return;
    JOptional<uint16_t> iso;
    e.read(iso);
    if (!iso.isSet())
        return;
    // Tag 20 holds the speed as a plain number here, so the slot and the record get the same value
    // and no code table is needed.
    r.values[11] = iso;
    if (!hasPositiveIso(m))
        setIso(m, iso.value());
}
