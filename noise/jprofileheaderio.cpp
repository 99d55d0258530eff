// The stored forms of the profile header: the informative text form, the
// binary form the current version writes, and the binary forms of the two
// older versions, which are still read.

#include <QDataStream>
#include <charconv>

#include "core/io/jqt3stream.h"
#include "core/jex.h"
#include "noise/jprofileheader.h"

namespace {

QString corruptProfileText() {
    return JTR("Invalid version or corrupted noise profile");
}

// Six significant digits in the shorter of fixed or exponent notation, the
// way C's "%g" prints a float, but never with the user's decimal comma.
QString gText(float v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, double(v), std::chars_format::general, 6);
    if (r.ec != std::errc())
        return QString();
    return QString::fromLatin1(buf, r.ptr - buf);
}

void setText(JOptional<QString>& f, int32_t flag, const QString& v) {
    if (flag != 0)
        f.set(v);
    else
        f.clear();
}
void setInt(JOptional<int32_t>& f, int32_t flag, int32_t v) {
    if (flag != 0)
        f.set(v);
    else
        f.clear();
}
void setReal(JOptional<float>& f, int32_t flag, float v) {
    if (flag != 0)
        f.set(v);
    else
        f.clear();
}

}  // namespace

QString JProfileHeader::xmlEscape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'"':
                out += QStringLiteral("&quot;");
                break;
            case u'&':
                out += QStringLiteral("&amp;");
                break;
            case u'\'':
                out += QStringLiteral("&apos;");
                break;
            case u'<':
                out += QStringLiteral("&lt;");
                break;
            case u'>':
                out += QStringLiteral("&gt;");
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

QString JProfileHeader::xmlText(const JProfileHeader& h) {
    const QString unknown = QStringLiteral("???");
    QString x;
    x.reserve(2048);
    x += QStringLiteral("\n\n<!-- Automatically generated. DO NOT EDIT. -->\n");
    x += QStringLiteral("<profilehdr version=\"2.0\">\n");
    for (int32_t id = 0; id < FieldCount; ++id) {
        QString value;
        bool isSet = false;
        if (const auto* t = h.textField(id)) {
            isSet = t->isSet();
            value = xmlEscape(t->value());
        } else if (const auto* i = h.integerField(id)) {
            isSet = i->isSet();
            switch (id) {
                case Quality:
                    value = choiceLabel(i->value(), qualityChoices(), unknown);
                    break;
                case Sharpness:
                case Contrast:
                case Saturation:
                    value = choiceLabel(i->value(), levelChoices(), unknown);
                    break;
                case Illuminant:
                    value = choiceLabel(i->value(), illuminantChoices(), unknown);
                    break;
                default:
                    value = QString::number(i->value());
                    break;
            }
            value = xmlEscape(value);
        } else if (const auto* r = h.realField(id)) {
            isSet = r->isSet();
            value = gText(r->value());
        }
        if (!isSet)
            continue;
        const QString name = QString::fromLatin1(fieldName(id));
        x += QStringLiteral("  <") + name + QLatin1Char('>') + value + QStringLiteral("</") + name +
             QLatin1Char('>');
        // The comment alone ends without a line feed of its own.
        if (id != Comment)
            x += QLatin1Char('\n');
    }
    x += QStringLiteral("\n</profilehdr>\n");
    return x;
}

void JProfileHeader::writeXml(QDataStream& s, const JProfileHeader& h) {
    JQt3Writer w(s);
    w.writeBlock(xmlText(h).toUtf8());
    w.check();
}

void JProfileHeader::writeBinary(QDataStream& s, const JProfileHeader& h) {
    JQt3Writer w(s);
    w.writeInt32(FieldCount);
    for (int32_t id = 0; id < FieldCount; ++id) {
        w.writeInt32(id);
        w.writeInt32(typeCode(id));
        if (const auto* t = h.textField(id)) {
            w.writeInt32(t->isSet() ? 1 : 0);
            if (t->isSet())
                // A set empty text stays set and empty, never null.
                w.writeText(t->value().isNull() ? QStringLiteral("") : t->value());
            else
                w.writeEmptyCString();
        } else if (const auto* i = h.integerField(id)) {
            w.writeInt32(i->isSet() ? 1 : 0);
            w.writeInt32(i->isSet() ? i->value() : 0);
        } else if (const auto* r = h.realField(id)) {
            w.writeInt32(r->isSet() ? 1 : 0);
            w.writeFloat(r->isSet() ? r->value() : 0.0f);
        }
    }
    w.check();
}

void JProfileHeader::readV4(QDataStream& s, JProfileHeader& h) {
    JQt3Reader r(s, corruptProfileText());
    const int32_t count = r.readInt32();
    if (count <= 0)
        return;
    // An entry is at least its id, type code and flag.
    r.requireItems(count, 12);
    for (int32_t e = 0; e < count; ++e) {
        const int32_t id = r.readInt32();
        const int32_t type = r.readInt32();
        const int32_t flag = r.readInt32();
        if (auto* t = h.textField(id)) {
            setText(*t, flag, r.readText());
        } else if (auto* i = h.integerField(id)) {
            // Megapixels is an integer whatever its type code says.
            setInt(*i, flag, r.readInt32());
        } else if (auto* f = h.realField(id)) {
            setReal(*f, flag, r.readFloat());
        } else {
            // An entry of a later version: its type code says what to skip.
            switch (type) {
                case 0:
                    r.readText();
                    break;
                case 1:
                    r.readInt32();
                    break;
                case 2:
                    r.readFloat();
                    break;
                default:
                    break;
            }
        }
    }
}

void JProfileHeader::readV3(QDataStream& s, JProfileHeader& h) {
    JQt3Reader r(s, corruptProfileText());
    auto text = [&](JOptional<QString>& f) {
        const int32_t flag = r.readInt32();
        setText(f, flag, r.readText());
    };
    auto integer = [&](JOptional<int32_t>& f) {
        const int32_t flag = r.readInt32();
        setInt(f, flag, r.readInt32());
    };
    auto real = [&](JOptional<float>& f) {
        const int32_t flag = r.readInt32();
        setReal(f, flag, r.readFloat());
    };
    text(h.maker);
    text(h.model);
    text(h.film);
    integer(h.iso);
    integer(h.multisampling);
    real(h.shutterspeed);
    integer(h.megapixels);
    integer(h.quality);
    integer(h.sharpness);
    integer(h.illuminant);
    integer(h.contrast);
    integer(h.saturation);
    real(h.temperature);
    text(h.colorspace);
    text(h.author);
    text(h.comment);
    // This version had no exposure compensation: files were made without any.
    h.exposurecomp.set(0.0f);
}

void JProfileHeader::readV2(QDataStream& s, JProfileHeader& h) {
    JQt3Reader r(s, corruptProfileText());
    h.maker.set(r.readText());
    h.model.set(r.readText());
    h.film.set(r.readText());
    h.iso.set(r.readInt32());
    h.multisampling.set(r.readInt32());
    r.readInt32();  // a field this version stored and no later one kept
    h.megapixels.set(r.readInt32());
    h.quality.set(r.readInt32());
    h.sharpness.set(r.readInt32());
    h.illuminant.set(r.readInt32());
    h.contrast.set(r.readInt32());
    h.saturation.set(r.readInt32());
    h.colorspace.set(r.readText());
    h.author.set(r.readText());
    r.readText();  // likewise
    h.comment.set(r.readText());
    h.exposurecomp.set(0.0f);
}
