#include "imageio/jfieldsleftout.h"

#include <algorithm>

thread_local JFieldsLeftOutLog* JFieldsLeftOutLog::t_current = nullptr;

void JFieldsLeftOutLog::noteTiff(uint16_t tag, const QString& field) {
    if (!t_current)
        return;
    std::vector<JTiffFieldLeftOut>& tiff = t_current->m_fields.tiff;
    const JTiffFieldLeftOut entry{tag, field};
    if (std::find(tiff.begin(), tiff.end(), entry) == tiff.end())
        tiff.push_back(entry);
}

void JFieldsLeftOutLog::noteIptc(const std::vector<JIptcLeftOut>& datasets) {
    if (t_current)
        t_current->m_fields.iptc.insert(t_current->m_fields.iptc.end(), datasets.begin(),
                                        datasets.end());
}

void JFieldsLeftOutLog::noteJpegComment() {
    if (t_current)
        ++t_current->m_fields.jpegComments;
}

void JFieldsLeftOutLog::noteXmpEntries(int64_t count) {
    if (t_current)
        t_current->m_fields.xmpEntries += count;
}
