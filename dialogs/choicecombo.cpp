/*
 * Fills combo boxes through one shared append step, so the three fillers differ only in whether
 * they clear first, add the blank entry and how many rows they show.
 */
#include "dialogs/choicecombo.h"

#include <QComboBox>
#include <algorithm>

namespace {

void append(QComboBox* combo, const QStringList& texts) {
    for (const QString& t : texts)
        combo->addItem(t);
}

}  // namespace

void fillCombo(QComboBox* combo, const QStringList& texts) {
    combo->clear();
    append(combo, texts);
    combo->setMaxVisibleItems(std::min<int>(int(texts.size()), 25));
}

void fillComboWithBlank(QComboBox* combo, const QStringList& texts) {
    combo->clear();
    combo->addItem(kBlankChoice);
    append(combo, texts);
    // The blank entry is not counted: 3 texts give 4 entries and a limit of 3 visible rows.
    combo->setMaxVisibleItems(std::min<int>(int(texts.size()), 25));
}

void fillAnnotationCombo(QComboBox* combo, const QStringList& texts) {
    combo->addItem(kBlankChoice);
    append(combo, texts);
    combo->setMaxVisibleItems(std::min<int>(int(texts.size()), 15));
}
