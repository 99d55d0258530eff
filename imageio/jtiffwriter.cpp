/*
 * Writes a record and an image as a little-endian TIFF file, or the record alone as the Exif block
 * of a JPEG. Directories are built in memory: each entry's value goes into the buffer as it is
 * added, unless it fits into the entry, and the table follows when all entries are known. A file
 * is a header, one strip of pixels and then the directories, which are laid out first because the
 * header needs their offset. Entries carry the address of the record field they come from, which
 * lets the log name the fields written or left out.
 */
#include "imageio/jtiffwriter.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "core/io/jbytestream.h"
#include "core/io/jsavefile.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "core/metadata/jiptcrecord.h"
#include "core/metadata/jpositiontext.h"
#include "core/tiles/jimageadapter.h"
#include "core/tiles/jpixelrows.h"
#include "imageio/jfieldsleftout.h"
#include "imageio/jxmppacket.h"

namespace {

namespace T = JTiffType;

// Tag numbers written, by directory.
enum : uint16_t {
    kNewSubfileType = 254,
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kImageDescription = 270,
    kMake = 271,
    kModel = 272,
    kStripOffsets = 273,
    kOrientation = 274,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kXResolution = 282,
    kYResolution = 283,
    kPlanarConfiguration = 284,
    kResolutionUnit = 296,
    kSoftware = 305,
    kDateTime = 306,
    kArtist = 315,
    kXmp = 700,
    kCfaRepeatPatternDim = 33421,
    kCfaPatternEp = 33422,
    kBatteryLevel = 33423,
    kCopyright = 33432,
    kExposureTime = 33434,
    kFNumber = 33437,
    kIptc = 33723,
    kExifIfd = 34665,
    kIccProfile = 34675,
    kExposureProgram = 34850,
    kSpectralSensitivity = 34852,
    kGpsIfd = 34853,
    kIsoSpeedRatings = 34855,
    kOecf = 34856,
    kInterlace = 34857,
    kTimeZoneOffset = 34858,
    kSelfTimerMode = 34859,
    kExifVersion = 36864,
    kDateTimeOriginal = 36867,
    kDateTimeDigitized = 36868,
    kComponentsConfiguration = 37121,
    kShutterSpeedValue = 37377,
    kApertureValue = 37378,
    kBrightnessValue = 37379,
    kExposureBiasValue = 37380,
    kMaxApertureValue = 37381,
    kSubjectDistance = 37382,
    kMeteringMode = 37383,
    kLightSource = 37384,
    kFlash = 37385,
    kFocalLength = 37386,
    // The numbers ending in Ep hold the same fields as those from 41483 to 41495 further down.
    // addTiffEpEntries writes these and writeExifIfd the others, except that it uses 37396 for a
    // subject area.
    kFlashEnergyEp = 37387,
    kSpatialFrequencyEp = 37388,
    kNoise = 37389,
    kFocalPlaneXResolutionEp = 37390,
    kFocalPlaneYResolutionEp = 37391,
    kFocalPlaneResolutionUnitEp = 37392,
    kImageNumber = 37393,
    kSecurityClassification = 37394,
    kImageHistory = 37395,
    kSubjectLocationEp = 37396,
    kExposureIndexEp = 37397,
    kTiffEpStandardId = 37398,
    kSensingMethodEp = 37399,
    kUserComment = 37510,
    kSubSecTimeOriginal = 37521,
    kSubSecTimeDigitized = 37522,
    kFlashpixVersion = 40960,
    kColorSpace = 40961,
    kPixelXDimension = 40962,
    kPixelYDimension = 40963,
    kRelatedSoundFile = 40964,
    kFlashEnergy = 41483,
    kSpatialFrequency = 41484,
    kFocalPlaneXResolution = 41486,
    kFocalPlaneYResolution = 41487,
    kFocalPlaneResolutionUnit = 41488,
    kSubjectLocation = 41492,
    kExposureIndex = 41493,
    kSensingMethod = 41495,
    kFileSource = 41728,
    kSceneType = 41729,
    kCfaPattern = 41730,
    kCustomRendered = 41985,
    kExposureMode = 41986,
    kWhiteBalance = 41987,
    kDigitalZoomRatio = 41988,
    kFocalLengthIn35mmFilm = 41989,
    kSceneCaptureType = 41990,
    kGainControl = 41991,
    kContrast = 41992,
    kSaturation = 41993,
    kSharpness = 41994,
    kDeviceSettingDescription = 41995,
    kSubjectDistanceRange = 41996,
    kImageUniqueId = 42016,
};

// TIFF offsets are unsigned 32-bit numbers, so nothing past this position can be pointed at. It is
// held in 64 bits so that positions can be compared with it before they are narrowed.
constexpr int64_t kMaxOffset = std::numeric_limits<uint32_t>::max();

[[noreturn]] void throwTooLarge() {
    throw JEx(JTR("The image is too large for a TIFF file"));
}

// Truncated toward zero and clamped to [lo, hi]; NaN gives 0.
int64_t clampedInteger(double v, int64_t lo, int64_t hi) {
    // Tested before the limits, because every comparison with NaN is false and it would otherwise
    // reach the conversion, which is undefined for it.
    if (std::isnan(v))
        return 0;
    // Values at or past a limit are answered here, so the final conversion sees only numbers that
    // fit. For a byte, 300.7 gives 255, -3 gives 0 and 12.9 gives 12.
    if (v <= double(lo))
        return lo;
    if (v >= double(hi))
        return hi;
    return int64_t(std::trunc(v));
}

// The scaled fraction of a real number before its numerator is clamped.
struct ScaledFraction {
    long double numerator;  // truncated toward zero; may be infinite
    uint32_t denominator;
};

// Turns a float into a decimal fraction by shifting digits into the numerator. 0.5 goes through
// 5/10 and 50/100 up to 5000000/10000000, where the numerator has reached 1e6. Numbers of 1e6 and
// more keep the denominator 1 and lose their decimals: 1234567.5 gives 1234567/1. Magnitudes of
// 1e-8 or less give 0/1.
ScaledFraction scaleFraction(float value) {
    long double x = value;  // widened so that the scaling adds no rounding
    if (std::isnan(x))
        return {0, 1};
    uint32_t d = 1;
    const long double a = std::fabs(x);
    if (a > 1e-8L && a < 1e6L) {
        // Each pass starts with a numerator below 1e6 and a denominator below 1e8, so they end
        // below 1e7 and at no more than 1e8. Both therefore fit a signed 32-bit number too. Small
        // values stop at the denominator: 0.001 gives 100000/100000000.
        do {
            x *= 10;
            d *= 10;
        } while (d <= 99999999u && std::fabs(x) < 1e6L);
    } else if (a <= 1e-8L) {
        return {0, 1};
    }
    // Infinity fails both range tests and arrives here unscaled over 1; the callers clamp it.
    return {std::trunc(x), d};
}

}  // namespace

