// What the TIFF writer writes, the TIFF reader reads back: records built from
// random bytes (texts of any bytes, huge, tiny, infinite and NaN numbers,
// large arrays) are saved in each flavour and read again, and every field
// must come back as the writer's rules for its tag predict. Pixels come back
// exactly (16-bit) or as their high bytes (8-bit).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "core/jex.h"
#include "core/metadata/jiptcrecord.h"
#include "imageio/jtifffile.h"
#include "imageio/jtiffwriter.h"
#include "support/memimage.h"
#include "support/saverequest.h"
#include "support/tempdir.h"
#include "tiffrecord.h"

namespace {

// Decisions taken from a stream of bytes, so that every record is a function
// of its bytes alone.
class ByteSource {
public:
    // The output of std::mt19937 for a given seed is fixed by the C++ standard, and the standard
    // distributions, whose results may differ between libraries, are not used. A seed reported in
    // a failure therefore gives the same draws anywhere.
    explicit ByteSource(uint32_t seed) : m_rng(seed) {}
    // Uses up one whole 32-bit draw and keeps its low 8 bits, so a byte and a u32 each move the
    // sequence on by one step.
    uint8_t byte() { return uint8_t(m_rng()); }
    uint32_t u32() { return uint32_t(m_rng()); }
    // The percentage is approximate: 256 byte values are folded onto 0..99, so the remainders
    // 0..55 come up three times and 56..99 only twice. chance(50) holds for 150 of 256 bytes,
    // about 59%, and chance(80) for 216 of 256, about 84%.
    bool chance(int32_t percent) { return int32_t(byte() % 100) < percent; }
    // Gives 0..n-1. n must be positive, since zero would divide by zero and a negative n would
    // turn into a huge unsigned divisor.
    int32_t below(int32_t n) { return int32_t(u32() % uint32_t(n)); }

