// Display texts of the profile header fields and the default name of a
// profile file.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/jutil.h"
#include "core/metadata/jrational.h"
#include "noise/jprofileheader.h"

namespace {

const QString kUnset = QStringLiteral("---");
const QString kUnknown = QStringLiteral("???");

QString textOr(const JOptional<QString>& field) {
    return field.isSet() ? field.value() : kUnset;
}
QString numberOr(const JOptional<int32_t>& field) {
    return field.isSet() ? QString::number(field.value()) : kUnset;
}

// An exposure time below one second as its short fraction p/q (1/250,
// 1/60, 3/10).
QString fractionText(double t) {
    const JRational r(t);
    return QString::number(r.numerator()) + QLatin1Char('/') + QString::number(r.denominator());
}

// A number as C's printf prints it in the "C" locale ("%.2f" is
// cFormat(v, fixed, 2), "%.0e" is cFormat(v, scientific, 0)). Qt's own
// formatter rounds exact halves away from zero (2.5 gives 3, printf gives 2),
// and the user's locale must not put a decimal comma into file names.
QString cFormat(double v, std::chars_format format, int precision) {
    char buf[512];  // room for any double in fixed notation
    const auto r = std::to_chars(buf, buf + sizeof buf, v, format, precision);
    if (r.ec != std::errc())
        return QString();
    return QString::fromLatin1(buf, r.ptr - buf);
}
QString cFixed(double v, int precision) {
    return cFormat(v, std::chars_format::fixed, precision);
}

// roundToInt for values read from files: NaN and values beyond the integer
// range would make the conversion undefined.
int32_t roundForName(float v) {
    if (std::isnan(v))
        return 0;
    return roundToInt(std::clamp(v, -2.0e9f, 2.0e9f));
}

}  // namespace

QString JProfileHeader::makerText() const {
    return textOr(maker);
}
QString JProfileHeader::modelText() const {
    return textOr(model);
}
QString JProfileHeader::filmText() const {
    return textOr(film);
}
QString JProfileHeader::colorSpaceText() const {
    return textOr(colorspace);
}
QString JProfileHeader::authorText() const {
    return textOr(author);
}
QString JProfileHeader::commentText() const {
    return textOr(comment);
}
QString JProfileHeader::megapixelsText() const {
    return numberOr(megapixels);
}
QString JProfileHeader::isoText() const {
    return numberOr(iso);
}

QString JProfileHeader::multisamplingText() const {
    if (!multisampling.isSet())
        return kUnset;
    return QString::number(multisampling.value()) + QLatin1Char('X');
}

QString JProfileHeader::shutterSpeedText() const {
    if (!shutterspeed.isSet())
        return kUnset;
    const float t = shutterspeed.value();
    if (t < 1.0f)
        return fractionText(double(t));
    if (t < 60.0f)
        return cFixed(t, 0) + QStringLiteral(" sec");
    return cFixed(t / 60.0f, 0) + QStringLiteral(" min");
}

QString JProfileHeader::exposureCompText() const {
    if (!exposurecomp.isSet())
        return kUnset;
    return cFixed(exposurecomp.value(), 2) + QStringLiteral(" stops");
}

QString JProfileHeader::illuminantText() const {
    if (!illuminant.isSet())
        return kUnset;
    return choiceLabel(illuminant.value(), illuminantChoices(), kUnknown);
}

QString JProfileHeader::levelText(const JOptional<int32_t>& field) {
    if (!field.isSet())
        return kUnset;
    return choiceLabel(field.value(), levelChoices(), kUnknown);
}

QString JProfileHeader::sharpnessText() const {
    return levelText(sharpness);
}
QString JProfileHeader::contrastText() const {
    return levelText(contrast);
}
QString JProfileHeader::saturationText() const {
    return levelText(saturation);
}

QString JProfileHeader::qualityText() const {
    if (!quality.isSet())
        return kUnset;
    return choiceLabel(quality.value(), qualityChoices(), kUnknown);
}

QString JProfileHeader::temperatureText() const {
    if (!temperature.isSet())
        return kUnset;
    const float c = temperature.value();
    const float f = c * 1.8f + 32.0f;
    return cFixed(c, 0) + QStringLiteral("C/") + cFixed(f, 0) + QLatin1Char('F');
}

QString fileNamePart(const char* prefix, bool isSet, int32_t n) {
    return isSet ? QString::asprintf("%s%d", prefix, n) : QString::asprintf("%sX", prefix);
}

QString levelCode(int32_t level) {
    switch (level) {
        case 1:
            return QStringLiteral("Lo2");
        case 2:
            return QStringLiteral("Lo1");
        case 3:
            return QStringLiteral("Med");
        case 4:
            return QStringLiteral("Hi1");
        case 5:
            return QStringLiteral("Hi2");
        default:
            return kUnknown;
    }
}

QString JProfileHeader::defaultFileName() const {
    // A fixed order of parts that differs from the field ids. The maker is
    // not part of the name: the library folder already carries it.
    QString name = model.isSet() ? model.value() : QStringLiteral("unspec");
    if (film.isSet())
        name += QLatin1Char('_') + film.value();
    if (multisampling.isSet())
        name += QString::asprintf("_%dx", multisampling.value());
    if (iso.isSet())
        name += QString::asprintf("_iso%d", iso.value());
    if (megapixels.isSet())
        name += QString::asprintf("_%dmp", megapixels.value());
    if (quality.isSet()) {
        name += quality.value() == 1 ? QStringLiteral("_raw")
                                     : fileNamePart("_jpg", true, quality.value());
    }
    if (sharpness.isSet())
        name += QStringLiteral("_sh") + levelCode(sharpness.value());
    if (contrast.isSet())
        name += QStringLiteral("_con") + levelCode(contrast.value());
    if (saturation.isSet())
        name += QStringLiteral("_sat") + levelCode(saturation.value());
    if (temperature.isSet())
        name += QString::asprintf("_tmp%d", roundForName(temperature.value()));
    if (illuminant.isSet()) {
        switch (illuminant.value()) {
            case 1:
                name += QStringLiteral("_daylight");
                break;
            case 2:
                name += QStringLiteral("_flour");
                break;
            case 3:
                name += QStringLiteral("_tungsten");
                break;
            case 4:
                name += QStringLiteral("_flash");
                break;
            case 10:
                name += QStringLiteral("_cloudy");
                break;
            default:
                name += fileNamePart("_illum", true, illuminant.value());
                break;
        }
    }
    if (shutterspeed.isSet()) {
        const double t = shutterspeed.value();
        name += QLatin1Char('_') +
                (t >= 1.0 ? cFixed(t, 0) : cFormat(t, std::chars_format::scientific, 0)) +
                QStringLiteral("sec");
    }
    if (exposurecomp.isSet())
        name += QStringLiteral("_eb") + cFixed(exposurecomp.value(), 2);

    // Signs, points and blanks go; so do the "???" of unknown levels.
    name = cleanFileName(name);
    if (name == QLatin1String("unspec"))
        name = QStringLiteral("unnamed");
    return name;
}