// ---- Fractions ----

JTiffRational tiffRational(float x) {
    const ScaledFraction f = scaleFraction(x);
    // NaN comes out of scaleFraction as 0 and ends here too.
    if (f.numerator <= 0)
        return {0, 1};  // no negative values in an unsigned fraction
    const long double max = std::numeric_limits<uint32_t>::max();
    // Clamped while still a long double, because converting a larger number to uint32_t would be
    // undefined. Infinity becomes 4294967295/1.
    return {uint32_t(std::min(f.numerator, max)), f.denominator};
}

JTiffSRational tiffSRational(float x) {
    const ScaledFraction f = scaleFraction(x);
    // The sign stays in the numerator: -0.5 gives -5000000/10000000. The denominator is at most
    // 1e8, so its conversion to a signed number keeps its value.
    const long double lo = std::numeric_limits<int32_t>::min();
    const long double hi = std::numeric_limits<int32_t>::max();
    return {int32_t(std::clamp(f.numerator, lo, hi)), int32_t(f.denominator)};
}

// ---- Buffer ----

void JTiffOutBuffer::alignEven() {
    // TIFF wants values and directories at even offsets. The position counts from the start of the
    // file and not of this buffer: behind a strip of 1001 bytes the buffer starts at 1009, so a
    // filler byte comes first.
    if (position() & 1)
        putUInt8(0);
}

// Low byte first whatever the host's order, to agree with the "II" of the header. The wider
// writers are built on this one.
void JTiffOutBuffer::putUInt16(uint16_t v) {
    putUInt8(uint8_t(v));
    putUInt8(uint8_t(v >> 8));
}

void JTiffOutBuffer::putUInt32(uint32_t v) {
    putUInt16(uint16_t(v));
    putUInt16(uint16_t(v >> 16));
}

void JTiffOutBuffer::putBytes(const void* data, int64_t n) {
    if (n <= 0)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + n);
}

// Writes one number in the width of the type, clamped to its range, so the bytes always match the
// count given in the entry. Types not listed write nothing.
void JTiffOutBuffer::putValue(double v, uint16_t type) {
    switch (type) {
        case T::Byte:
        case T::Undefined:
            putUInt8(uint8_t(clampedInteger(v, 0, UINT8_MAX)));
            break;
        case T::Ascii:
        case T::SByte:
            // The cast through int8_t keeps the two's complement pattern: -1 is written as the
            // byte 255.
            putUInt8(uint8_t(int8_t(clampedInteger(v, INT8_MIN, INT8_MAX))));
            break;
        case T::Short:
            putUInt16(uint16_t(clampedInteger(v, 0, UINT16_MAX)));
            break;
        case T::SShort:
            putUInt16(uint16_t(int16_t(clampedInteger(v, INT16_MIN, INT16_MAX))));
            break;
        case T::Long:
            putUInt32(uint32_t(clampedInteger(v, 0, UINT32_MAX)));
            break;
        case T::SLong:
            putUInt32(uint32_t(int32_t(clampedInteger(v, INT32_MIN, INT32_MAX))));
            break;
        case T::Rational: {
            const JTiffRational r = tiffRational(float(v));
            putUInt32(r.numerator);
            putUInt32(r.denominator);
            break;
        }
        case T::SRational: {
            const JTiffSRational r = tiffSRational(float(v));
            putUInt32(uint32_t(r.numerator));
            putUInt32(uint32_t(r.denominator));
            break;
        }
        case T::Float: {
            const float f = float(v);
            uint32_t u;
            // Copies the bit pattern of the float; a plain conversion to uint32_t would write its
            // integer part.
            std::memcpy(&u, &f, 4);
            putUInt32(u);
            break;
        }
        case T::Double: {
            uint64_t u;
            std::memcpy(&u, &v, 8);
            // The low half goes first, which together with putUInt32 gives a little-endian double.
            putUInt32(uint32_t(u));
            putUInt32(uint32_t(u >> 32));
            break;
        }
        default:
            break;
    }
}

void JTiffOutBuffer::patchUInt32(int64_t at, uint32_t v) {
    // `at` is a position in the file, so the buffer's base comes off first. All four bytes have to
    // be in the buffer already: this replaces a value and never extends the data.
    const int64_t i = at - m_base;
    if (i < 0 || i + 4 > int64_t(m_bytes.size()))
        throw JEx(JTR("Internal error: TIFF offset outside the structure"));
    for (int32_t k = 0; k < 4; ++k)
        m_bytes[size_t(i + k)] = uint8_t(v >> (8 * k));
}

// ---- Directory ----

