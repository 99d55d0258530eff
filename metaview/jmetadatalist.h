#pragma once
// A whole metadata record as text in a tree widget: one top-level item per
// section, one child per field, label in column 0 and value in column 1; and
// the formatters that turn each kind of field into its text ("---" for an
// unset value or an empty array).
//
// listMetadata, addListRow and lastChildItem create widget items: GUI thread
// only. The formatters are pure functions, safe from any thread.

#include <QString>

#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"

class QTreeWidget;
class QTreeWidgetItem;

// Empties the view, switches its sorting off and fills it with the sections
// "Basic file data", "EXIF and Tiff/EP data", "IPTC data", "XMP data",
// "ICC color profile" and "GPS data". Only the first section is expanded.
void listMetadata(const JImageMetadata& record, QTreeWidget* view);

// A new child of `parent` after its current last child, with `label` in column
// 0 and `value` in column 1.
QTreeWidgetItem* addListRow(QTreeWidgetItem* parent, const QString& label, const QString& value);

// The item's last child, or null.
QTreeWidgetItem* lastChildItem(QTreeWidgetItem* item);

// Up to 32 characters of an ASCII tag ("..." after a longer one), every
// unprintable character shown as a blank.
QString formatText(const JArray<char>& text);
// Up to 32 bytes as characters ("..." after longer data); nothing is replaced.
QString formatBytesAsText(const JArray<uint8_t>& bytes);
// "Present (count = n)".
template <typename T>
QString formatPresence(const JArray<T>& array) {
    if (!array.isSet()) return QStringLiteral("---");
    return JTR("Present (count = %1)").arg(array.count());
}

QString formatInt(const JOptional<int32_t>& v);
QString formatUnsigned(const JOptional<uint32_t>& v);
QString formatByte(const JOptional<uint8_t>& v);
// General notation with 6 significant digits, as printf's %g.
QString formatFloat(const JOptional<float>& v);
// A fraction "n/d" close to the value.
QString formatRational(const JOptional<float>& v);

// One element as itself; two or more as "first to second".
QString formatIntRange(const JArray<int32_t>& a);
QString formatFloatRange(const JArray<float>& a);
QString formatRationalRange(const JArray<float>& a);

// "[e0 e1 ...]".
QString formatIntList(const JArray<int32_t>& a);
QString formatByteList(const JArray<uint8_t>& a);
QString formatFloatList(const JArray<float>& a);

QString formatPixelType(const JOptional<JPixelType>& v);
QString formatFileType(JImageFileType code);
QString formatResolutionUnit(JResolutionUnit code);
QString formatCompression(JCompression code);
