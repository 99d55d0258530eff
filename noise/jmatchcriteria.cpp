// Matching criteria, their settings keys, and the distance between a library
// profile's header and an image's header.

#include "noise/jmatchcriteria.h"

#include <cmath>
#include <cstdlib>

#include "core/jsettingsvalue.h"

namespace {

QString settingsKey(int32_t id, const char* suffix) {
    return QStringLiteral("automatch/") + QLatin1String(JProfileHeader::fieldName(id)) +
           QLatin1String(suffix);
}

// Texts of maker, model and film agree when they are equal after lower-casing
// and dropping everything but letters, digits and "_", so that "Canon" and
// "CANON", or "EOS-10D" and "EOS 10D", are the same camera.
QString comparable(const QString& s) {
    return cleanFileName(s.toLower());
}

bool sameName(const JOptional<QString>& a, const JOptional<QString>& b) {
    return comparable(a.value()) == comparable(b.value());
}

// Sums of one distance: signed terms that may cancel between fields, and
// squared terms that make every difference count.
struct DistanceSums {
    float signedSum = 0.0f;
    float squareSum = 0.0f;
    void add(float d, float square) {
        signedSum += d;
        squareSum += square;
    }
};

// One moded field: its comparison for an exact match and its soft terms.
// Returns false when an exact match fails.
template <typename T, typename Exact, typename Soft>
bool compareField(const JOptional<T>& a, const JOptional<T>& b, JMatchCriteria::Mode mode,
                  float penalty, DistanceSums& sums, Exact exact, Soft soft) {
    const bool both = a.isSet() && b.isSet();
    switch (mode) {
        case JMatchCriteria::SoftMatch:
            if (both) {
                soft(a.value(), b.value(), sums);
            } else {
                sums.squareSum += penalty;
            }
            return true;
        case JMatchCriteria::ExactMatch:
            return both && exact(a.value(), b.value());
        default:
            return true;  // Ignore, and any value outside the named policies
    }
}

// log2 of an integer field's value.
float log2Of(int32_t v) {
    return safeLog2(float(v));
}

// Shutter speeds matter little below a second and grow with the log of long
// exposures; the two branches meet at 1 s.
float shutterScale(float t) {
    return t < 1.0f ? 0.1f * t : 0.2f * safeLog2(t) + 0.1f;
}

// Level and code differences, taken as integers first; 64 bits, because the
// values come from settings and files unchecked.
float levelTerm(int32_t a, int32_t b) {
    return 0.1f * float(int64_t(a) - int64_t(b));
}

}  // namespace

float safeLog2(float x) {
    const float kMin = 0.000001f;
    if (x < kMin)
        x = kMin;
    return std::log(x) / std::log(2.0f);
}

int32_t JMatchCriteria::modeIndex(int32_t fieldId) {
    if (fieldId < FirstModedField || fieldId > LastModedField)
        return -1;
    return fieldId - FirstModedField;
}

JMatchCriteria::Mode JMatchCriteria::mode(int32_t fieldId) const {
    const int32_t i = modeIndex(fieldId);
    return i < 0 ? SoftMatch : Mode(modes[size_t(i)]);
}

void JMatchCriteria::setMode(int32_t fieldId, int32_t mode) {
    const int32_t i = modeIndex(fieldId);
    if (i >= 0)
        modes[size_t(i)] = mode;
}

void JMatchCriteria::applyOverrides(JProfileHeader& target) const {
    for (int32_t id = 0; id < OverrideFieldCount; ++id) {
        if (const auto* t = header.textField(id); t && t->isSet())
            target.textField(id)->set(t->value());
        if (const auto* i = header.integerField(id); i && i->isSet())
            target.integerField(id)->set(i->value());
        if (const auto* r = header.realField(id); r && r->isSet())
            target.realField(id)->set(r->value());
    }
}

void JMatchCriteria::save(QSettings& settings) const {
    for (int32_t id = 0; id < OverrideFieldCount; ++id) {
        const QString valKey = settingsKey(id, "_val");
        bool isSet = false;
        if (const auto* t = header.textField(id)) {
            isSet = t->isSet();
            if (isSet)
                settings.setValue(valKey, t->value());
        } else if (const auto* i = header.integerField(id)) {
            isSet = i->isSet();
            if (isSet)
                settings.setValue(valKey, i->value());
        } else if (const auto* r = header.realField(id)) {
            isSet = r->isSet();
            if (isSet)
                settings.setValue(valKey, double(r->value()));
        }
        settings.setValue(settingsKey(id, "_defined"), isSet);
        if (modeIndex(id) >= 0)
            settings.setValue(settingsKey(id, "_mode"), int32_t(mode(id)));
    }
}

