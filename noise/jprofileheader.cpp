/*
 * Maps the numeric field ids of a profile header to their names, stored type codes and member
 * variables, and builds the cleaned names used for profile folders. A static table answers
 * questions about an id alone, while the textField, integerField and realField switches lead from
 * an id to the member itself. Code that walks the ids, such as the XML and binary writers, tries
 * those three in turn and takes the one that is not null. The table, the switches and equals each
 * spell out the fields, so a change to the field set has to be made in all of them.
 */
#include "noise/jprofileheader.h"

namespace {

struct FieldInfo {
    const char* name;
    int32_t typeCode;
    JProfileHeader::ValueKind kind;
};

using K = JProfileHeader::ValueKind;
// Indexed directly by field id, so the rows must keep the order of FieldId: id 7 has to land on
// "megapixels". A missing row would still compile and leave a null name at the end.
constexpr FieldInfo kFields[JProfileHeader::FieldCount] = {
    {"maker", 0, K::Text},
    {"model", 0, K::Text},
    {"film", 0, K::Text},
    {"iso", 1, K::Integer},
    {"multisampling", 1, K::Integer},
    {"shutterspeed", 2, K::Real},
    {"exposurecomp", 2, K::Real},
    {"megapixels", 2, K::Integer},  // stored with the real type code
    {"quality", 1, K::Integer},
    {"sharpness", 1, K::Integer},
    {"illuminant", 1, K::Integer},
    {"contrast", 1, K::Integer},
    {"saturation", 1, K::Integer},
    {"temperature", 2, K::Real},
    {"colorspace", 0, K::Text},
    {"author", 0, K::Text},
    {"comment", 0, K::Text},
};

// FieldCount itself is rejected, since it is one past the last row of kFields.
bool validId(int32_t id) {
    return id >= 0 && id < JProfileHeader::FieldCount;
}

// EXIF has three codes for a five-step scale, so levels 2 and 4 never come from here. An unlisted
// code such as 7 also removes a level that was set before.
void setLevelFromExif(JOptional<int32_t>& field, int32_t code) {
    switch (code) {
        case 0:
            field.set(3);
            break;  // normal
        case 1:
            field.set(1);
            break;  // soft, low
        case 2:
            field.set(5);
            break;  // hard, high
        default:
            field.clear();
            break;
    }
}

}  // namespace

bool JProfileHeader::equals(const JProfileHeader& o) const {
    return maker == o.maker && model == o.model && film == o.film && iso == o.iso &&
           multisampling == o.multisampling && shutterspeed == o.shutterspeed &&
           exposurecomp == o.exposurecomp && megapixels == o.megapixels && quality == o.quality &&
           sharpness == o.sharpness && illuminant == o.illuminant && contrast == o.contrast &&
           saturation == o.saturation && temperature == o.temperature &&
           colorspace == o.colorspace && author == o.author && comment == o.comment;
}

const char* JProfileHeader::fieldName(int32_t id) {
    return validId(id) ? kFields[id].name : nullptr;
}

int32_t JProfileHeader::typeCode(int32_t id) {
    return validId(id) ? kFields[id].typeCode : -1;
}

JProfileHeader::ValueKind JProfileHeader::valueKind(int32_t id) {
    return validId(id) ? kFields[id].kind : ValueKind::None;
}

// The pointer refers to a member of this header and is valid only as long as the header is. Null
// means the id is of another kind or unknown; readV4 skips an entry when all three lookups give
// null.
const JOptional<QString>* JProfileHeader::textField(int32_t id) const {
    switch (id) {
        case Maker:
            return &maker;
        case Model:
            return &model;
        case Film:
            return &film;
        case ColorSpace:
            return &colorspace;
        case Author:
            return &author;
        case Comment:
            return &comment;
        default:
            return nullptr;
    }
}

const JOptional<int32_t>* JProfileHeader::integerField(int32_t id) const {
    switch (id) {
        case Iso:
            return &iso;
        case Multisampling:
            return &multisampling;
        case Megapixels:
            return &megapixels;
        case Quality:
            return &quality;
        case Sharpness:
            return &sharpness;
        case Illuminant:
            return &illuminant;
        case Contrast:
            return &contrast;
        case Saturation:
            return &saturation;
        default:
            return nullptr;
    }
}

const JOptional<float>* JProfileHeader::realField(int32_t id) const {
    switch (id) {
        case ShutterSpeed:
            return &shutterspeed;
        case ExposureComp:
            return &exposurecomp;
        case Temperature:
            return &temperature;
        default:
            return nullptr;
    }
}

JOptional<QString>* JProfileHeader::textField(int32_t id) {
    // as_const selects the const overload; without it this function would call itself forever.
    // Casting const away is allowed because this object is not const here.
    return const_cast<JOptional<QString>*>(std::as_const(*this).textField(id));
}
JOptional<int32_t>* JProfileHeader::integerField(int32_t id) {
    return const_cast<JOptional<int32_t>*>(std::as_const(*this).integerField(id));
}
JOptional<float>* JProfileHeader::realField(int32_t id) {
    return const_cast<JOptional<float>*>(std::as_const(*this).realField(id));
}

void JProfileHeader::setSharpnessFromExif(int32_t code) {
    setLevelFromExif(sharpness, code);
}
void JProfileHeader::setContrastFromExif(int32_t code) {
    setLevelFromExif(contrast, code);
}
void JProfileHeader::setSaturationFromExif(int32_t code) {
    setLevelFromExif(saturation, code);
}

QString JProfileHeader::libraryFolder() const {
    return profileSubfolder(maker.valueOr(QString()), model.valueOr(QString()),
                            film.valueOr(QString()));
}

// For example, "EOS 5D-II" becomes "EOS5DII".
QString cleanFileName(const QString& s) {
    QString out;
    out.reserve(s.size());
    // By code point, so that letters outside the basic plane (surrogate
    // pairs) stay whole; a lone surrogate is no letter and goes.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // The length test comes first, so a high surrogate at the very end is never paired with a
        // character past the string.
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            const char32_t ucs4 = QChar::surrogateToUcs4(c, s.at(i + 1));
            if (QChar::isLetterOrNumber(ucs4)) {
                out.append(c);
                out.append(s.at(i + 1));
            }
            // Steps over the low half whether or not the pair was kept, as both halves have been
            // dealt with.
            ++i;
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_')) {
            // The underscore survives because defaultFileName joins its parts with it before
            // cleaning.
            out.append(c);
        }
    }
    return out;
}

// An empty film adds no level at all, unlike maker and model: "Acme", "X-1" and no film give
// "/Acme/X1", and an empty maker gives "/other/X1".
QString profileSubfolder(const QString& maker, const QString& model, const QString& film) {
    const QString other = QStringLiteral("/other");
    QString path;
    path += maker.isEmpty() ? other : QLatin1Char('/') + cleanFileName(maker);
    path += model.isEmpty() ? other : QLatin1Char('/') + cleanFileName(model);
    if (!film.isEmpty())
        path += QLatin1Char('/') + cleanFileName(film);
    return path;
}
