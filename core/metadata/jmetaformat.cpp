/*
 * Turns optional values, arrays and codes of image metadata into display strings, with dashes
 * standing for whatever is not set. Most public functions are thin: they test for a value, or hand
 * an element formatter to one of two templates, one for ranges and one for lists. Text and raw
 * bytes share one decoder, and its callers limit the bytes before decoding and add the dots
 * afterwards.
 */
#include "core/metadata/jmetaformat.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstdint>

#include "core/metadata/jrational.h"

namespace {

const int32_t kMaxShown = 32;  // bytes shown of a text or byte field

QString unset() {
    return QStringLiteral("---");
}

// Bytes of a tag as text: UTF-8 when they are UTF-8, else one Latin-1 character
// per byte, so that no byte is lost to a replacement character. A cut text may
// end inside a UTF-8 sequence; that partial character is dropped.
QString bytesToText(const char* bytes, int32_t n, bool cut) {
    const QByteArrayView view(bytes, n);
    // Stateless makes a sequence that breaks off at the end an error, whereas Default merely holds
    // it back. A lone final byte 0xC3 is therefore dropped from a cut text, but sends an uncut one
    // to the Latin-1 fallback, where it shows as a character.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           cut ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(view);
    if (!decoder.hasError())
        return text;
    return QString::fromLatin1(view);
}

QString fractionText(float v) {
    const JRational r{double(v)};
    return QString::number(r.numerator()) + QLatin1Char('/') + QString::number(r.denominator());
}

// Gives 0.333333 for a third and 1.23457e+06 for 1234567.
QString floatText(float v) {
    return QString::number(double(v), 'g', 6);
}

// Relies on isSet() to mean at least one element. Elements after the second are ignored, so 1, 3,
// 5 gives "1 to 3".
template <typename T, typename F>
QString rangeText(const JArray<T>& a, F text) {
    if (!a.isSet())
        return unset();
    if (a.count() == 1)
        return text(*a.at(0));
    return text(*a.at(0)) + QStringLiteral(" to ") + text(*a.at(1));
}

template <typename T, typename F>
QString listText(const JArray<T>& a, F text) {
    if (!a.isSet())
        return unset();
    QString out = QStringLiteral("[");
    for (int32_t i = 0; i < a.count(); ++i) {
        if (i > 0)
            out += QLatin1Char(' ');
        out += text(*a.at(i));
    }
    return out + QLatin1Char(']');
}

}  // namespace

QString formatText(const JArray<char>& text, int32_t maxBytes) {
    if (!text.isSet())
        return unset();
    // The terminating zero byte is not shown; a text stored without one is.
    const int32_t n = text.data()[text.count() - 1] == '\0' ? text.count() - 1 : text.count();
    // A negative limit counts as 0, which leaves just the dots for a non-empty text. With 40
    // characters and a closing zero, n is 40, so a limit of 32 shows 32 bytes and the dots, while
    // a limit of 40 shows the whole text without them.
    maxBytes = std::max(maxBytes, 0);
    const bool cut = n > maxBytes;
    QString out = bytesToText(text.data(), std::min(n, maxBytes), cut);
    for (QChar& c : out)
        if (!c.isPrint())
            c = QLatin1Char(' ');
    if (cut)
        out += QStringLiteral("...");
    return out;
}

// Zero bytes count towards the limit and are kept, a closing one included, unlike in formatText.
QString formatBytesAsText(const JArray<uint8_t>& bytes) {
    if (!bytes.isSet())
        return unset();
    const bool cut = bytes.count() > kMaxShown;
    QString out = bytesToText(reinterpret_cast<const char*>(bytes.data()),
                              std::min(bytes.count(), kMaxShown), cut);
    if (cut)
        out += QStringLiteral("...");
    return out;
}

QString formatInt(const JOptional<int32_t>& v) {
    return v.isSet() ? QString::number(v.value()) : unset();
}

QString formatUnsigned(const JOptional<uint32_t>& v) {
    return v.isSet() ? QString::number(v.value()) : unset();
}

QString formatByte(const JOptional<uint8_t>& v) {
    return v.isSet() ? QString::number(unsigned(v.value())) : unset();
}

QString formatFloat(const JOptional<float>& v) {
    return v.isSet() ? floatText(v.value()) : unset();
}

QString formatRational(const JOptional<float>& v) {
    return v.isSet() ? fractionText(v.value()) : unset();
}

QString formatIntRange(const JArray<int32_t>& a) {
    return rangeText(a, [](int32_t v) { return QString::number(v); });
}

QString formatFloatRange(const JArray<float>& a) {
    return rangeText(a, floatText);
}

QString formatRationalRange(const JArray<float>& a) {
    return rangeText(a, fractionText);
}

QString formatIntList(const JArray<int32_t>& a) {
    return listText(a, [](int32_t v) { return QString::number(v); });
}

QString formatByteList(const JArray<uint8_t>& a) {
    return listText(a, [](uint8_t v) { return QString::number(unsigned(v)); });
}

QString formatFloatList(const JArray<float>& a) {
    return listText(a, floatText);
}

QString formatPixelType(const JOptional<JPixelType>& v) {
    if (!v.isSet())
        return unset();
    // A set value other than Rgb reads as grayscale.
    return v.value() == JPixelType::Rgb ? JTR("RGB") : JTR("Grayscale");
}

QString formatFileType(JImageFileType code) {
    switch (code) {
        case JImageFileType::Tiff:
            return JTR("Tiff");
        case JImageFileType::TiffEp:
            return JTR("Tiff/EP");
        case JImageFileType::TiffExif:
            return JTR("Tiff/Exif");
        case JImageFileType::Jpeg:
            return JTR("JPEG");
        case JImageFileType::JpegExif:
            return JTR("JPEG/Exif");
    }
    // Reached by a code that none of the cases names, which then looks the same as an unset field.
    return unset();
}

QString formatResolutionUnit(JResolutionUnit code) {
    switch (code) {
        case JResolutionUnit::Inch:
            return JTR("Inch");
        case JResolutionUnit::Centimeter:
            return JTR("Centimeter");
    }
    // A unit without a case gets a word here, not the dashes that formatFileType gives.
    return JTR("Unspecified");
}

QString formatCompression(JCompression code) {
    return code == JCompression::Jpeg ? JTR("JPEG") : JTR("None");
}