void JMatchCriteria::load(QSettings& settings) {
    using namespace JSettingsValue;
    for (int32_t id = 0; id < OverrideFieldCount; ++id) {
        const bool defined = readBool(settings, settingsKey(id, "_defined"), false);
        const QString valKey = settingsKey(id, "_val");
        if (auto* t = header.textField(id)) {
            if (defined)
                t->set(readText(settings, valKey, QString()));
            else
                t->clear();
        } else if (auto* i = header.integerField(id)) {
            if (defined)
                i->set(readInt(settings, valKey, 0));
            else
                i->clear();
        } else if (auto* r = header.realField(id)) {
            if (defined)
                r->set(float(readDouble(settings, valKey, 0.0)));
            else
                r->clear();
        }
        if (modeIndex(id) >= 0)
            setMode(id, readInt(settings, settingsKey(id, "_mode"), 0));
    }
}

bool JProfileHeader::matchDistance(const JProfileHeader& image, const JMatchCriteria& criteria,
                                   float& distance) const {
    // The camera must be the same one.
    if (!maker.isSet() || !image.maker.isSet() || !sameName(maker, image.maker))
        return false;
    if (!model.isSet() || !image.model.isSet() || !sameName(model, image.model))
        return false;
    // A profile made with a film only fits images with that film. Two headers
    // without a film agree whatever text an unset field still holds.
    if (film.isSet() != image.film.isSet())
        return false;
    if (film.isSet() && !sameName(film, image.film))
        return false;

    DistanceSums sums;
    auto logRatioTerms = [](float dFactor, float tFactor, bool imageFirst) {
        return [=](int32_t a, int32_t b, DistanceSums& s) {
            const float diff = imageFirst ? log2Of(b) - log2Of(a) : log2Of(a) - log2Of(b);
            const float t = tFactor * diff;
            s.add(dFactor * diff, t * t);
        };
    };
    auto levelTerms = [](int32_t a, int32_t b, DistanceSums& s) {
        const float d = levelTerm(a, b);
        s.add(d, d * d);
    };
    auto sameInt = [](int32_t a, int32_t b) { return a == b; };
    auto sameFloat = [](float a, float b) { return a == b; };
    auto m = [&criteria](int32_t id) { return criteria.mode(id); };

    // Library minus image for every term but multisampling, where more
    // samples in the image than in the profile mean a cleaner image.
    const bool ok =
        compareField(iso, image.iso, m(Iso), 0.5f, sums, sameInt,
                     logRatioTerms(0.5f, 0.25f, false)) &&
        compareField(megapixels, image.megapixels, m(Megapixels), 0.0625f, sums, sameInt,
                     logRatioTerms(0.5f, 0.5f, false)) &&
        compareField(multisampling, image.multisampling, m(Multisampling), 0.25f, sums, sameInt,
                     logRatioTerms(0.5f, 0.25f, true)) &&
        compareField(quality, image.quality, m(Quality), 0.01f, sums, sameInt, levelTerms) &&
        compareField(sharpness, image.sharpness, m(Sharpness), 0.01f, sums, sameInt, levelTerms) &&
        compareField(contrast, image.contrast, m(Contrast), 0.01f, sums, sameInt, levelTerms) &&
        compareField(saturation, image.saturation, m(Saturation), 0.01f, sums, sameInt,
                     levelTerms) &&
        // A profile without a shutter speed costs nothing: most were made
        // without one, and the speed matters little.
        compareField(shutterspeed, image.shutterspeed, m(ShutterSpeed), 0.0f, sums, sameFloat,
                     [](float a, float b, DistanceSums& s) {
                         const float d = shutterScale(a) - shutterScale(b);
                         s.add(d, d * d);
                     }) &&
        compareField(
            exposurecomp, image.exposurecomp, m(ExposureComp), 0.5f, sums,
            [](float a, float b) { return std::abs(a - b) <= 0.05f; },
            [](float a, float b, DistanceSums& s) {
                const float t = 0.25f * (a - b);
                s.add(0.5f * (a - b), t * t);
            }) &&
        compareField(
            temperature, image.temperature, m(Temperature), 0.01f, sums,
            [](float a, float b) { return std::abs(a - b) <= 0.1f; },
            [](float a, float b, DistanceSums& s) {
                const float d = 0.1f * (a - b) / 7.0f;
                s.add(d, d * d);
            }) &&
        compareField(
            illuminant, image.illuminant, m(Illuminant), 0.01f, sums, sameInt,
            [](int32_t a, int32_t b, DistanceSums& s) { s.add(0.0f, a == b ? 0.0f : 0.01f); }) &&
        compareField(
            colorspace, image.colorspace, m(ColorSpace), 0.01f, sums,
            [](const QString& a, const QString& b) { return a == b; },
            [](const QString& a, const QString& b, DistanceSums& s) {
                s.add(0.0f, a == b ? 0.0f : 0.01f);
            });
    if (!ok)
        return false;
    distance = std::abs(sums.signedSum) + std::sqrt(sums.squareSum);
    return true;
}