QString JTiffOutIfd::fieldName(const void* field) const {
    // Finds the name by address: the field must be a member of the very record given to setTexts,
    // as a copy would match nothing. That is why callers pass &r.iptc or &r.xmp even when the
    // bytes written are from a cleaned copy. Without a record, as for the GPS directory, the name
    // is empty.
    if (!m_record || !field)
        return {};
#define JTIFF_FIELD_NAME(Type, name)                        \
    if (field == static_cast<const void*>(&m_record->name)) \
        return QStringLiteral(#name);
    JIMAGEMETADATA_FIELDS(JTIFF_FIELD_NAME)
#undef JTIFF_FIELD_NAME
    return {};
}

void JTiffOutIfd::wrote(const void* field) const {
    // Values that come from no record field, such as the strip's offset, have no name and are not
    // noted.
    if (const QString name = fieldName(field); !name.isEmpty())
        JFieldsLeftOutLog::noteWritten(name);
}

// Applies only when positions are to be kept out of the file. True means that the value was noted
// as left out and the caller must not write it.
bool JTiffOutIfd::leavesOut(uint16_t tag, const void* field, QByteArrayView bytes) const {
    if (m_texts != JTiffTexts::WithoutPosition || !bytesHoldPosition(bytes))
        return false;
    JFieldsLeftOutLog::noteTiff(tag, fieldName(field));
    return true;
}

void JTiffOutIfd::addEntry(uint16_t tag, uint16_t type, const JArray<char>& bytes) {
    if (!bytes.isSet() || leavesOut(tag, &bytes, QByteArrayView(bytes.data(), bytes.count())))
        return;
    if (type != T::Ascii) {
        addBytes(tag, type, uint32_t(bytes.count()), bytes.data(), bytes.count(), &bytes);
        return;
    }
    // An ASCII value ends with a NUL; a text read without one gets it here.
    std::vector<uint8_t> text(bytes.data(), bytes.data() + bytes.count());
    if (text.back() != 0)
        text.push_back(0);
    // The count includes the NUL: "abc" has count 4 and fits into the entry, "abcd" has count 5
    // and goes to the buffer.
    if (place(tag, type, uint32_t(text.size()), text))
        wrote(&bytes);
}

void JTiffOutIfd::addEntry(uint16_t tag, uint16_t type, const JArray<uint8_t>& bytes) {
    if (!bytes.isSet() || leavesOut(tag, &bytes, QByteArrayView(bytes.data(), bytes.count())))
        return;
    addBytes(tag, type, uint32_t(bytes.count()), bytes.data(), bytes.count(), &bytes);
}

// For tags that hold one number in EXIF while the record may hold two. Two values give their mean,
// {2, 4} becoming 3; with any other count the first value is written.
void JTiffOutIfd::addFloatOfArray(uint16_t tag, uint16_t type, const JArray<float>& a) {
    if (!a.isSet())
        return;
    // In float, as the record holds it; the sum of two floats cannot overflow
    // a double.
    const double v = a.count() == 2 ? (double(*a.at(0)) + double(*a.at(1))) / 2 : *a.at(0);
    // Rounded to float, so that putStoredFraction can find the value equal to the one kept when
    // the file was read.
    addValue(tag, type, double(float(v)), &a);
}

// `from` serves the log alone, and the field is noted only when the entry was taken.
void JTiffOutIfd::addValue(uint16_t tag, uint16_t type, double v, const void* from) {
    if (addValues(tag, type, 1, [v](int32_t) { return v; }))
        wrote(from);
}

// `count` is in units of the type and `n` in bytes; what the data does not fill stays zero. Five
// bytes written as two LONGs take 8 bytes, the last three zero. Data longer than the value is cut.
void JTiffOutIfd::addBytes(uint16_t tag, uint16_t type, uint32_t count, const void* data, int64_t n,
                           const void* from) {
    const int64_t size = int64_t(count) * tiffTypeSize(type);
    if (count == 0 || size <= 0)
        return;
    std::vector<uint8_t> value(size_t(size), 0);
    std::memcpy(value.data(), data, size_t(std::min(n, size)));
    if (place(tag, type, count, value))
        wrote(from);
}

// Writes the fraction as it was read, if the value is still the same. A field read as 1/3 goes out
// as 1/3, where scaling its float would give 3333333/10000000. On false nothing has been written,
// and the caller has to write the value itself.
bool JTiffOutIfd::putStoredFraction(JTiffOutBuffer& out, uint16_t tag, uint16_t type, int32_t index,
                                    double v) const {
    if (!m_fractions || (type != T::Rational && type != T::SRational))
        return false;
    const auto it = m_fractions->find(tiffFractionKey(m_gps, tag, index));
    // A value edited since it was read no longer equals the float of its fraction, so the old pair
    // is not used. The negated comparison also turns NaN away.
    if (it == m_fractions->end() || !(it->second.value == float(v)))
        return false;
    const int64_t n = it->second.numerator;
    const int64_t d = it->second.denominator;
    // The tag may be written with another type than it was read with: -1/2 from an SRATIONAL
    // cannot go into a RATIONAL.
    const bool fits = type == T::Rational
                          ? n >= 0 && d >= 0 && n <= UINT32_MAX && d <= UINT32_MAX
                          : n >= INT32_MIN && n <= INT32_MAX && d >= INT32_MIN && d <= INT32_MAX;
    if (!fits)
        return false;
    out.putUInt32(uint32_t(n));
    out.putUInt32(uint32_t(d));
    return true;
}

bool JTiffOutIfd::hasTag(uint16_t tag) const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [tag](const JTiffOutEntry& e) { return e.tag == tag; });
}

bool JTiffOutIfd::place(uint16_t tag, uint16_t type, uint32_t count,
                        const std::vector<uint8_t>& value) {
    // The first entry of a tag stays and a later one is refused. The test comes before anything is
    // put into the buffer, so a refused value leaves no unused bytes, and false keeps it out of
    // the log.
    if (hasTag(tag))
        return false;
    JTiffOutEntry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    // As TIFF requires, a value of up to 4 bytes stands in the entry itself, from its first byte
    // on: one LONG or two SHORTs. Three SHORTs take 6 bytes and go to the buffer.
    if (value.size() <= 4) {
        std::copy(value.begin(), value.end(), e.inlineValue);
    } else {
        m_out.alignEven();
        // Checked before the position is narrowed to 32 bits; a larger one would turn into an
        // offset to somewhere else.
        if (m_out.position() + int64_t(value.size()) > kMaxOffset)
            throwTooLarge();
        e.isInline = false;
        e.offset = uint32_t(m_out.position());
        m_out.putBytes(value.data(), int64_t(value.size()));
    }
    m_entries.push_back(e);
    return true;
}

