/*
 * Keeps the open images in one vector and answers each lookup by walking it, comparing record or
 * image addresses. A path goes through displayName() first; add() then compares the answer with
 * the source to tell a numbered copy, and markSaved() ends that state.
 */
#include "app/openimages.h"

#include <QSet>
#include <algorithm>

#include "core/metadata/jimagemetadata.h"
#include "imageio/jimage.h"
#include "view/imagerecord.h"

OpenImages::OpenImages() = default;

// Defined here, where ImageRecord is a complete type, because unique_ptr needs that to delete the
// records.
OpenImages::~OpenImages() {
    clear();
}

ImageRecord& OpenImages::add(std::unique_ptr<ImageRecord> record, const QString& source,
                             const QString& shownAs) {
    Entry entry;
    entry.record = std::move(record);
    entry.source = source;
    entry.renamed = shownAs != source;
    m_entries.push_back(std::move(entry));
    // The reference is to the record itself, so it survives the vector growing.
    return *m_entries.back().record;
}

std::unique_ptr<ImageRecord> OpenImages::remove(const ImageRecord* record) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry& e) { return e.record.get() == record; });
    if (!record || it == m_entries.end())
        return nullptr;
    // Moved out before the erase, which would otherwise destroy the record with its entry.
    std::unique_ptr<ImageRecord> taken = std::move(it->record);
    m_entries.erase(it);
    return taken;
}

void OpenImages::clear() {
    m_entries.clear();
}

// Without the null check, a null image would match a record that holds none.
ImageRecord* OpenImages::find(const JImage* image) const {
    if (!image)
        return nullptr;
    for (const Entry& e : m_entries)
        if (e.record->image() == image)
            return e.record.get();
    return nullptr;
}

bool OpenImages::contains(const ImageRecord* record) const {
    return record && entryOf(record);
}

std::vector<ImageRecord*> OpenImages::records() const {
    std::vector<ImageRecord*> out;
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        out.push_back(e.record.get());
    return out;
}

ImageRecord* OpenImages::first() const {
    return m_entries.empty() ? nullptr : m_entries.front().record.get();
}

// The pointer leads into the vector: use it before entries are added or removed.
const OpenImages::Entry* OpenImages::entryOf(const ImageRecord* record) const {
    for (const Entry& e : m_entries)
        if (e.record.get() == record)
            return &e;
    return nullptr;
}

QString OpenImages::sourcePath(const ImageRecord* record) const {
    const Entry* e = entryOf(record);
    return e ? e->source : QString();
}

bool OpenImages::isRenamed(const ImageRecord* record) const {
    const Entry* e = entryOf(record);
    return e && e->renamed;
}

void OpenImages::markSaved(const JImage* image, const QString& path) {
    for (Entry& e : m_entries)
        if (e.record->image() == image) {
            e.source = path;
            e.renamed = false;
        }
}

QString OpenImages::displayName(const QString& path) const {
    JImageMetadata probe;
    probe.setPath(path);
    // Taken back from the metadata so that both sides of the comparison are filePath() results.
    const QString clean = probe.filePath();
    QSet<QString> shown;
    for (const Entry& e : m_entries)
        if (const JImage* image = e.record->image())
            shown.insert(image->metadata().filePath());
    // Returns the path as given, not `clean`, so add() sees it equal to the source.
    if (!shown.contains(clean))
        return path;
    // The first free number, so that three openings show a, a_2 and a_3, and
    // a number given up by a closed copy is used again.
    const QString ext = probe.extension();
    const QString stem = probe.dirPath() + '/' + probe.baseName() + '_';
    // Ends because finitely many names are shown: with a.png and a_2.png open, 2 is taken and 3
    // gives a_3.png.
    for (int n = 2;; ++n) {
        const QString candidate = stem + QString::number(n) + (ext.isEmpty() ? "" : "." + ext);
        JImageMetadata c;
        c.setPath(candidate);
        if (!shown.contains(c.filePath()))
            return candidate;
    }
}
