#pragma once
// Filling combo boxes from text lists, with or without the blank entry "---"
// that stands for an unset field. The code lists of the choice tables go
// through the kit's fillChoiceComboWithBlank (ui/guikit.h).
//
// Threads: GUI thread only.

#include <QString>
#include <QStringList>

class QComboBox;

// The entry and text that stand for an unset field; never translated.
inline const QString kBlankChoice = QStringLiteral("---");

// Replaces the entries by `texts`; visible rows min(count, 25).
void fillCombo(QComboBox* combo, const QStringList& texts);
// Replaces the entries by "---" and `texts`; visible rows min(texts, 25).
void fillComboWithBlank(QComboBox* combo, const QStringList& texts);
// Appends "---" and `texts` without clearing; visible rows min(texts, 15).
void fillAnnotationCombo(QComboBox* combo, const QStringList& texts);