// To be called once, after the last entry has been added. The long values are already in the
// buffer in front of the table, and the position returned is what the header or the parent
// directory has to hold.
uint32_t JTiffOutIfd::writeTable() {
    // TIFF wants entries in ascending order of tag. Sorting here leaves the adding functions free
    // to follow their own order: writeExifIfd adds 40962 before 36864.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const JTiffOutEntry& a, const JTiffOutEntry& b) { return a.tag < b.tag; });
    m_out.alignEven();
    const int64_t at = m_out.position();
    // The size of a table: 2 bytes for the count, 12 for each entry and 4 for the next directory's
    // offset, so 10 entries take 126 bytes.
    if (at + 2 + 12 * int64_t(m_entries.size()) + 4 > kMaxOffset)
        throwTooLarge();
    m_out.putUInt16(uint16_t(m_entries.size()));
    for (const JTiffOutEntry& e : m_entries) {
        m_out.putUInt16(e.tag);
        m_out.putUInt16(e.type);
        m_out.putUInt32(e.count);
        if (e.isInline)
            m_out.putBytes(e.inlineValue, 4);
        else
            m_out.putUInt32(e.offset);
    }
    // A next-directory offset of 0 ends the chain.
    m_out.putUInt32(0);
    return uint32_t(at);
}

// ---- Directories of a save ----

