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
    combo->setMaxVisibleItems(std::min<int>(int(texts.size()), 25));
}

void fillAnnotationCombo(QComboBox* combo, const QStringList& texts) {
    combo->addItem(kBlankChoice);
    append(combo, texts);
    combo->setMaxVisibleItems(std::min<int>(int(texts.size()), 15));
}

void fillChoiceComboWithBlank(QComboBox* combo, const ChoiceList& list, const QString& blank) {
    combo->clear();
    combo->addItem(blank);
    for (const auto& entry : list)
        combo->addItem(entry.second);
    combo->setMaxVisibleItems(std::min<int>(int(list.size()) + 1, 15));
}

int choiceEntryIndex(int code, const ChoiceList& list) {
    if (code < 0)
        return 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].first == code)
            return int(i) + 1;
    return -1;
}

void selectChoiceWithBlank(int code, QComboBox* combo, const ChoiceList& list) {
    const int index = choiceEntryIndex(code, list);
    if (index >= 0 && index < combo->count())
        combo->setCurrentIndex(index);
}

int currentChoiceWithBlank(const QComboBox* combo, const ChoiceList& list) {
    const int item = combo->currentIndex();
    if (item <= 0 || size_t(item) > list.size())
        return -1;
    return list[size_t(item) - 1].first;
}
