#pragma once
// A whole metadata record as text in a tree widget: one top-level item per
// section, one child per field, label in column 0 and value in column 1, each
// value in the text core/metadata/jmetaformat.h gives its kind of field.
//
// Threads: these create widget items, so GUI thread only.

#include <QString>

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