namespace {

// The list expands to one "|| isSet()" for each field, so a single set field is enough. A
// sub-record without values, which reading an empty GPS directory leaves behind, gives no GPS
// directory in the file.
bool hasGpsData(const JGpsInfo& gps) {
#define JTIFF_GPS_SET(Type, name, tag) || gps.name.isSet()
    return false JGPSINFO_FIELDS(JTIFF_GPS_SET);
#undef JTIFF_GPS_SET
}

uint32_t writeGpsIfd(JTiffOutBuffer& out, const JGpsInfo& g,
                     const std::map<uint64_t, JStoredFraction>& fractions) {
    // The last argument makes putStoredFraction look under GPS keys, as GPS tags have a numbering
    // of their own. No texts are set: this directory is written only when positions are to be
    // saved.
    JTiffOutIfd ifd(out, &fractions, true);
    // A GPS directory must state its version; the layout written is 2.2's.
    if (g.versionId.isSet())
        ifd.addEntry(0, T::Byte, g.versionId);
    else
        ifd.addBytes(0, T::Byte, 4, "\x02\x02\x00\x00", 4);
    ifd.addEntry(1, T::Ascii, g.latitudeRef);
    ifd.addEntry(2, T::Rational, g.latitude);
    ifd.addEntry(3, T::Ascii, g.longitudeRef);
    ifd.addEntry(4, T::Rational, g.longitude);
    ifd.addEntry(5, T::Byte, g.altitudeRef);
    ifd.addEntry(6, T::Rational, g.altitude);
    ifd.addEntry(7, T::Rational, g.timeStamp);
    ifd.addEntry(8, T::Ascii, g.satellites);
    ifd.addEntry(9, T::Ascii, g.status);
    ifd.addEntry(10, T::Ascii, g.measureMode);
    ifd.addEntry(11, T::Rational, g.dop);
    ifd.addEntry(12, T::Ascii, g.speedRef);
    ifd.addEntry(13, T::Rational, g.speed);
    ifd.addEntry(14, T::Ascii, g.trackRef);
    ifd.addEntry(15, T::Rational, g.track);
    ifd.addEntry(16, T::Ascii, g.imgDirectionRef);
    ifd.addEntry(17, T::Rational, g.imgDirection);
    ifd.addEntry(18, T::Ascii, g.mapDatum);
    ifd.addEntry(19, T::Ascii, g.destLatitudeRef);
    ifd.addEntry(20, T::Rational, g.destLatitude);
    ifd.addEntry(21, T::Ascii, g.destLongitudeRef);
    ifd.addEntry(22, T::Rational, g.destLongitude);
    ifd.addEntry(23, T::Ascii, g.destBearingRef);
    ifd.addEntry(24, T::Rational, g.destBearing);
    ifd.addEntry(25, T::Ascii, g.destDistanceRef);
    ifd.addEntry(26, T::Rational, g.destDistance);
    ifd.addEntry(27, T::Undefined, g.processingMethod);
    ifd.addEntry(28, T::Undefined, g.areaInformation);
    ifd.addEntry(29, T::Ascii, g.dateStamp);
    ifd.addEntry(30, T::Short, g.differential);
    return ifd.writeTable();
}

// EXIF's CFAPattern carries its repeat size in front of the colour codes
// (columns, then rows, as SHORTs), where TIFF/EP keeps the size in a tag of
// its own. Bytes without a matching size are written as they are: they may
// already be in EXIF's form.
void addExifCfaPattern(JTiffOutIfd& ifd, const JImageMetadata& r) {
    const JArray<uint8_t>& pattern = r.cfaPattern;
    if (!pattern.isSet())
        return;
    const JArray<int32_t>& dim = r.cfaRepeatPatternDim;
    // The sizes have to be positive, fit a SHORT and multiply to the number of pattern bytes. A 2
    // by 2 pattern already in EXIF's form has 4 + 4 = 8 bytes, not 4, and so goes to the other
    // branch.
    if (dim.count() == 2 && *dim.at(0) > 0 && *dim.at(1) > 0 && *dim.at(0) <= UINT16_MAX &&
        *dim.at(1) <= UINT16_MAX && int64_t(*dim.at(0)) * *dim.at(1) == pattern.count()) {
        JTiffOutBuffer exifForm;
        // TIFF/EP gives rows before columns, so the two change places. With dim {2, 3} and 6
        // colour bytes the value is 3, 2 and the colours, 10 bytes in all.
        exifForm.putUInt16(uint16_t(*dim.at(1)));
        exifForm.putUInt16(uint16_t(*dim.at(0)));
        exifForm.putBytes(pattern.data(), pattern.count());
        ifd.addBytes(kCfaPattern, T::Undefined, uint32_t(exifForm.bytes().size()),
                     exifForm.bytes().data(), int64_t(exifForm.bytes().size()), &pattern);
    } else {
        ifd.addEntry(kCfaPattern, T::Undefined, pattern);
    }
}

JTiffTexts textsOf(const JSaveInfo& info) {
    return info.saveGPS ? JTiffTexts::AsTheyAre : JTiffTexts::WithoutPosition;
}

// Writes the EXIF directory with its values into the buffer and returns its position for the
// ExifIFD entry of the first directory. Fields that are not set add no entry.
uint32_t writeExifIfd(JTiffOutBuffer& out, const JImageMetadata& r, const JSaveInfo& info,
                      const JTiffSaveFacts& facts) {
    const bool jpeg = info.fileType == JImageFileType::JpegExif;
    JTiffOutIfd ifd(out, &r.storedFractions);
    ifd.setTexts(textsOf(info), &r);
    if (jpeg) {
        // The size comes from the image being saved, not from the record's own pixelXDimension and
        // pixelYDimension.
        ifd.addValue(kPixelXDimension, T::Long, facts.width);
        ifd.addValue(kPixelYDimension, T::Long, facts.height);
        ifd.addEntry(kComponentsConfiguration, T::Undefined, r.componentsConfiguration);
    }
    // Four digits without a closing NUL, which is why the type is UNDEFINED and the count 4.
    ifd.addBytes(kExifVersion, T::Undefined, 4, "0220", 4);
    ifd.addBytes(kFlashpixVersion, T::Undefined, 4, "0100", 4);
    // A profile makes the colours uncalibrated in EXIF's sense: the profile,
    // not the ColorSpace value, says what they are.
    ifd.addValue(kColorSpace, T::Short, r.iccProfile.isSet() ? 65535 : r.colorSpace.valueOr(65535),
                 &r.colorSpace);
    ifd.addEntry(kUserComment, T::Undefined, r.userComment);
    ifd.addEntry(kRelatedSoundFile, T::Ascii, r.relatedSoundFile);
    ifd.addEntry(kDateTimeOriginal, T::Ascii, r.dateTimeOriginal);
    ifd.addEntry(kDateTimeDigitized, T::Ascii, r.dateTimeDigitized);
    ifd.addEntry(kSubSecTimeOriginal, T::Ascii, r.subSecTimeOriginal);
    ifd.addEntry(kSubSecTimeDigitized, T::Ascii, r.subSecTimeDigitized);
    ifd.addEntry(kImageUniqueId, T::Ascii, r.imageUniqueId);
    // EXIF has room for one exposure time where the record's array may hold two. addTiffEpEntries
    // writes the same fields as whole arrays.
    ifd.addFloatOfArray(kExposureTime, T::Rational, r.exposureTime);
    ifd.addFloatOfArray(kFNumber, T::Rational, r.fNumber);
    ifd.addEntry(kExposureProgram, T::Short, r.exposureProgram);
    ifd.addEntry(kSpectralSensitivity, T::Ascii, r.spectralSensitivity);
    ifd.addEntry(kIsoSpeedRatings, T::Short, r.isoSpeedRatings);
    ifd.addEntry(kOecf, T::Undefined, r.oecf);
    // APEX shutter speeds of exposures longer than a second are negative.
    ifd.addEntry(kShutterSpeedValue, T::SRational, r.shutterSpeedValue);
    ifd.addEntry(kApertureValue, T::Rational, r.apertureValue);
    ifd.addFloatOfArray(kBrightnessValue, T::SRational, r.brightnessValue);
    ifd.addFloatOfArray(kExposureBiasValue, T::SRational, r.exposureBiasValue);
    ifd.addEntry(kMaxApertureValue, T::Rational, r.maxApertureValue);
    ifd.addFloatOfArray(kSubjectDistance, T::Rational, r.subjectDistance);
    ifd.addEntry(kMeteringMode, T::Short, r.meteringMode);
    ifd.addEntry(kLightSource, T::Short, r.lightSource);
    ifd.addEntry(kFlash, T::Short, r.flash);
    ifd.addFloatOfArray(kFocalLength, T::Rational, r.focalLength);
    // SubjectLocation holds only a point: a circle or rectangle is SubjectArea (37396).
    ifd.addEntry(r.subjectLocation.count() > 2 ? kSubjectLocationEp : kSubjectLocation, T::Short,
                 r.subjectLocation);
    ifd.addFloatOfArray(kFlashEnergy, T::Rational, r.flashEnergy);
    ifd.addEntry(kSpatialFrequency, T::Undefined, r.spatialFrequencyResponse);
    ifd.addEntry(kFocalPlaneXResolution, T::Rational, r.focalPlaneXResolution);
    ifd.addEntry(kFocalPlaneYResolution, T::Rational, r.focalPlaneYResolution);
    ifd.addEntry(kFocalPlaneResolutionUnit, T::Short, r.focalPlaneResolutionUnit);
    ifd.addFloatOfArray(kExposureIndex, T::Rational, r.exposureIndex);
    ifd.addEntry(kSensingMethod, T::Short, r.sensingMethod);
    ifd.addEntry(kFileSource, T::Undefined, r.fileSource);
    if (r.sceneType.isSet()) {
        // The record holds a number but the tag is a single UNDEFINED byte, so only the lowest 8
        // bits are written.
        const uint8_t low = uint8_t(r.sceneType.value() & 0xFF);
        ifd.addBytes(kSceneType, T::Undefined, 1, &low, 1, &r.sceneType);
    }
    addExifCfaPattern(ifd, r);
    ifd.addEntry(kCustomRendered, T::Short, r.customRendered);
    ifd.addEntry(kExposureMode, T::Short, r.exposureMode);
    ifd.addEntry(kWhiteBalance, T::Short, r.whiteBalance);
    ifd.addEntry(kDigitalZoomRatio, T::Rational, r.digitalZoomRatio);
    ifd.addEntry(kFocalLengthIn35mmFilm, T::Short, r.focalLengthIn35mmFilm);
    ifd.addEntry(kSceneCaptureType, T::Short, r.sceneCaptureType);
    ifd.addEntry(kGainControl, T::Short, r.gainControl);
    ifd.addEntry(kContrast, T::Short, r.contrast);
    ifd.addEntry(kSaturation, T::Short, r.saturation);
    ifd.addEntry(kSharpness, T::Short, r.sharpness);
    ifd.addEntry(kDeviceSettingDescription, T::Undefined, r.deviceSettingDescription);
    ifd.addEntry(kSubjectDistanceRange, T::Short, r.subjectDistanceRange);
    return ifd.writeTable();
}

// Adds the camera fields to the first directory itself; a TIFF/EP file written here has no EXIF
// directory.
void addTiffEpEntries(JTiffOutIfd& ifd, const JImageMetadata& r) {
    // The reader recognises TIFF/EP by the presence of this tag and does not look at the four
    // bytes.
    const uint8_t standardId[4] = {1, 0, 0, 0};
    ifd.addBytes(kTiffEpStandardId, T::Byte, 4, standardId, 4);
    ifd.addEntry(kCfaRepeatPatternDim, T::Short, r.cfaRepeatPatternDim);
    ifd.addEntry(kCfaPatternEp, T::Byte, r.cfaPattern);
    // The tag can occur once, so the text goes before the number when the record has both. The
    // reader makes the same distinction by the field type.
    if (r.batteryLevelText.isSet())
        ifd.addEntry(kBatteryLevel, T::Ascii, r.batteryLevelText);
    else
        ifd.addEntry(kBatteryLevel, T::Rational, r.batteryLevel);
    ifd.addEntry(kExposureTime, T::Rational, r.exposureTime);
    ifd.addEntry(kFNumber, T::Rational, r.fNumber);
    ifd.addEntry(kExposureProgram, T::Short, r.exposureProgram);
    ifd.addEntry(kSpectralSensitivity, T::Ascii, r.spectralSensitivity);
    ifd.addEntry(kIsoSpeedRatings, T::Short, r.isoSpeedRatings);
    ifd.addEntry(kOecf, T::Byte, r.oecf);
    ifd.addEntry(kInterlace, T::Short, r.interlace);
    ifd.addEntry(kTimeZoneOffset, T::SShort, r.timeZoneOffset);
    ifd.addEntry(kSelfTimerMode, T::Short, r.selfTimerMode);
    ifd.addEntry(kDateTimeOriginal, T::Ascii, r.dateTimeOriginal);
    ifd.addEntry(kShutterSpeedValue, T::SRational, r.shutterSpeedValue);
    ifd.addEntry(kApertureValue, T::Rational, r.apertureValue);
    ifd.addEntry(kBrightnessValue, T::SRational, r.brightnessValue);
    ifd.addEntry(kExposureBiasValue, T::SRational, r.exposureBiasValue);
    ifd.addEntry(kMaxApertureValue, T::Rational, r.maxApertureValue);
    ifd.addEntry(kSubjectDistance, T::SRational, r.subjectDistance);
    ifd.addEntry(kMeteringMode, T::Short, r.meteringMode);
    ifd.addEntry(kLightSource, T::Short, r.lightSource);
    ifd.addEntry(kFlash, T::Short, r.flash);
    ifd.addEntry(kFocalLength, T::Rational, r.focalLength);
    ifd.addEntry(kFlashEnergyEp, T::Rational, r.flashEnergy);
    ifd.addEntry(kSpatialFrequencyEp, T::Undefined, r.spatialFrequencyResponse);
    ifd.addEntry(kNoise, T::Undefined, r.noise);
    ifd.addEntry(kFocalPlaneXResolutionEp, T::Rational, r.focalPlaneXResolution);
    ifd.addEntry(kFocalPlaneYResolutionEp, T::Rational, r.focalPlaneYResolution);
    ifd.addEntry(kFocalPlaneResolutionUnitEp, T::Short, r.focalPlaneResolutionUnit);
    ifd.addEntry(kImageNumber, T::Long, r.imageNumber);
    ifd.addEntry(kSecurityClassification, T::Ascii, r.securityClassification);
    ifd.addEntry(kImageHistory, T::Ascii, r.imageHistory);
    ifd.addEntry(kSubjectLocationEp, T::Short, r.subjectLocation);
    ifd.addEntry(kExposureIndexEp, T::Rational, r.exposureIndex);
    ifd.addEntry(kSensingMethodEp, T::Short, r.sensingMethod);
}

// Alpha is not saved: the file has one sample per pixel for grey and three for everything else.
int32_t samplesOf(const JSaveInfo& info) {
    return info.pixelType == JPixelType::Grayscale ? 1 : 3;
}

}  // namespace

