#pragma once
// Code/label lists of the EXIF enumerations (light source, sharpness,
// contrast, saturation) that dialogs, viewers and the profile header show.
//
// Threads: the lists are built on first use, which is safe from any thread.
// initChoiceLists() rebuilds them in place (to pick up a newly installed
// translator) and belongs on the GUI thread while no other thread reads them.

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

// Pairs of a code and its label, kept in insertion order.
using ChoiceList = std::vector<std::pair<int32_t, QString>>;

// The label of the first pair whose code equals `code`, else `defaultText`.
QString choiceLabel(int32_t code, const ChoiceList& list, const QString& defaultText);

// Builds the four lists anew, labels through the translation hook, and marks
// them ready. Every call rebuilds; it does not look at the ready flag.
void initChoiceLists();
bool choiceListsReady();

const ChoiceList& lightSourceChoices();
const ChoiceList& sharpnessChoices();
const ChoiceList& contrastChoices();
const ChoiceList& saturationChoices();