    // Half of the ten cases are special or extreme values; one more is a plain zero, which real()
    // in Compare must get back exactly, and the rest are ordinary numbers of either sign.
    float real() {
        switch (below(10)) {
            case 0:
                return std::numeric_limits<float>::quiet_NaN();
            case 1:
                return (chance(50) ? 1 : -1) * std::numeric_limits<float>::infinity();
            case 2:
                return (chance(50) ? 1 : -1) * 3e30f;  // beyond any fraction
            case 3:
                return (chance(50) ? 1 : -1) * 1e-12f;  // below any fraction
            case 4:
                // The product reaches about 6.4e9 in magnitude, while an unsigned 32-bit numerator
                // ends at 4294967295 and a signed one at 2147483647.
                return float(int32_t(u32())) * 3.0f;  // beyond 32-bit numerators
            case 5:
                return 0.0f;
            default: {
                // The mantissa runs from -1000 to 999.999 in steps of 0.001, and the next line
                // scales it by a power of ten from -4 to 4. A draw of 1500000 gives 500, which
                // becomes 0.05 with exponent -4 and 5000000 with exponent 4.
                const float mantissa = float(u32() % 2000000) / 1000.0f - 1000.0f;
                return mantissa * std::pow(10.0f, float(below(9) - 4));
            }
        }
    }
    int32_t integer() {
        switch (below(4)) {
            case 0:
                return int32_t(u32());  // anything
            case 1:
                // The range is -2000..67999, which crosses both ends of an unsigned 16-bit tag, so
                // clampTo has to cut on either side.
                return below(70000) - 2000;
            default:
                // Small values, 0..299, still pass the 255 limit of a byte tag now and then.
                return below(300);
        }
    }
    // Lengths favour the edges: empty, one element, and two, which oneOf treats as a range to be
    // averaged. The large case gives 3000..72999 elements, far more than fits inside a directory
    // entry's own value field.
    int32_t length() {
        switch (below(10)) {
            case 0:
                return 0;
            case 1:
                return 1;
            case 2:
                return 2;
            case 3:
                return 3000 + below(70000);  // large
            default:
                return 1 + below(40);
        }
    }

private:
    std::mt19937 m_rng;
};

// The fill overloads are picked by the type of the field, so one macro can fill the whole record.
// About one optional in six stays unset, which checks that absent fields are also read back as
// absent.
void fill(JOptional<int32_t>& f, ByteSource& s) {
    if (s.chance(80))
        f.set(s.integer());
}
void fill(JOptional<uint32_t>& f, ByteSource& s) {
    if (s.chance(80))
        f.set(s.u32());
}
void fill(JOptional<uint8_t>& f, ByteSource& s) {
    if (s.chance(80))
        f.set(s.byte());
}
void fill(JOptional<float>& f, ByteSource& s) {
    if (s.chance(80))
        f.set(s.real());
}
// Catches each JOptional type without an overload of its own, because a plain function wins over a
// template when both match exactly. A field of a new optional type would land here and stay unset
// without any error, so such a type needs its own overload to be tested.
template <typename E>
void fill(JOptional<E>&, ByteSource&) {}  // codes of the image structure: not carried
void fill(JArray<char>& f, ByteSource& s) {
    const int32_t n = s.length();
    f.resize(n);
    for (int32_t i = 0; i < n; ++i) {
        // The second draw, chance(5), happens only when the byte is zero, so the number of draws
        // depends on the data. Changing the order of these tests would change everything that
        // follows in the record for the same seed.
        const uint8_t b = s.byte();
        // Mostly without zero bytes inside; sometimes one, which ends the text.
        *f.at(i) = char(b == 0 && !s.chance(5) ? 'z' : b);
    }
    // The n > 0 test comes first because an empty text has no last element to overwrite. It also
    // spares the draw for chance in that case.
    if (n > 0 && s.chance(70))
        *f.at(n - 1) = 0;  // stored as read: with its NUL
}
void fill(JArray<uint8_t>& f, ByteSource& s) {
    const int32_t n = s.length();
    f.resize(n);
    for (int32_t i = 0; i < n; ++i)
        *f.at(i) = s.byte();
}
void fill(JArray<int32_t>& f, ByteSource& s) {
    const int32_t n = s.length();
    f.resize(n);
    for (int32_t i = 0; i < n; ++i)
        *f.at(i) = s.integer();
}
void fill(JArray<float>& f, ByteSource& s) {
    const int32_t n = s.length();
    f.resize(n);
    for (int32_t i = 0; i < n; ++i)
        *f.at(i) = s.real();
}

// Fields are filled in the order of the field list, all from one stream. Adding, removing or
// moving a field therefore shifts the bytes of the fields after it, and a given seed no longer
// yields the same record.
void fillRecord(JImageMetadata& r, ByteSource& s) {
// T is not needed in the expansion: overload resolution on r.name finds the right fill.
#define RT_FILL(T, name) fill(r.name, s);
    JIMAGEMETADATA_FIELDS(RT_FILL)
#undef RT_FILL
    r.resolutionUnit.set(s.chance(50) ? JResolutionUnit::Inch : JResolutionUnit::Centimeter);
    // The loop above has filled dateTime like any other text. It is cleared afterwards, so its
    // draws are still taken from the stream.
    r.dateTime.clear();
    // A record can have no GPS object, or one in which some or even all fields are unset.
    // compareRecords tells these cases apart through hasGps.
    if (s.chance(80)) {
        r.gps = std::make_unique<JGpsInfo>();
// This chance comes on top of the one inside the optional overloads, so a GPS optional is set in
// roughly 58% of cases, while an array is given a length in about 69%.
#define RT_FILL_GPS(T, name, tag) \
    if (s.chance(60))             \
        fill(r.gps->name, s);
        JGPSINFO_FIELDS(RT_FILL_GPS)
#undef RT_FILL_GPS
    }
}

// ---- What each field must read back as ----

namespace T = JTiffType;

// Predicts what an integer tag of the given type holds: the value is limited to the range of the
// type, not wrapped. As Short, -5 becomes 0 and 70000 becomes 65535; as SShort, 40000 becomes
// 32767. A double holds every 32-bit integer exactly, signed or unsigned, so one parameter type
// serves all callers.
int64_t clampTo(double v, uint16_t type) {
    // NaN has to leave first: std::clamp would pass it through, and converting it to an integer is
    // undefined.
    if (std::isnan(v))
        return 0;
    const auto clamp = [v](double lo, double hi) {
        return int64_t(std::trunc(std::clamp(v, lo, hi)));
    };
    switch (type) {
        case T::Byte:
        case T::Undefined:
            return clamp(0, 255);
        case T::Short:
            return clamp(0, 65535);
        case T::SShort:
            return clamp(-32768, 32767);
        case T::Long:
            return clamp(0, 4294967295.0);
        default:
            return clamp(-2147483648.0, 2147483647.0);
    }
}

// The expected value is the fraction that the conversion helpers choose, not x itself. Infinite,
// NaN, huge and tiny inputs are thus expected as whatever finite fraction the helpers turn them
// into. The cast to double keeps the division from being an integer one.
double fractionOf(float x, uint16_t type) {
    if (type == T::SRational) {
        const JTiffSRational r = tiffSRational(x);
        return double(r.numerator) / r.denominator;
    }
    const JTiffRational r = tiffRational(x);
    return double(r.numerator) / r.denominator;
}

// Collects the differences between what was written and what was read.
class Compare {
public:
    Compare(const JImageMetadata& source, const JImageMetadata& read, std::ostringstream& log)
        : m_log(log) {
        (void)source;
        (void)read;
    }

