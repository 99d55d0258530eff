/*
 * Copies, merges and compares whole metadata records by expanding the header's two field lists, so
 * an entry added to a list takes part in all three operations. Members outside the lists, such as
 * the path parts, markers and stored fractions, are handled by hand in each operation and need
 * their own line there. Small templates carry the rules for sub-records that may be null.
 */
#include "core/metadata/jimagemetadata.h"

#include <QDir>

namespace {

template <typename R>
std::unique_ptr<R> copyOf(const std::unique_ptr<R>& source) {
    // A null source gives null, which is how assign removes a sub-record the other side lacks.
    return source ? std::make_unique<R>(*source) : nullptr;
}

template <typename R>
void mergeSubRecord(std::unique_ptr<R>& into, const std::unique_ptr<R>& from) {
    if (!from)
        return;
    if (!into)
        into = std::make_unique<R>();
    into->merge(*from);
}

// Both absent, or both present with equal contents.
template <typename R>
bool sameContents(const std::unique_ptr<R>& a, const std::unique_ptr<R>& b) {
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

}  // namespace

JImageMetadata::JImageMetadata() {
    setPath(QStringLiteral("unnamed.tif"));
}

JImageMetadata::~JImageMetadata() = default;

void JImageMetadata::reset() {
    // The new record resolves its default path against the current folder of this moment, which
    // may differ from the one at construction.
    const JImageMetadata fresh;
    assign(fresh);
}

void JImageMetadata::clearMarkers() {
    jpegMarkers.clear();
}

void JImageMetadata::setPath(const QString& path) {
    // Only the full path is made absolute and cleaned; the other parts are cut from the text as
    // given. "a/../b/img.tar.gz" keeps the folder "a/../b" and splits into base name "img.tar" and
    // extension "gz".
    m_filePath = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        m_dirPath = QStringLiteral(".");
    else if (slash == 0)
        m_dirPath = QStringLiteral("/");
    else
        m_dirPath = path.left(slash);
    m_fileName = path.mid(slash + 1);
    const qsizetype dot = m_fileName.lastIndexOf(QLatin1Char('.'));
    m_baseName = dot < 0 ? m_fileName : m_fileName.left(dot);
    m_extension = dot < 0 ? QString() : m_fileName.mid(dot + 1);
}

void JImageMetadata::assign(const JImageMetadata& other) {
    if (&other == this)
        return;
    m_filePath = other.m_filePath;
    m_dirPath = other.m_dirPath;
    m_fileName = other.m_fileName;
    m_baseName = other.m_baseName;
    m_extension = other.m_extension;
    JIMAGEMETADATA_FIELDS(JMETA_COPY_FIELD)
    jpegMarkers = other.jpegMarkers;
    storedFractions = other.storedFractions;
    savedDateTime = other.savedDateTime;
#define JIMAGEMETADATA_COPY_SUBRECORD(T, name) name = copyOf(other.name);
    JIMAGEMETADATA_SUBRECORDS(JIMAGEMETADATA_COPY_SUBRECORD)
#undef JIMAGEMETADATA_COPY_SUBRECORD
}

void JImageMetadata::merge(const JImageMetadata& other) {
    JIMAGEMETADATA_FIELDS(JMETA_MERGE_FIELD)
#define JIMAGEMETADATA_MERGE_SUBRECORD(T, name) mergeSubRecord(name, other.name);
    JIMAGEMETADATA_SUBRECORDS(JIMAGEMETADATA_MERGE_SUBRECORD)
#undef JIMAGEMETADATA_MERGE_SUBRECORD
    // Markers go as a whole: segments of two files are never interleaved. A
    // source without markers leaves the list alone, room made for it included
    // (the JPEG reader merges each Exif block while it lists the markers).
    if (jpegMarkers.empty() && !other.jpegMarkers.empty())
        jpegMarkers = other.jpegMarkers;
    // Inserting into a map skips keys already present, so the fractions held here win.
    storedFractions.insert(other.storedFractions.begin(), other.storedFractions.end());
    if (savedDateTime.isEmpty())
        savedDateTime = other.savedDateTime;
}

bool JImageMetadata::operator==(const JImageMetadata& other) const {
    if (m_filePath != other.m_filePath || m_dirPath != other.m_dirPath ||
        m_fileName != other.m_fileName || m_baseName != other.m_baseName ||
        m_extension != other.m_extension)
        return false;
    if (!(true JIMAGEMETADATA_FIELDS(JMETA_EQUAL_FIELD)))
        return false;
    // savedDateTime is not compared either, so equal records may still differ in it.
    if (jpegMarkers != other.jpegMarkers)
        return false;
// Each expansion starts with its own &&, and the leading true gives the chain a first operand.
#define JIMAGEMETADATA_SAME_SUBRECORD(T, name) &&sameContents(name, other.name)
    return true JIMAGEMETADATA_SUBRECORDS(JIMAGEMETADATA_SAME_SUBRECORD);
#undef JIMAGEMETADATA_SAME_SUBRECORD
}