// Lays out the first directory and those below it in one buffer and returns the position of the
// first one's table. That table comes last, because its entries need the positions of the others.
// `strip` is null for an Exif block, which has no pixels.
uint32_t writeTiffDirectories(JTiffOutBuffer& out, const JImageMetadata& r, const JSaveInfo& info,
                              const JTiffSaveFacts& facts, const JTiffStrip* strip) {
    const JImageFileType type = info.fileType;
    JTiffOutIfd ifd(out, &r.storedFractions);
    ifd.setTexts(textsOf(info), &r);

    if (type != JImageFileType::JpegExif) {
        if (strip) {
            const int32_t samples = samplesOf(info);
            const int32_t depths[3] = {info.depth, info.depth, info.depth};
            // Takes as many of the three depths as there are samples: {16, 16, 16} for RGB, {16}
            // for grey.
            const JArray<int32_t> bits(depths, samples);
            ifd.addValue(kNewSubfileType, T::Long, 0);
            ifd.addValue(kImageWidth, T::Long, facts.width);
            ifd.addValue(kImageLength, T::Long, facts.height);
            // 1 is grey with 0 as black and 2 is RGB, whichever form the image was read in.
            ifd.addValue(kPhotometric, T::Short, samples == 1 ? 1 : 2);
            ifd.addValue(kSamplesPerPixel, T::Short, samples);
            ifd.addEntry(kBitsPerSample, T::Short, bits);
            ifd.addValue(kPlanarConfiguration, T::Short, 1);
            // The whole image is one strip, so there is one offset and one byte count, and the
            // rows per strip are the image's height.
            ifd.addValue(kStripOffsets, T::Long, strip->offset);
            ifd.addValue(kStripByteCounts, T::Long, strip->byteCount);
            ifd.addValue(kRowsPerStrip, T::Long, facts.height);
        }
        ifd.addValue(kCompression, T::Short, 1);
    }

    ifd.addEntry(kImageDescription, T::Ascii, r.imageDescription);
    ifd.addEntry(kMake, T::Ascii, r.make);
    ifd.addEntry(kModel, T::Ascii, r.model);
    // Once the pixels have been turned upright, the record's old orientation would make viewers
    // turn them again, so 1 (upright) is written. The field's address still goes along, so that
    // the log counts it as written.
    if (facts.pixelsRotated)
        ifd.addValue(kOrientation, T::Short, 1, &r.orientation);
    else
        ifd.addEntry(kOrientation, T::Short, r.orientation);
    ifd.addEntry(kXResolution, T::Rational, r.xResolution);
    ifd.addEntry(kYResolution, T::Rational, r.yResolution);
    // Written even when the record has no unit: 2 (inch) is then the answer, as it is TIFF's
    // default.
    ifd.addValue(
        kResolutionUnit, T::Short,
        r.resolutionUnit.valueOr(JResolutionUnit::Inch) == JResolutionUnit::Centimeter ? 3 : 2,
        &r.resolutionUnit);
    // The save's own time, which the record takes once the save succeeded.
    if (!facts.dateTime.isEmpty())
        ifd.addBytes(kDateTime, T::Ascii, uint32_t(facts.dateTime.size() + 1),
                     facts.dateTime.constData(), facts.dateTime.size(), &r.dateTime);
    ifd.addEntry(kSoftware, T::Ascii, r.software);
    ifd.addEntry(kArtist, T::Ascii, r.artist);
    ifd.addEntry(kCopyright, T::Ascii, r.copyright);

    if (info.saveIPTC) {
        // Stored as LONGs, as most programs expect: the bytes in file order,
        // zero-padded to a whole number of LONGs.
        std::vector<JIptcLeftOut> leftOut;
        // Works on a copy, so the record keeps its full IPTC block. What was taken out is noted
        // even when nothing remains to be written.
        const JArray<uint8_t> iptc = iptcForSave(r.iptc, info.saveGPS, &leftOut);
        JFieldsLeftOutLog::noteIptc(leftOut);
        if (iptc.isSet())
            ifd.addBytes(kIptc, T::Long, uint32_t((int64_t(iptc.count()) + 3) / 4), iptc.data(),
                         iptc.count(), &r.iptc);
    }
    // The profile as it came, whatever its texts say: colours must not change.
    if (info.saveICC && r.iccProfile.isSet())
        ifd.addBytes(kIccProfile, T::Undefined, uint32_t(r.iccProfile.count()), r.iccProfile.data(),
                     r.iccProfile.count(), &r.iccProfile);
    // BYTE, the type the XMP embedding rules give for TIFF; validators flag
    // UNDEFINED there. Readers take the bytes either way. Without GPS, a
    // packet that cannot be cleaned of its location is left out.
    if (info.saveXMP && r.xmp.isSet()) {
        const std::optional<QByteArray> packet =
            xmpForSave(QByteArray(reinterpret_cast<const char*>(r.xmp.data()), r.xmp.count()),
                       info.saveGPS, facts.pixelsRotated);
        if (packet)
            ifd.addBytes(kXmp, T::Byte, uint32_t(packet->size()), packet->constData(),
                         packet->size(), &r.xmp);
    }

    if (type == JImageFileType::TiffEp)
        addTiffEpEntries(ifd, r);
    // The inner call finishes the EXIF directory in the same buffer before its position is added
    // here. A LONG fits into the entry, so adding it moves nothing.
    if (type == JImageFileType::TiffExif || type == JImageFileType::JpegExif)
        ifd.addValue(kExifIfd, T::Long, writeExifIfd(out, r, info, facts));
    if (info.saveGPS && r.gps && hasGpsData(*r.gps))
        ifd.addValue(kGpsIfd, T::Long, writeGpsIfd(out, *r.gps, r.storedFractions));
    return ifd.writeTable();
}

