#pragma once
// The one reading of the settings store's entries. Every reader of the store
// (the application's store, the save-option and match-criteria families) goes
// through these, so that a value means the same wherever it is read.
//
// The store keeps each value as text. A bool is "true" or "false" in any
// letter case, or "1" or "0"; an int or double is a decimal number (a double
// must be finite). Anything else, a missing entry included, gives the caller's
// default: the toolkit alone would read "yes" or "on" as true and an empty
// text as 0.
//
// Keys are paths of at least two components ("cpu/num_threads"); a leading or
// doubled "/" changes nothing. A key of one component ("gamma") names no entry:
// it reads its default and a write stores nothing.
//
// Threads: the functions keep no state; the store handed in belongs to the
// calling thread.

#include <QSettings>
#include <QString>
#include <QVariant>
#include <cstdint>

namespace JSettingsValue {

// Whether a key names an entry (two components or more).
bool isEntryKey(const QString& key);

// The text form of a stored value: a text as it stands, a list joined by ","
// (an unquoted comma in a hand-edited file splits the value), a value the
// store has not yet written out in the form it will be written.
QString textOf(const QVariant& stored);

// Parses one stored value; an invalid variant gives the default.
bool toBool(const QVariant& stored, bool def);
int32_t toInt(const QVariant& stored, int32_t def);
double toDouble(const QVariant& stored, double def);
QString toText(const QVariant& stored, const QString& def);

// Reads through a store, with the key rule above.
bool readBool(const QSettings& settings, const QString& key, bool def);
int32_t readInt(const QSettings& settings, const QString& key, int32_t def);
double readDouble(const QSettings& settings, const QString& key, double def);
QString readText(const QSettings& settings, const QString& key, const QString& def);

// The text a value is stored as: "true"/"false", decimal numbers (doubles in
// the shortest form that reads back to the same value).
QString storedText(bool v);
QString storedText(int32_t v);
QString storedText(double v);

}  // namespace JSettingsValue
