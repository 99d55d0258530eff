/*
 * Gathers what the writers tell during a save. Each static call finds the log through t_current
 * and adds to its lists, or does nothing on a thread without one. An inner log passes nothing on
 * to the outer one when it ends.
 */
#include "imageio/jfieldsleftout.h"

#include <algorithm>

thread_local JFieldsLeftOutLog* JFieldsLeftOutLog::t_current = nullptr;

void JFieldsLeftOutLog::noteTiff(uint16_t tag, const QString& field) {
    if (!t_current)
        return;
    std::vector<JTiffFieldLeftOut>& tiff = t_current->m_fields.tiff;
    const JTiffFieldLeftOut entry{tag, field};
    // Tag and field must both match, so one tag written from two fields stays as two entries.
    if (std::find(tiff.begin(), tiff.end(), entry) == tiff.end())
        tiff.push_back(entry);
}

void JFieldsLeftOutLog::noteIptc(const std::vector<JIptcLeftOut>& datasets) {
    // Repeated datasets stay, unlike TIFF fields.
    if (t_current)
        t_current->m_fields.iptc.insert(t_current->m_fields.iptc.end(), datasets.begin(),
                                        datasets.end());
}

void JFieldsLeftOutLog::noteJpegComment() {
    if (t_current)
        ++t_current->m_fields.jpegComments;
}

void JFieldsLeftOutLog::noteXmpEntries(const std::vector<JXmpEntriesLeftOut>& entries) {
    if (!t_current)
        return;
    std::vector<JXmpEntriesLeftOut>& xmp = t_current->m_fields.xmp;
    for (const JXmpEntriesLeftOut& e : entries) {
        if (e.count <= 0)
            continue;
        // Counts of one property add up: Title 2 followed by Title 3 leaves one entry of 5.
        const auto same = std::find_if(xmp.begin(), xmp.end(), [&](const JXmpEntriesLeftOut& x) {
            return x.property == e.property;
        });
        if (same == xmp.end())
            xmp.push_back(e);
        else
            same->count += e.count;
    }
}

void JFieldsLeftOutLog::noteWritten(const QString& field) {
    if (!t_current)
        return;
    std::vector<QString>& written = t_current->m_written;
    if (std::find(written.begin(), written.end(), field) == written.end())
        written.push_back(field);
}