    // Both sides go through textOf, so the texts are compared and not the raw characters stored. A
    // field that should not be written must also be unset on reading; for a written one, an empty
    // text and an unset field count as the same.
    void text(const char* name, const JArray<char>& s, const JArray<char>& g, bool written) {
        const QByteArray want = written ? textOf(s) : QByteArray();
        if (textOf(g) != want || (!written && g.isSet()))
            m_log << name << ": text differs\n";
    }
    // want is given only where the file should hold something other than the source bytes, such as
    // padded IPTC. Its default is a null QByteArray, which means that the source itself is
    // expected.
    void bytes(const char* name, const JArray<uint8_t>& s, const JArray<uint8_t>& g, bool written,
               QByteArray want = QByteArray()) {
        if (written && want.isNull())
            want = QByteArray(reinterpret_cast<const char*>(s.data()), s.count());
        const QByteArray got(reinterpret_cast<const char*>(g.data()), g.count());
        // QByteArray treats null and empty as equal here, so this check does not tell an unset
        // array from an empty one.
        if (got != (written ? want : QByteArray()))
            m_log << name << ": " << got.size() << " bytes read, " << want.size() << " written\n";
    }
    void ints(const char* name, const JArray<int32_t>& s, const JArray<int32_t>& g, uint16_t type,
              bool written) {
        if (!written || !s.isSet()) {
            if (g.isSet())
                m_log << name << ": not written but read\n";
            return;
        }
        // When the counts differ, same starts out false and the loop does not run at all, which
        // keeps g.at(i) within its array.
        bool same = g.count() == s.count();
        for (int32_t i = 0; same && i < s.count(); ++i)
            same = *g.at(i) == clampTo(*s.at(i), type);
        if (!same)
            m_log << name << ": values differ\n";
    }
    // The two sides may have different value types, for example an int32_t expectation against a
    // field declared otherwise. Comparing as double avoids signed and unsigned mixing and loses
    // nothing for 32-bit values.
    template <typename A, typename B>
    void optInt(const char* name, const JOptional<A>& s, const JOptional<B>& g, uint16_t type,
                bool written) {
        if (!written || !s.isSet()) {
            if (g.isSet())
                m_log << name << ": not written but read\n";
            return;
        }
        // The expected value is the clamped one, while the message shows the source value as it
        // was before clamping. In the message -0.5 marks a field that was not read, since no
        // integer field can hold it.
        if (!g.isSet() || double(g.value()) != double(clampTo(double(s.value()), type)))
            m_log << name << ": " << double(s.value()) << " written, "
                  << (g.isSet() ? double(g.value()) : -0.5) << " read\n";
    }
    void real(const char* name, float s, float g, uint16_t type) {
        const double want = fractionOf(s, type);
        // The tolerance is relative and leaves room for the rounding of the fraction to float.
        // With an expected 0 it shrinks to nothing, so exactly 0 must come back. The test is
        // written as a negated <= so that a NaN on either side, for which every ordering
        // comparison is false, is logged as a difference.
        if (!(std::fabs(double(g) - want) <= 1e-6 * std::fabs(want)))
            m_log << name << ": " << s << " written as " << want << ", " << g << " read\n";
    }
    void optReal(const char* name, const JOptional<float>& s, const JOptional<float>& g,
                 uint16_t type, bool written) {
        if (!written || !s.isSet()) {
            if (g.isSet())
                m_log << name << ": not written but read\n";
            return;
        }
        if (!g.isSet())
            m_log << name << ": not read\n";
        else
            real(name, s.value(), g.value(), type);
    }
    void reals(const char* name, const JArray<float>& s, const JArray<float>& g, uint16_t type,
               bool written) {
        if (!written || !s.isSet()) {
            if (g.isSet())
                m_log << name << ": not written but read\n";
            return;
        }
        // The counts are compared before the values, because the loop below indexes both arrays by
        // the source's count.
        if (g.count() != s.count()) {
            m_log << name << ": " << g.count() << " values read, " << s.count() << " written\n";
            return;
        }
        for (int32_t i = 0; i < s.count(); ++i)
            real(name, *s.at(i), *g.at(i), type);
    }
    // One value of an array: the mean of a range of two, else the first.
    void oneOf(const char* name, const JArray<float>& s, const JArray<float>& g, uint16_t type,
               bool written) {
        if (!written || !s.isSet()) {
            if (g.isSet())
                m_log << name << ": not written but read\n";
            return;
        }
        // A source of {24, 70} is expected as the single value 47. The mean is formed in double
        // and rounded to float once. Infinities of opposite sign give NaN, which fractionOf then
        // handles like any other NaN. Taking element 0 relies on a set array holding at least one
        // value.
        const float v =
            s.count() == 2 ? float((double(*s.at(0)) + double(*s.at(1))) / 2) : *s.at(0);
        if (g.count() != 1)
            m_log << name << ": " << g.count() << " values read for one\n";
        else
            real(name, v, *g.at(0), type);
    }

private:
    // Held by reference, so the stream must outlive the Compare. A mismatch only adds to the log
    // and the comparison goes on, so one run names all the fields that differ.
    std::ostringstream& m_log;
};

// Five bytes become eight for a multiple of 4, while eight bytes or none stay as they are.
// multiple must not be zero.
QByteArray padded(const JArray<uint8_t>& a, int32_t multiple) {
    QByteArray b(reinterpret_cast<const char*>(a.data()), a.count());
    while (b.size() % multiple)
        b.append('\0');
    return b;
}

QByteArray exifCfaPattern(const JImageMetadata& r) {
    QByteArray b(reinterpret_cast<const char*>(r.cfaPattern.data()), r.cfaPattern.count());
    const JArray<int32_t>& d = r.cfaRepeatPatternDim;
    // The size is put in front only if both dimensions are positive, fit in 16 bits and multiply
    // to the number of pattern bytes; otherwise the pattern is expected unchanged. The product is
    // taken in 64 bits because 65535 * 65535 would overflow an int32_t.
    if (d.count() == 2 && *d.at(0) > 0 && *d.at(1) > 0 && *d.at(0) <= 65535 && *d.at(1) <= 65535 &&
        int64_t(*d.at(0)) * *d.at(1) == r.cfaPattern.count()) {
        // The record has rows first, but the prefix has columns first, each as a 16-bit number
        // with its low byte in front. Dimensions {2, 3} with six pattern bytes give the prefix 03
        // 00 02 00 and ten bytes in all.
        const uint16_t rows = uint16_t(*d.at(0)), cols = uint16_t(*d.at(1));
        const char size[4] = {char(cols & 0xFF), char(cols >> 8), char(rows & 0xFF),
                              char(rows >> 8)};
        b.prepend(QByteArray(size, 4));
    }
    return b;
}

// Every field of the record against the writer's rules for the flavour.
// Not carried, each for a reason:
// - width, height, pixel type, depth, compression, file type: they describe
//   the file written, not the record (checked by the pixel test);
// - dateTime: replaced by the time of the save;
// - subSecTime: the fraction of that replaced DateTime;
// - compressedBitsPerPixel, the YCbCr fields, pixel dimensions, components
//   configuration: they describe compressed data, and these files hold none;
// - exposureCompensation: no tag;
// - maker-note sub-records: their layout is the camera maker's own.
std::string compareRecords(const JImageMetadata& s, const JImageMetadata& g, int32_t type,
                           bool gps) {
    // Here s is the record that was saved and g the one read back. The bool passed to each check
    // says whether this flavour should carry the tag; if it is false, the field must be absent
    // from g. An empty result means that everything matched.
    std::ostringstream log;
    Compare c(s, g, log);
    const bool ep = JImageFileType(type) == JImageFileType::TiffEp,
               exif = JImageFileType(type) == JImageFileType::TiffExif;
    const bool tags = ep || exif;  // the exposure tags: in IFD0 or in EXIF's

    c.text("imageDescription", s.imageDescription, g.imageDescription, true);
    c.text("make", s.make, g.make, true);
    c.text("model", s.model, g.model, true);
    c.optInt("orientation", s.orientation, g.orientation, T::Short, true);
    // An unset resolution reads back as the reader's 72 dpi default.
    if (s.xResolution.isSet())
        c.optReal("xResolution", s.xResolution, g.xResolution, T::Rational, true);
    if (s.yResolution.isSet())
        c.optReal("yResolution", s.yResolution, g.yResolution, T::Rational, true);
    if (g.resolutionUnit != s.resolutionUnit)
        log << "resolutionUnit differs\n";
    c.text("software", s.software, g.software, true);
    c.text("artist", s.artist, g.artist, true);
    c.text("copyright", s.copyright, g.copyright, true);
    // IPTC goes as whole LONGs: zero bytes pad it to a multiple of four.
    // Without GPS only its datasets that give no place go, and these random
    // bytes hold none a reader can trust.
    const JArray<uint8_t> iptcWithoutGps = iptcWithoutPosition(s.iptc);
    // Both choices are lvalues of the same type, so this binds to one of them without a copy.
    // iptcWithoutGps is a named local for that reason: it has to live as long as the reference.
    const JArray<uint8_t>& iptc = gps ? s.iptc : iptcWithoutGps;
    // The flag is taken from the chosen array, so if removing the position leaves nothing, nothing
    // may be read back either.
    c.bytes("iptc", iptc, g.iptc, iptc.isSet(), padded(iptc, 4));
    c.bytes("iccProfile", s.iccProfile, g.iccProfile, true);
    // Without GPS a packet that is no XML (these random bytes) is left out.
    c.bytes("xmp", s.xmp, g.xmp, gps);

    c.ints("cfaRepeatPatternDim", s.cfaRepeatPatternDim, g.cfaRepeatPatternDim, T::Short, ep);
    // EXIF's form of the pattern carries the repeat size in front.
    c.bytes("cfaPattern", s.cfaPattern, g.cfaPattern, tags,
            exif ? exifCfaPattern(s) : QByteArray());
    // The text takes precedence over the number. When a record has both, no numeric level may come
    // back in any flavour, which the empty optional with a false flag checks.
    if (s.batteryLevelText.isSet()) {
        c.text("batteryLevelText", s.batteryLevelText, g.batteryLevelText, ep);
        c.optReal("batteryLevel", JOptional<float>(), g.batteryLevel, T::Rational, false);
    } else {
        c.optReal("batteryLevel", s.batteryLevel, g.batteryLevel, T::Rational, ep);
    }
    // The TIFF/EP flavour keeps these fields as whole arrays, the EXIF flavour reduces each to one
    // value. In the plain flavour exif is false, so the second branch only checks that none of
    // them was read. Note that subjectDistance is a signed fraction in the first branch and an
    // unsigned one in the second.
    if (ep) {
        c.reals("exposureTime", s.exposureTime, g.exposureTime, T::Rational, true);
        c.reals("fNumber", s.fNumber, g.fNumber, T::Rational, true);
        c.reals("brightnessValue", s.brightnessValue, g.brightnessValue, T::SRational, true);
        c.reals("exposureBiasValue", s.exposureBiasValue, g.exposureBiasValue, T::SRational, true);
        c.reals("subjectDistance", s.subjectDistance, g.subjectDistance, T::SRational, true);
        c.reals("focalLength", s.focalLength, g.focalLength, T::Rational, true);
        c.reals("flashEnergy", s.flashEnergy, g.flashEnergy, T::Rational, true);
        c.reals("exposureIndex", s.exposureIndex, g.exposureIndex, T::Rational, true);
    } else {
        c.oneOf("exposureTime", s.exposureTime, g.exposureTime, T::Rational, exif);
        c.oneOf("fNumber", s.fNumber, g.fNumber, T::Rational, exif);
        c.oneOf("brightnessValue", s.brightnessValue, g.brightnessValue, T::SRational, exif);
        c.oneOf("exposureBiasValue", s.exposureBiasValue, g.exposureBiasValue, T::SRational, exif);
        c.oneOf("subjectDistance", s.subjectDistance, g.subjectDistance, T::Rational, exif);
        c.oneOf("focalLength", s.focalLength, g.focalLength, T::Rational, exif);
        c.oneOf("flashEnergy", s.flashEnergy, g.flashEnergy, T::Rational, exif);
        c.oneOf("exposureIndex", s.exposureIndex, g.exposureIndex, T::Rational, exif);
    }
    c.optInt("exposureProgram", s.exposureProgram, g.exposureProgram, T::Short, tags);
    c.text("spectralSensitivity", s.spectralSensitivity, g.spectralSensitivity, tags);
    c.ints("isoSpeedRatings", s.isoSpeedRatings, g.isoSpeedRatings, T::Short, tags);
    c.bytes("oecf", s.oecf, g.oecf, tags);
    c.optInt("interlace", s.interlace, g.interlace, T::Short, ep);
    c.ints("timeZoneOffset", s.timeZoneOffset, g.timeZoneOffset, T::SShort, ep);
    c.optInt("selfTimerMode", s.selfTimerMode, g.selfTimerMode, T::Short, ep);
    c.text("dateTimeOriginal", s.dateTimeOriginal, g.dateTimeOriginal, tags);
    c.optReal("shutterSpeedValue", s.shutterSpeedValue, g.shutterSpeedValue, T::SRational, tags);
    c.optReal("apertureValue", s.apertureValue, g.apertureValue, T::Rational, tags);
    c.optReal("maxApertureValue", s.maxApertureValue, g.maxApertureValue, T::Rational, tags);
    c.optInt("meteringMode", s.meteringMode, g.meteringMode, T::Short, tags);
    c.optInt("lightSource", s.lightSource, g.lightSource, T::Short, tags);
    c.optInt("flash", s.flash, g.flash, T::Short, tags);
    c.bytes("spatialFrequencyResponse", s.spatialFrequencyResponse, g.spatialFrequencyResponse,
            tags);
    c.bytes("noise", s.noise, g.noise, ep);
    c.optReal("focalPlaneXResolution", s.focalPlaneXResolution, g.focalPlaneXResolution,
              T::Rational, tags);
    c.optReal("focalPlaneYResolution", s.focalPlaneYResolution, g.focalPlaneYResolution,
              T::Rational, tags);
    c.optInt("focalPlaneResolutionUnit", s.focalPlaneResolutionUnit, g.focalPlaneResolutionUnit,
             T::Short, tags);
    c.optInt("imageNumber", s.imageNumber, g.imageNumber, T::Long, ep);
    c.text("securityClassification", s.securityClassification, g.securityClassification, ep);
    c.text("imageHistory", s.imageHistory, g.imageHistory, ep);
    c.ints("subjectLocation", s.subjectLocation, g.subjectLocation, T::Short, tags);
    c.optInt("sensingMethod", s.sensingMethod, g.sensingMethod, T::Short, tags);

    c.text("dateTimeDigitized", s.dateTimeDigitized, g.dateTimeDigitized, exif);
    c.bytes("userComment", s.userComment, g.userComment, exif);
    c.text("subSecTimeOriginal", s.subSecTimeOriginal, g.subSecTimeOriginal, exif);
    c.text("subSecTimeDigitized", s.subSecTimeDigitized, g.subSecTimeDigitized, exif);
    // The EXIF flavour is expected to state a colour space in every case, so the expectation is
    // always a set optional. A record with an ICC profile reads back 65535 whatever its own
    // colorSpace says, and so does one with neither.
    c.optInt("colorSpace",
             JOptional<int32_t>(s.iccProfile.isSet() ? 65535 : s.colorSpace.valueOr(65535)),
             g.colorSpace, T::Short, exif);
    c.text("relatedSoundFile", s.relatedSoundFile, g.relatedSoundFile, exif);
    c.bytes("fileSource", s.fileSource, g.fileSource, exif);
    // Only the low byte is expected, not a clamped value: 300 reads back as 44, where clampTo
    // alone would give 255. Masking first leaves the clamp in optInt nothing to change.
    c.optInt(
        "sceneType",
        s.sceneType.isSet() ? JOptional<int32_t>(s.sceneType.value() & 0xFF) : JOptional<int32_t>(),
        g.sceneType, T::Byte, exif);
    c.optInt("customRendered", s.customRendered, g.customRendered, T::Short, exif);
    c.optInt("exposureMode", s.exposureMode, g.exposureMode, T::Short, exif);
    c.optInt("whiteBalance", s.whiteBalance, g.whiteBalance, T::Short, exif);
    c.optReal("digitalZoomRatio", s.digitalZoomRatio, g.digitalZoomRatio, T::Rational, exif);
    c.optInt("focalLengthIn35mmFilm", s.focalLengthIn35mmFilm, g.focalLengthIn35mmFilm, T::Short,
             exif);
    c.optInt("sceneCaptureType", s.sceneCaptureType, g.sceneCaptureType, T::Short, exif);
    c.optInt("gainControl", s.gainControl, g.gainControl, T::Short, exif);
    c.optInt("contrast", s.contrast, g.contrast, T::Short, exif);
    c.optInt("saturation", s.saturation, g.saturation, T::Short, exif);
    c.optInt("sharpness", s.sharpness, g.sharpness, T::Short, exif);
    c.bytes("deviceSettingDescription", s.deviceSettingDescription, g.deviceSettingDescription,
            exif);
    c.optInt("subjectDistanceRange", s.subjectDistanceRange, g.subjectDistanceRange, T::Short,
             exif);
    c.text("imageUniqueId", s.imageUniqueId, g.imageUniqueId, exif);

    // GPS: a directory only with data and when asked; it always states its
    // version, 2.2 unless the record has its own.
    bool hasGps = false;
    if (s.gps) {
// A GPS object in which no field is set counts as no data, so the mere existence of s.gps is not
// enough to expect a directory.
#define RT_ANY_GPS(Ty, name, tag) hasGps = hasGps || s.gps->name.isSet();
        JGPSINFO_FIELDS(RT_ANY_GPS)
#undef RT_ANY_GPS
    }
    const bool gpsWritten = gps && hasGps;
    // Fields are compared only when a directory was both expected and read. gpsWritten implies
    // that s.gps exists, so both pointers can be dereferenced in the branch below.
    if (bool(g.gps) != gpsWritten) {
        log << "gps: directory " << (g.gps ? "read" : "missing") << "\n";
    } else if (gpsWritten) {
        const JGpsInfo& a = *s.gps;
        const JGpsInfo& b = *g.gps;
        JArray<uint8_t> version;
        // The length is given explicitly because the literal contains zero bytes and cannot be
        // measured as a C string.
        version.assign(reinterpret_cast<const uint8_t*>("\x02\x02\x00\x00"), 4);
        c.bytes("gps.versionId", a.versionId.isSet() ? a.versionId : version, b.versionId, true);
        c.text("gps.latitudeRef", a.latitudeRef, b.latitudeRef, true);
        c.reals("gps.latitude", a.latitude, b.latitude, T::Rational, true);
        c.text("gps.longitudeRef", a.longitudeRef, b.longitudeRef, true);
        c.reals("gps.longitude", a.longitude, b.longitude, T::Rational, true);
        c.optInt("gps.altitudeRef", a.altitudeRef, b.altitudeRef, T::Byte, true);
        c.optReal("gps.altitude", a.altitude, b.altitude, T::Rational, true);
        c.reals("gps.timeStamp", a.timeStamp, b.timeStamp, T::Rational, true);
        c.text("gps.satellites", a.satellites, b.satellites, true);
        c.text("gps.status", a.status, b.status, true);
        c.text("gps.measureMode", a.measureMode, b.measureMode, true);
        c.optReal("gps.dop", a.dop, b.dop, T::Rational, true);
        c.text("gps.speedRef", a.speedRef, b.speedRef, true);
        c.optReal("gps.speed", a.speed, b.speed, T::Rational, true);
        c.text("gps.trackRef", a.trackRef, b.trackRef, true);
        c.optReal("gps.track", a.track, b.track, T::Rational, true);
        c.text("gps.imgDirectionRef", a.imgDirectionRef, b.imgDirectionRef, true);
        c.optReal("gps.imgDirection", a.imgDirection, b.imgDirection, T::Rational, true);
        c.text("gps.mapDatum", a.mapDatum, b.mapDatum, true);
        c.text("gps.destLatitudeRef", a.destLatitudeRef, b.destLatitudeRef, true);
        c.reals("gps.destLatitude", a.destLatitude, b.destLatitude, T::Rational, true);
        c.text("gps.destLongitudeRef", a.destLongitudeRef, b.destLongitudeRef, true);
        c.reals("gps.destLongitude", a.destLongitude, b.destLongitude, T::Rational, true);
        c.text("gps.destBearingRef", a.destBearingRef, b.destBearingRef, true);
        c.optReal("gps.destBearing", a.destBearing, b.destBearing, T::Rational, true);
        c.text("gps.destDistanceRef", a.destDistanceRef, b.destDistanceRef, true);
        c.optReal("gps.destDistance", a.destDistance, b.destDistance, T::Rational, true);
        c.bytes("gps.processingMethod", a.processingMethod, b.processingMethod, true);
        c.bytes("gps.areaInformation", a.areaInformation, b.areaInformation, true);
        c.text("gps.dateStamp", a.dateStamp, b.dateStamp, true);
        c.optInt("gps.differential", a.differential, b.differential, T::Short, true);
    }
    // A reader that leaves fileType unset is taken to mean plain TIFF, so the absence of the field
    // is a difference only for the other two flavours.
    if (g.fileType.valueOr(JImageFileType::Tiff) != JImageFileType(type))
        log << "fileType: " << int32_t(g.fileType.valueOr(JImageFileType::Tiff)) << " read\n";
    return log.str();
}

}  // namespace

