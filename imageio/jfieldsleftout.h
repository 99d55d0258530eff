#pragma once
// The whole fields a save without the location left out because their text
// reads as a location, as the writers decide on each: a TIFF or Exif text or
// byte field, an IPTC dataset, a JPEG comment, an entry inside an XMP packet
// that was written. The save's caller tells the user which went, and the
// metadata viewers mark them, so that nobody takes the file for holding what
// the image in memory still holds.
//
// Threads: a log hears the thread that made it and is used on that thread
// only. Logs nest; the innermost one hears.

#include <QString>
#include <cstdint>
#include <vector>

#include "core/metadata/jiptcrecord.h"

// A TIFF or Exif field left out: its tag, and the record's field it was
// written from ("imageDescription", as JIMAGEMETADATA_FIELDS names it).
struct JTiffFieldLeftOut {
    uint16_t tag = 0;
    QString field;
    bool operator==(const JTiffFieldLeftOut&) const = default;
};

struct JFieldsLeftOut {
    // In the order the directories were written, each field once.
    std::vector<JTiffFieldLeftOut> tiff;
    // In block order.
    std::vector<JIptcLeftOut> iptc;
    // JPEG comments (COM markers) left out.
    int64_t jpegComments = 0;
    // Entries of XMP packets (a property, an item of a list, a piece of text)
    // that went for their text, in the packets that were written; a packet
    // left out whole is told of apart (JXmpLeftOutLog). Properties that went
    // for their name (exif:GPSLatitude) are the location itself, as the GPS
    // data is, and are not counted.
    int64_t xmpEntries = 0;

    [[nodiscard]] bool empty() const {
        return tiff.empty() && iptc.empty() && jpegComments == 0 && xmpEntries == 0;
    }
    bool operator==(const JFieldsLeftOut&) const = default;
};

// What the saves of this thread left out since the log was made: the JPEG
// and TIFF writers decide deep in their marker and directory code, and a
// save's caller learns from here what went.
class JFieldsLeftOutLog {
public:
    JFieldsLeftOutLog() : m_outer(t_current) { t_current = this; }
    ~JFieldsLeftOutLog() { t_current = m_outer; }
    JFieldsLeftOutLog(const JFieldsLeftOutLog&) = delete;
    JFieldsLeftOutLog& operator=(const JFieldsLeftOutLog&) = delete;

    [[nodiscard]] const JFieldsLeftOut& fields() const { return m_fields; }

    // Each tells the log alive on this thread, if any. A TIFF field told
    // twice is kept once.
    static void noteTiff(uint16_t tag, const QString& field);
    static void noteIptc(const std::vector<JIptcLeftOut>& datasets);
    static void noteJpegComment();
    static void noteXmpEntries(int64_t count);

private:
    static thread_local JFieldsLeftOutLog* t_current;
    JFieldsLeftOutLog* const m_outer;
    JFieldsLeftOut m_fields;
};
