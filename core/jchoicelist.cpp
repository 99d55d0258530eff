/*
 * Builds four code/label lists and serves them from one function-local static, created by
 * whichever accessor or initChoiceLists() call comes first. The accessors return references into
 * that object, so a later rebuild changes what their holders see and invalidates iterators into
 * the lists. A separate atomic flag tells whether the lists exist without building them.
 */
#include "core/jchoicelist.h"

#include <atomic>

#include "core/jex.h"

namespace {

struct ChoiceLists {
    ChoiceList lightSource;
    ChoiceList sharpness;
    ChoiceList contrast;
    ChoiceList saturation;
};

std::atomic<bool> g_ready{false};

ChoiceLists buildLists() {
    ChoiceLists l;
    // The order is not numeric (24 stands before 12); choiceLabel() scans from the front, so its
    // lookup does not need sorted codes.
    l.lightSource = {
        {1, JTR("Daylight")},
        {2, JTR("Fluorescent")},
        {3, JTR("Tungsten")},
        {4, JTR("Flash")},
        {9, JTR("Fine weather")},
        {10, JTR("Cloudy")},
        {11, JTR("Shade")},
        {20, JTR("D55")},
        {21, JTR("D65")},
        {22, JTR("D75")},
        {23, JTR("D50")},
        {24, JTR("ISO studio tungsten")},
        {12, JTR("Fluor. D5700/7100K")},
        {13, JTR("Fluor. N4600/5400K")},
        {14, JTR("Fluor. W3900/4500K")},
        {15, JTR("Fluor. WW3200/3700K")},
        {17, JTR("Standard A")},
        {18, JTR("Standard B")},
        {19, JTR("Standard C")},
        {255, JTR("Other")},
    };
    l.sharpness = {{0, JTR("Normal")}, {1, JTR("Soft")}, {2, JTR("Hard")}};
    l.contrast = {{0, JTR("Normal")}, {1, JTR("Soft")}, {2, JTR("Hard")}};
    l.saturation = {{0, JTR("Normal")}, {1, JTR("Low")}, {2, JTR("High")}};
    return l;
}

// Built on first use rather than at static initialisation, so that labels are
// translated once a translator can exist.
ChoiceLists& store() {
    static ChoiceLists lists = [] {
        ChoiceLists l = buildLists();
        g_ready.store(true);
        return l;
    }();
    return lists;
}

}  // namespace

QString choiceLabel(int32_t code, const ChoiceList& list, const QString& defaultText) {
    // With the light-source list, 255 gives "Other", while 16 has no pair and falls through to
    // defaultText.
    for (const auto& [c, label] : list) {
        if (c == code)
            return label;
    }
    return defaultText;
}

void initChoiceLists() {
    ChoiceLists fresh = buildLists();
    // On a first call store() builds its own lists before this assignment replaces them.
    store() = std::move(fresh);
    g_ready.store(true);
}

bool choiceListsReady() {
    return g_ready.load();
}

const ChoiceList& lightSourceChoices() {
    return store().lightSource;
}
const ChoiceList& sharpnessChoices() {
    return store().sharpness;
}
const ChoiceList& contrastChoices() {
    return store().contrast;
}
const ChoiceList& saturationChoices() {
    return store().saturation;
}
