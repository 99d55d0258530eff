#pragma once
// The images the main window has open, in opening order: one entry per image
// with its record (document, viewer, profile), the file it was read from or
// last saved to (which Revert reads), and whether it is shown under a
// numbered name that is no file of its own yet (such a copy saves only
// through Save As).
//
// GUI thread only. Ownership: the list owns its records; removing an entry
// hands its record back to the caller, who decides when it dies.

#include <QString>
#include <memory>
#include <vector>

class ImageRecord;
class JImage;

class OpenImages {
public:
    OpenImages();
    ~OpenImages();
    OpenImages(const OpenImages&) = delete;
    OpenImages& operator=(const OpenImages&) = delete;

    // Appends a record read from `source`; `shownAs` is the path it is shown
    // under (displayName's answer), which marks it a numbered copy when it
    // differs from the source.
    ImageRecord& add(std::unique_ptr<ImageRecord> record, const QString& source,
                     const QString& shownAs);
    // Takes a record out of the list; null when it is not in it.
    [[nodiscard]] std::unique_ptr<ImageRecord> remove(const ImageRecord* record);
    void clear();

    // The record that holds `image`; null for null or an image not open.
    ImageRecord* find(const JImage* image) const;
    bool contains(const ImageRecord* record) const;
    // The records in opening order.
    std::vector<ImageRecord*> records() const;
    ImageRecord* first() const;
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }

    // The path a record was read from or last saved to; empty for a record
    // not in the list.
    QString sourcePath(const ImageRecord* record) const;
    // Whether a record is a numbered copy that has not been saved yet.
    bool isRenamed(const ImageRecord* record) const;
    // After `image` was written to `path`: that file is its source now, and
    // a numbered copy has become a file of its own.
    void markSaved(const JImage* image, const QString& path);

    // The path a newly opened file is shown under: the path itself, or with
    // "_n" before the extension (the first free n from 2) when an open image
    // already shows that name.
    QString displayName(const QString& path) const;

private:
    struct Entry {
        std::unique_ptr<ImageRecord> record;
        QString source;
        bool renamed = false;
    };
    const Entry* entryOf(const ImageRecord* record) const;

    std::vector<Entry> m_entries;
};
