/*
 * Turns stored settings into typed values by way of text. The read functions fetch a variant
 * through entry(), the matching parser normalises it with textOf(), and whatever does not parse
 * becomes the caller's default. The storedText() overloads give the text form that textOf() also
 * uses for bools and doubles not yet written out.
 */
#include "core/jsettingsvalue.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

namespace JSettingsValue {

bool isEntryKey(const QString& key) {
    // Empty parts are skipped, so "/cpu//num_threads" counts two components and passes, while
    // "gamma" counts one.
    return key.split('/', Qt::SkipEmptyParts).size() >= 2;
}

QString textOf(const QVariant& stored) {
    switch (stored.typeId()) {
        case QMetaType::QString:
            return stored.toString();
        case QMetaType::QStringList:
            return stored.toStringList().join(',');
        case QMetaType::Bool:
            return storedText(stored.toBool());
        case QMetaType::Double:
        case QMetaType::Float:
            // A float is widened first, so 0.1f becomes "0.10000000149011612".
            return storedText(stored.toDouble());
        default:
            return stored.toString();
    }
}

bool toBool(const QVariant& stored, bool def) {
    if (!stored.isValid())
        return def;
    const QString t = textOf(stored).trimmed();
    if (t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

int32_t toInt(const QVariant& stored, int32_t def) {
    if (!stored.isValid())
        return def;
    bool ok = false;
    // Base 10 is fixed, so "0x10" gives the default, as do "2.5" and numbers beyond 32 bits.
    const int32_t v = textOf(stored).trimmed().toInt(&ok, 10);
    return ok ? v : def;
}

double toDouble(const QVariant& stored, double def) {
    if (!stored.isValid())
        return def;
    // The C locale: the store is written with a decimal point whatever the
    // user's language.
    bool ok = false;
    const double v = QLocale::c().toDouble(textOf(stored).trimmed(), &ok);
    // The parser accepts "inf" and "nan", so success alone is not enough.
    return ok && std::isfinite(v) ? v : def;
}

QString toText(const QVariant& stored, const QString& def) {
    // An empty stored text is returned as it is; only an invalid variant gives the default.
    return stored.isValid() ? textOf(stored) : def;
}

namespace {

QVariant entry(const QSettings& settings, const QString& key) {
    // The invalid variant makes each parser return its default without the store being asked.
    return isEntryKey(key) ? settings.value(key) : QVariant();
}

}  // namespace

bool readBool(const QSettings& settings, const QString& key, bool def) {
    return toBool(entry(settings, key), def);
}

int32_t readInt(const QSettings& settings, const QString& key, int32_t def) {
    return toInt(entry(settings, key), def);
}

double readDouble(const QSettings& settings, const QString& key, double def) {
    return toDouble(entry(settings, key), def);
}

QString readText(const QSettings& settings, const QString& key, const QString& def) {
    return toText(entry(settings, key), def);
}

QString storedText(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

QString storedText(int32_t v) {
    return QString::number(v);
}

QString storedText(double v) {
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

}  // namespace JSettingsValue
