#pragma once
// Filling combo boxes from the header's choice tables and text lists, and
// reading the chosen code back. Every list starts with the blank entry "---",
// which stands for an unset field.
//
// Threads: GUI thread only.

#include <QString>
#include <QStringList>

#include "core/jchoicelist.h"

class QComboBox;

// The entry and text that stand for an unset field; never translated.
inline const QString kBlankChoice = QStringLiteral("---");

// Replaces the entries by `texts`; visible rows min(count, 25).
void fillCombo(QComboBox* combo, const QStringList& texts);
// Replaces the entries by "---" and `texts`; visible rows min(texts, 25).
void fillComboWithBlank(QComboBox* combo, const QStringList& texts);
// Appends "---" and `texts` without clearing; visible rows min(texts, 15).
void fillAnnotationCombo(QComboBox* combo, const QStringList& texts);

// Replaces the entries by `blank` and the labels of `list`; visible rows
// min(entries + 1, 15).
void fillChoiceComboWithBlank(QComboBox* combo, const ChoiceList& list, const QString& blank);
// A negative code selects the blank; a listed code its entry. An unlisted
// code leaves the selection as it is.
void selectChoiceWithBlank(int code, QComboBox* combo, const ChoiceList& list);
// The code of the current entry; -1 for the blank, no entry, or an entry past
// the list.
int currentChoiceWithBlank(const QComboBox* combo, const ChoiceList& list);
// The entry index of a code (blank counted), or -1 when no entry carries it.
int choiceEntryIndex(int code, const ChoiceList& list);