QByteArray tiffDateTimeNow() {
    // Local time as 19 characters, such as "2001:02:03 16:05:06"; the NUL that makes up TIFF's 20
    // is added where the entry is written.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy:MM:dd hh:mm:ss")).toLatin1();
}

// ---- Files ----

namespace {

// Refuses what the strip writer has no case for: after this the depth is 8 or 16 and both sides
// are positive. JpegExif is refused too, as it stands for a block inside another file.
void checkSaveInfo(const JSaveInfo& info, int32_t width, int32_t height) {
    if (info.fileType != JImageFileType::Tiff && info.fileType != JImageFileType::TiffEp &&
        info.fileType != JImageFileType::TiffExif)
        throw JEx(JTR("Internal error: Invalid file format"));
    if (info.depth != 8 && info.depth != 16)
        throw JEx(JTR("Unsupported bit depth"));
    if (info.pixelType != JPixelType::Rgb && info.pixelType != JPixelType::Grayscale)
        throw JEx(JTR("Unsupported pixel format"));
    if (width <= 0 || height <= 0)
        throw JEx(JTR("Image width not specified or invalid"));
}

// Progress goes by tile rows of the image, and no block crosses one. Rows
// converted and written at once: as many as fit in kWriteBlockBytes, so that
// they are still in the processor's cache when they are written (blocks of
// 8 MiB measured slower than rows).
constexpr int32_t kWriteBandRows = 128;
constexpr int64_t kWriteBlockBytes = int64_t(1) << 20;

// Streams the image's rows, converted to the file's samples, into the file:
// a block of rows at a time, converted straight out of the image's tiles and
// written with one call.
void writeStrip(JByteStream& out, JImageAdapter& image, const JSaveInfo& info, JStatus* status) {
    const int32_t width = image.width();
    const int32_t height = image.height();
    const int32_t samples = samplesOf(info);
    const int64_t rowSamples = int64_t(width) * samples;
    const int64_t rowBytes = rowSamples * (info.depth / 8);
    // A row of 6000 RGB pixels at 16 bits takes 36000 bytes, so 1048576 / 36000 gives blocks of 29
    // rows. A row longer than the limit gives 0, which is raised to 1, and short rows stop at the
    // 128 of a band.
    const int32_t blockRows = int32_t(
        std::clamp<int64_t>(kWriteBlockBytes / std::max<int64_t>(rowBytes, 1), 1, kWriteBandRows));
    // Just one of the two buffers gets a size, by the depth; it holds one block and is used again
    // for each.
    std::vector<uint8_t> bytes(info.depth == 8 ? size_t(rowSamples * blockRows) : 0);
    std::vector<uint16_t> words(info.depth == 16 ? size_t(rowSamples * blockRows) : 0);
    int32_t blockTop = 0;  // the first row of the block being converted
    // Receives a run of pixels of one row, from x0 to x1 with both ends included, and puts it at
    // its place in the block. With 18000 samples to a row, row blockTop + 2 and x0 = 128 start at
    // sample 36000 + 384 = 36384.
    auto convert = [&](int32_t y, int32_t x0, int32_t x1, const JPixel16* src) {
        const int64_t at = int64_t(y - blockTop) * rowSamples + int64_t(x0) * samples;
        const int32_t n = x1 - x0 + 1;
        if (info.depth == 8) {
            if (samples == 1)
                pixelsToGray8(src, bytes.data() + at, n);
            else
                pixelsToRgb8(src, bytes.data() + at, n);
        } else if (samples == 1) {
            pixelsToGray16(src, words.data() + at, n);
        } else {
            pixelsToRgb16(src, words.data() + at, n);
        }
    };

    status->begin(JTR("Saving as TIFF..."), height);
    const JStatusGuard ending(status);
    for (int32_t band = 0; band < height; band += kWriteBandRows) {
        // Asked once per band. Cancelling throws, so writeTiffFile is left before the file is
        // committed.
        if (!status->update(band))
            throw JEx(JTR("Saving cancelled"));
        const int32_t bandEnd = int32_t(std::min<int64_t>(height, int64_t(band) + kWriteBandRows));
        // The last block of a band is shorter when the rows do not divide evenly: with blocks of
        // 29 rows, 128 rows make four blocks and one of 12.
        for (int32_t y0 = band; y0 < bandEnd; y0 += blockRows) {
            const int32_t y1 = std::min(bandEnd, y0 + blockRows) - 1;
            // Has to be set before readRows, because convert counts its rows from here.
            blockTop = y0;
            image.readRows(y0, y1, 0, width - 1, convert);
            const int64_t count = (int64_t(y1) - y0 + 1) * rowSamples;
            // Bytes have no order, but 16-bit samples go through the call that applies the byte
            // order set on the stream.
            if (info.depth == 8)
                out.writeBytes(bytes.data(), count);
            else
                out.writeUInt16Array(words.data(), count);
        }
    }
}

}  // namespace

