#pragma once
// The whole fields a save without the location left out because their text
// reads as a location, as the writers decide on each: a TIFF or Exif text or
// byte field, an IPTC dataset, a JPEG comment, an entry inside an XMP packet
// that was written. The save's caller tells the user which went, and the
// metadata viewers mark them, so that nobody takes the file for holding what
// the image in memory still holds. Beside them, which of the record's fields
// the writers wrote into the file at all, since a file written without EXIF
// data, or with a new Exif block, lacks more than what read as a location.
//
// Threads: a log hears the thread that made it and is used on that thread
// only. Logs nest; the innermost one hears.

#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/metadata/jiptcrecord.h"
#include "core/metadata/jmetavalues.h"

// A TIFF or Exif field left out: its tag, and the record's field it was
// written from ("imageDescription", as JIMAGEMETADATA_FIELDS names it).
struct JTiffFieldLeftOut {
    uint16_t tag = 0;
    QString field;
    bool operator==(const JTiffFieldLeftOut&) const = default;
};

// The XMP properties a photographer knows by name, as the save names the
// entries of them that went; every other property is Other. Told by the
// usual prefix of the property's namespace (dc:, photoshop:, exif:, tiff:),
// as the cleaner reads names without resolving them.
enum class JXmpProperty : uint8_t {
    Other,
    Title,         // dc:title
    Description,   // dc:description, tiff:ImageDescription
    Keyword,       // an item of dc:subject
    Creator,       // an item of dc:creator, tiff:Artist
    Rights,        // dc:rights, tiff:Copyright
    Headline,      // photoshop:Headline
    Instructions,  // photoshop:Instructions
    UserComment,   // exif:UserComment
};

// How many entries of one property went for their text.
struct JXmpEntriesLeftOut {
    JXmpProperty property = JXmpProperty::Other;
    int64_t count = 0;
    bool operator==(const JXmpEntriesLeftOut&) const = default;
};

struct JFieldsLeftOut {
    // In the order the directories were written, each field once.
    std::vector<JTiffFieldLeftOut> tiff;
    // In block order.
    std::vector<JIptcLeftOut> iptc;
    // JPEG comments (COM markers) left out.
    int64_t jpegComments = 0;
    // Entries of XMP packets (a property, an item of a list, a piece of text)
    // that went for their text, in the packets that were written, counted by
    // property, each property once, in the order first met; a packet left
    // out whole is told of apart (JXmpLeftOutLog). Properties that went for
    // their name (exif:GPSLatitude) are the location itself, as the GPS data
    // is, and are not counted.
    std::vector<JXmpEntriesLeftOut> xmp;

    [[nodiscard]] int64_t xmpEntryCount() const {
        int64_t n = 0;
        for (const JXmpEntriesLeftOut& e : xmp)
            n += e.count;
        return n;
    }
    [[nodiscard]] bool empty() const {
        return tiff.empty() && iptc.empty() && jpegComments == 0 && xmp.empty();
    }
    bool operator==(const JFieldsLeftOut&) const = default;
};

// The record's fields that a save wrote into its file, as JIMAGEMETADATA_FIELDS
// names them: the TIFF and Exif fields of a new TIFF structure (a TIFF file,
// a JPEG's new Exif block), those of a JPEG's own Exif block that went out as
// it came, the resolution of a JFIF marker, the IPTC block and the ICC
// profile. A field a writer left out, or changed into another one's form, is
// not among them, so that the metadata viewers can mark every row the file
// lacks from one account kept where the writing happens.
struct JFieldsWritten {
    // The type of the file written, which says why a field is missing (a
    // JPEG or Plain TIFF holds no Exif data).
    JImageFileType fileType = JImageFileType::Tiff;
    // None: not told, as for a report not made by a save; every field is
    // then taken as written.
    std::optional<std::vector<QString>> names;

    [[nodiscard]] bool holds(QStringView field) const {
        return !names || std::find(names->begin(), names->end(), field) != names->end();
    }
    bool operator==(const JFieldsWritten&) const = default;
};

// The name of a field of JImageMetadata as JIMAGEMETADATA_FIELDS spells it,
// for a writer that tells what it wrote without the field at hand; the
// compiler checks that the record has it.
#define JMETADATA_FIELD_NAME(field) \
    (static_cast<void>(&JImageMetadata::field), QStringLiteral(#field))

// What the saves of this thread left out since the log was made, and which
// of the record's fields they wrote: the JPEG and TIFF writers decide deep
// in their marker and directory code, and a save's caller learns from here
// what went.
class JFieldsLeftOutLog {
public:
    JFieldsLeftOutLog() : m_outer(t_current) { t_current = this; }
    ~JFieldsLeftOutLog() { t_current = m_outer; }
    JFieldsLeftOutLog(const JFieldsLeftOutLog&) = delete;
    JFieldsLeftOutLog& operator=(const JFieldsLeftOutLog&) = delete;

    [[nodiscard]] const JFieldsLeftOut& fields() const { return m_fields; }
    // The fields written, each once, in the order first told.
    [[nodiscard]] const std::vector<QString>& written() const { return m_written; }

    // Each tells the log alive on this thread, if any. A TIFF field told
    // twice is kept once; so is a field written.
    static void noteTiff(uint16_t tag, const QString& field);
    static void noteIptc(const std::vector<JIptcLeftOut>& datasets);
    static void noteJpegComment();
    static void noteXmpEntries(const std::vector<JXmpEntriesLeftOut>& entries);
    static void noteWritten(const QString& field);

private:
    static thread_local JFieldsLeftOutLog* t_current;
    JFieldsLeftOutLog* const m_outer;
    JFieldsLeftOut m_fields;
    std::vector<QString> m_written;
};