TEST(TiffRoundTrip, RecordsFromRandomBytesComeBackAsWritten) {
    TestDir dir;
    MemImage img(3, 2);
    // The flavour repeats every 3 seeds and the GPS switch every 4, so any 12 seeds in a row cover
    // all six combinations of the two. The seeds without GPS, 4, 8 and 12, have types 1, 2 and 0.
    // Changing either divisor so that they share a factor could leave combinations out.
    for (uint32_t seed = 1; seed <= 45; ++seed) {
        ByteSource bytes(seed);
        JImageMetadata source;
        fillRecord(source, bytes);
        const int32_t type = int32_t(seed % 3);
        JSaveInfo info = saveInfo(dir.file("rt.tif"), type, 8, 0);
        info.saveGPS = seed % 4 != 0;
        writeTiffFile(source, img, info, nullptr);
        // A fresh record for each seed, so that no field left over from an earlier read can hide
        // one that was not read this time.
        JImageMetadata read;
        readTiffInfo(info.path, read);
        const std::string differences = compareRecords(source, read, type, info.saveGPS);
        EXPECT_TRUE(differences.empty()) << "seed " << seed << ", file type " << type << ":\n"
                                         << differences;
    }
}

TEST(TiffRoundTrip, PhotoRecordAndPixelsInEveryFlavour) {
    TestDir dir;
    MemImage img(33, 9);
    // The largest values, at x = 32 and y = 8, are 63976, 56104 and 54016, so no channel wraps at
    // 16 bits. A larger image or larger factors would make the casts cut values off.
    for (int32_t y = 0; y < img.height(); ++y)
        for (int32_t x = 0; x < img.width(); ++x)
            img.at(x, y) = {uint16_t(x * 1999 + y), uint16_t(y * 7001 + x * 3),
                            uint16_t(x * y * 211), 65535};
    for (int32_t type : {0, 1, 2})
        for (int32_t depth : {8, 16})
            for (int32_t pixelType : {0, 1}) {
                JImageMetadata source;
                tiffrecord::fillPhoto(source);
                JSaveInfo info = saveInfo(dir.file("p.tif"), type, depth, pixelType);
                writeTiffFile(source, img, info, nullptr);

                // Pixels and record are both read through one open file, whereas the test above
                // goes through readTiffInfo. The file is closed before the next turn saves to the
                // same path.
                JTiffFile file;
                file.open(info.path);
                file.validatedImage();
                MemImage back(img.width(), img.height());
                file.readPixels(back, nullptr);
                JImageMetadata read;
                file.readMetadata(read);
                file.close();

                // The last argument expects GPS data to be saved. This test does not touch
                // info.saveGPS, so it depends on the value that saveInfo sets.
                EXPECT_EQ(compareRecords(source, read, type, true), "")
                    << "type " << type << ", " << depth << " bit, pixel type " << pixelType;
                // depth and pixelType describe the file and are skipped by compareRecords, so they
                // are checked here.
                EXPECT_EQ(read.depth.value(), depth);
                EXPECT_EQ(read.pixelType.value(), JPixelType(pixelType));
                // Wrong pixels are counted and reported once, instead of up to 297 separate
                // failures per file.
                int32_t wrong = 0;
                for (int32_t y = 0; y < img.height(); ++y)
                    for (int32_t x = 0; x < img.width(); ++x) {
                        const JPixel16 p = img.at(x, y);
                        const JPixel16 q = back.at(x, y);
                        // The weights add up to 65536, so the shift by 16 below divides by their
                        // sum and white stays 65535. The largest sum, 65535 * 65536, still fits in
                        // 32 unsigned bits. A pixel of (1000, 2000, 3000) sums to 118987000 and
                        // gives grey 1815, with the fraction dropped.
                        const uint32_t grey = 19589u * p.r + 38443u * p.g + 7504u * p.b;
                        JPixel16 want = pixelType
                                            ? JPixel16{uint16_t(grey >> 16), uint16_t(grey >> 16),
                                                       uint16_t(grey >> 16), 65535}
                                            : JPixel16{p.r, p.g, p.b, 65535};
                        // An 8-bit file keeps only the high byte, which is spread back to 16 bits
                        // by the factor 257: 0x1234 is expected as 0x1212, and 255 becomes 65535.
                        // For grey the cut comes after the weighting at full depth; cutting the
                        // channels first could give another result.
                        if (depth == 8)
                            want = {uint16_t((want.r >> 8) * 257), uint16_t((want.g >> 8) * 257),
                                    uint16_t((want.b >> 8) * 257), 65535};
                        wrong += !(q == want);
                    }
                EXPECT_EQ(wrong, 0) << "type " << type << ", " << depth << " bit";
            }
}