void writeTiffFile(JImageMetadata& record, JImageAdapter& image, const JSaveInfo& info,
                   JStatus* status, bool pixelsRotated) {
    // Replaced at once, since writeStrip uses the status without testing it.
    if (!status)
        status = JStatus::silent();
    JTiffSaveFacts facts;
    facts.width = image.width();
    facts.height = image.height();
    // Taken once, so that the file and, after the save, the record carry the same time.
    facts.dateTime = tiffDateTimeNow();
    facts.pixelsRotated = pixelsRotated;
    checkSaveInfo(info, facts.width, facts.height);

    // Everything after the strip is laid out first, so that its size and the
    // offset of IFD0 are known before the file is touched and an image too
    // large for 32-bit offsets is refused without writing anything.
    const int64_t stripBytes =
        int64_t(facts.width) * facts.height * samplesOf(info) * (info.depth / 8);
    // The 8 bytes are the header. 40000 by 30000 RGB pixels take 3.6e9 bytes at 8 bits and pass;
    // at 16 bits they take 7.2e9 and are refused.
    if (stripBytes + 8 > kMaxOffset)
        throwTooLarge();
    JTiffStrip strip;
    strip.offset = 8;
    strip.byteCount = uint32_t(stripBytes);
    // The buffer is told where it will stand in the file, so the positions it gives are file
    // offsets. For a strip of 1000 bytes its first byte is number 1008.
    JTiffOutBuffer tail(8 + stripBytes);
    const uint32_t ifd0 = writeTiffDirectories(tail, record, info, facts, &strip);

    JTiffOutBuffer head;
    // The byte order mark, the number 42 and the offset of the first directory make 2 + 2 + 4 = 8
    // bytes, the offset promised for the strip.
    head.putBytes("II", 2);
    head.putUInt16(42);
    head.putUInt32(ifd0);

    // Opened only now, when the errors of checking and layout are behind. The three parts then
    // have to follow in this order and without gaps, since the offsets are already fixed.
    JSaveFile file(info.path, info.rules);
    JByteStream out(&file);
    out.setByteOrder(1);  // "II": little-endian samples whatever the host
    out.writeBytes(head.bytes().data(), int64_t(head.bytes().size()));
    writeStrip(out, image, info, status);
    out.writeBytes(tail.bytes().data(), int64_t(tail.bytes().size()));
    // The flush comes before the commit, so that what the stream still holds reaches the file
    // first. An exception anywhere above skips the commit.
    out.flush();
    file.commit();

    // The record changes only after the commit, so a failed or cancelled save leaves its date as
    // it was.
    setText(record.dateTime, facts.dateTime);
    record.savedDateTime = facts.dateTime;
}

void buildExifBlock(const JImageMetadata& record, const JSaveInfo& info,
                    const JTiffSaveFacts& facts, JArray<char>& out) {
    // A copy takes the JPEG type, which drops the image structure tags and adds the EXIF
    // directory, while the caller's info stays as it is.
    JSaveInfo blockInfo = info;
    blockInfo.fileType = JImageFileType::JpegExif;
    // Without a base the offsets count from the "II" of the block, which is how readers of an Exif
    // block take them.
    JTiffOutBuffer block;
    block.putBytes("II", 2);
    block.putUInt16(42);
    block.putUInt32(0);  // filled in below
    const uint32_t ifd0 = writeTiffDirectories(block, record, blockInfo, facts, nullptr);
    // The first directory's position is known only after everything before it has been laid out.
    // Its place in the header is byte 4, behind "II" and 42.
    block.patchUInt32(4, ifd0);
    out.assign(reinterpret_cast<const char*>(block.bytes().data()), int32_t(block.bytes().size()));
}
