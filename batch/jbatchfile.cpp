/*
 * Turns folder entries into the bytes of a batch file and back. The layout is a magic number, a
 * version, a count and then the entries, whose fields carry no names, so writeEntry and readEntry
 * must handle the same fields in the same order. Reading checks the stream as it goes and puts
 * each entry through isSafe before it joins the result.
 */
#include "batch/jbatchfile.h"

#include <QBuffer>

#include "core/io/jqt3stream.h"
#include "core/jex.h"
#include "core/jutil.h"

namespace JBatchFile {

namespace {

QString invalidText() {
    return JTR("Invalid batch file");
}

// The order of these calls is the file format: a change here needs the same change in readEntry,
// and files already stored no longer fit it.
void writeEntry(JQt3Writer& w, const JBatchDirInfo& e) {
    QDataStream& s = w.stream();
    w.writeText(e.path);
    writeBool(s, e.includeChildren);
    writeBool(s, e.includeJPEG);
    writeBool(s, e.includeTIFF);
    writeBool(s, e.excludeSuffix);
    w.writeInt32(int32_t(e.destination));
    // The sub-folder name comes before the specified folder in the file.
    w.writeText(e.childDirName);
    w.writeText(e.specifiedDir);
    w.writeText(e.format);
    s << e.jpegOptions << e.tiffOptions;
    w.writeText(e.suffix);
    writeBool(s, e.overwrite);
    w.writeInt32(int32_t(e.profilePolicy));
    w.writeText(e.profileFile);
    writeBool(s, e.useDefaultFilter);
    w.writeText(e.filterFile);
    writeBool(s, e.turbo);
}

// The reader's stream helpers that JQt3Reader leaves to its users: bools and
// the option records, each checked so that a short read never passes.
class EntryReader {
public:
    // Keeps only a reference, so the JQt3Reader has to outlive this object.
    explicit EntryReader(JQt3Reader& r) : m_r(r) {}

    bool readBool() {
        bool b = false;
        ::readBool(m_r.stream(), b);
        check();
        return b;
    }
    template <class Options>
    Options readOptions() {
        Options o;
        m_r.stream() >> o;
        check();
        return o;
    }
    JBatchDirInfo readEntry() {
        JBatchDirInfo e;
        e.path = m_r.readText();
        e.includeChildren = readBool();
        e.includeJPEG = readBool();
        e.includeTIFF = readBool();
        e.excludeSuffix = readBool();
        // The cast accepts any number; isSafe later refuses one outside 0 to 2. The profile policy
        // below is cast the same way but not range-checked, as an unknown number simply selects no
        // profile.
        e.destination = JBatchDestination(m_r.readInt32());
        e.childDirName = m_r.readText();
        e.specifiedDir = m_r.readText();
        e.format = m_r.readText();
        e.jpegOptions = readOptions<JpegOptions>();
        e.tiffOptions = readOptions<TiffOptions>();
        e.suffix = m_r.readText();
        e.overwrite = readBool();
        e.profilePolicy = JBatchProfilePolicy(m_r.readInt32());
        e.profileFile = m_r.readText();
        e.useDefaultFilter = readBool();
        e.filterFile = m_r.readText();
        e.turbo = readBool();
        return e;
    }

private:
    // QDataStream keeps its first error status until it is reset, so a look after the read catches
    // a failure anywhere within an option record.
    void check() {
        if (m_r.stream().status() != QDataStream::Ok)
            m_r.fail();
    }

    JQt3Reader& m_r;
};

}  // namespace

bool isSafe(const JBatchDirInfo& e) {
    const int32_t destination = int32_t(e.destination);
    if (destination < 0 || destination > 2)
        return false;
    if (e.format != QLatin1String(JBatchDirInfo::kTiff) &&
        e.format != QLatin1String(JBatchDirInfo::kJpeg))
        return false;
    // A "/" in either text could lead the output out of the folder it is meant for: the suffix
    // "/../x" would climb back up once the path is cleaned.
    if (e.suffix.contains('/') || e.childDirName.contains('/'))
        return false;
    // An empty name is the input's own folder, where an empty suffix makes
    // the output name the input's.
    return !e.childDirName.isEmpty() && e.childDirName != QLatin1String(".") &&
           e.childDirName != QLatin1String("..");
}

QByteArray write(const std::vector<const JBatchDirInfo*>& entries) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream s(&buffer);
    JQt3Writer w(s);
    w.writeUInt32(kMagic);
    w.writeInt32(kVersion);
    w.writeInt32(int32_t(entries.size()));
    for (const JBatchDirInfo* e : entries)
        writeEntry(w, *e);
    // Checked before the bytes are handed out, so that a failed write is noticed before the caller
    // stores them.
    w.check();
    return bytes;
}

Entries read(QDataStream& stream) {
    JQt3Reader r(stream, invalidText());
    // The magic number is read first, and the version only if it matched.
    if (r.readUInt32() != kMagic || r.readInt32() != kVersion)
        r.fail();
    const int32_t count = r.readInt32();
    // The count comes from the file, so it is checked before the reserve: -1 cast to size_t would
    // ask for an enormous list.
    r.requireItems(count, kMinEntryBytes);
    Entries entries;
    entries.reserve(size_t(count));
    EntryReader reader(r);
    for (int32_t i = 0; i < count; ++i) {
        auto e = std::make_unique<JBatchDirInfo>(reader.readEntry());
        if (!isSafe(*e))
            r.fail();
        entries.push_back(std::move(e));
    }
    return entries;
}

Entries read(const QByteArray& bytes) {
    QDataStream s(bytes);
    return read(s);
}

}  // namespace JBatchFile
