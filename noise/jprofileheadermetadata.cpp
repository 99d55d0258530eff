// A profile header filled from an image's metadata record.

#include <QStringDecoder>

#include "core/jutil.h"
#include "core/metadata/jimagemetadata.h"
#include "noise/jprofileheader.h"

namespace {

// An ASCII tag's text up to its first NUL, never past its count. Cameras
// write UTF-8 or Latin-1 here; bytes that are not valid UTF-8 are taken one
// Latin-1 character each, so that no byte turns into a replacement mark.
QString tagText(const JArray<char>& tag) {
    const QByteArray bytes = textOf(tag);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

// Sets a text field from a tag with text before its first NUL; an empty tag
// leaves the field alone, as a missing one does.
void setFromTag(JOptional<QString>& field, const JArray<char>& tag) {
    if (textLength(tag) > 0)
        field.set(tagText(tag));
}

// Whole megapixels of an image, 0 without a usable size. The product is
// taken in 64 bits: large panoramas exceed 2^31 pixels.
int32_t megapixelsOf(const JOptional<int32_t>& width, const JOptional<int32_t>& height) {
    const int64_t w = width.valueOr(0);
    const int64_t h = height.valueOr(0);
    if (w <= 0 || h <= 0)
        return 0;
    return roundToInt(float(w * h) / 1000000.0f);
}

}  // namespace

void JProfileHeader::fillFromMetadata(const JImageMetadata& m) {
    setFromTag(maker, m.make);
    setFromTag(model, m.model);
    if (m.isoSpeedRatings.isSet())
        iso.set(*m.isoSpeedRatings.at(0));
    if (m.exposureTime.isSet())
        shutterspeed.set(*m.exposureTime.at(0));
    if (m.exposureCompensation.isSet())
        exposurecomp.set(m.exposureCompensation.value());
    if (m.sharpness.isSet())
        setSharpnessFromExif(m.sharpness.value());
    if (m.contrast.isSet())
        setContrastFromExif(m.contrast.value());
    if (m.saturation.isSet())
        setSaturationFromExif(m.saturation.value());
    // EXIF LightSource codes are the header's illuminant codes.
    if (m.lightSource.isSet())
        illuminant.set(m.lightSource.value());
    setFromTag(author, m.artist);
    // Only sRGB has a name; "uncalibrated" (65535) says nothing to match on.
    if (m.colorSpace.isSet() && m.colorSpace.value() == 1)
        colorspace.set(QStringLiteral("sRGB"));
    // 2 "JPEG Fine" for an image that came from a JPEG file, 1 "RAW/Tiff" otherwise.
    if (m.jpegSource.isSet())
        quality.set(m.jpegSource.value() != JJpegSource::Tiff ? 2 : 1);
    megapixels.set(megapixelsOf(m.width, m.height));
}
