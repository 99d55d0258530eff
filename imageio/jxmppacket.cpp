#include "imageio/jxmppacket.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace {

const QString kTiffNamespace = QStringLiteral("http://ns.adobe.com/tiff/1.0/");

// The prefixes the packet binds to a namespace; the usual one when it binds
// none (a packet that relies on it being declared elsewhere).
QStringList prefixesOf(const QString& packet, const QString& uri, const QString& usual) {
    QStringList prefixes;
    const QRegularExpression declaration(
        QStringLiteral(R"(xmlns:([A-Za-z_][\w.-]*)\s*=\s*(["']))") +
        QRegularExpression::escape(uri) + QStringLiteral(R"(\2)"));
    for (auto it = declaration.globalMatch(packet); it.hasNext();)
        prefixes.append(it.next().captured(1));
    if (prefixes.isEmpty())
        prefixes.append(usual);
    prefixes.removeDuplicates();
    return prefixes;
}

// Where the white space right before `at` begins.
qsizetype spaceBefore(const QString& s, qsizetype at) {
    while (at > 0 && s.at(at - 1).isSpace())
        --at;
    return at;
}

// Removes the elements whose names match `name` (a pattern for the part after
// "<"), each with its content and the white space before it. An element whose
// end is missing is left alone.
void removeElements(QString& s, const QString& name) {
    const QRegularExpression open(QStringLiteral("<(") + name + QStringLiteral(R"()(?=[\s/>]))"));
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch m = open.match(s, from);
        if (!m.hasMatch())
            return;
        const qsizetype start = m.capturedStart();
        const QString tag = m.captured(1);
        const qsizetype headEnd = s.indexOf(QLatin1Char('>'), m.capturedEnd());
        if (headEnd < 0)
            return;
        qsizetype end = -1;
        if (s.at(headEnd - 1) == QLatin1Char('/')) {
            end = headEnd + 1;
        } else {
            // Elements of the same name inside it are counted, so the end
            // found is its own.
            const QRegularExpression sameName(QStringLiteral("<(/?)") +
                                              QRegularExpression::escape(tag) +
                                              QStringLiteral(R"((?=[\s/>])[^>]*?(/?)>)"));
            int32_t depth = 1;
            qsizetype at = headEnd + 1;
            while (depth > 0) {
                const QRegularExpressionMatch t = sameName.match(s, at);
                if (!t.hasMatch())
                    break;
                if (!t.captured(1).isEmpty())
                    --depth;
                else if (t.captured(2).isEmpty())
                    ++depth;
                at = t.capturedEnd();
            }
            if (depth == 0)
                end = at;
        }
        if (end < 0) {
            from = headEnd + 1;
            continue;
        }
        const qsizetype cut = spaceBefore(s, start);
        s.remove(cut, end - cut);
        from = cut;
    }
}

}  // namespace

QByteArray xmpWithoutGps(const QByteArray& packet) {
    // Latin-1 maps every byte to one character and back, so the bytes that
    // are not edited come out exactly as they went in.
    QString s = QString::fromLatin1(packet);
    const QString before = s;
    // A location travels under many names: EXIF's GPS fields, a maker's own
    // namespace (GpsLatitude, AbsoluteAltitude, even a misspelt Longtitude),
    // so the local name decides, whatever the namespace. Namespace
    // declarations (xmlns:...) are never properties and stay.
    const QString name = QStringLiteral(
        R"((?!xmlns:)(?:[A-Za-z_][\w.-]*:)?[\w.-]*(?i:gps|latitude|longitude|longtitude|altitude)[\w.-]*)");
    s.remove(QRegularExpression(QStringLiteral(R"(\s+)") + name +
                                QStringLiteral(R"(\s*=\s*("[^"]*"|'[^']*'))")));
    removeElements(s, name);
    return s == before ? packet : s.toLatin1();
}

QByteArray xmpWithNormalOrientation(const QByteArray& packet) {
    QString s = QString::fromLatin1(packet);
    const QString before = s;
    for (const QString& prefix : prefixesOf(s, kTiffNamespace, QStringLiteral("tiff"))) {
        const QString name = QRegularExpression::escape(prefix) + QStringLiteral(":Orientation");
        // The value alone is replaced: as an attribute between its quotes, as
        // an element between its tags.
        const QRegularExpression attribute(QStringLiteral(R"(\s)") + name +
                                           QStringLiteral(R"(\s*=\s*(["'])([^"']*)\1)"));
        const QRegularExpression element(QStringLiteral("<") + name +
                                         QStringLiteral(R"(\s*>([^<]*)</)") + name +
                                         QStringLiteral(R"(\s*>)"));
        for (const QRegularExpression* re : {&attribute, &element}) {
            const int32_t group = re == &attribute ? 2 : 1;
            for (qsizetype from = 0;;) {
                const QRegularExpressionMatch m = re->match(s, from);
                if (!m.hasMatch())
                    break;
                s.replace(m.capturedStart(group), m.capturedLength(group), QStringLiteral("1"));
                from = m.capturedStart(group) + 1;
            }
        }
    }
    return s == before ? packet : s.toLatin1();
}

QByteArray xmpForSave(const QByteArray& packet, bool keepGps, bool pixelsRotated) {
    QByteArray out = packet;
    if (!keepGps)
        out = xmpWithoutGps(out);
    if (pixelsRotated)
        out = xmpWithNormalOrientation(out);
    return out;
}
