// Batch files from arbitrary bytes: refused with JEx, or read completely into
// entries that a run can act on without writing outside their folders. What
// is read writes and reads back to the same bytes.

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "batch/jbatchfile.h"
#include "core/jex.h"

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

QByteArray bytesOf(const JBatchFile::Entries& entries) {
    std::vector<const JBatchDirInfo*> list;
    for (const auto& e : entries)
        list.push_back(e.get());
    return JBatchFile::write(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    JBatchFile::Entries entries;
    try {
        entries = JBatchFile::read(bytes);
    } catch (const JEx&) {
        return 0;
    }
    // Every entry takes at least its smallest size in the file.
    check(int64_t(entries.size()) * JBatchFile::kMinEntryBytes + 12 <= int64_t(size));
    for (const auto& e : entries) {
        check(JBatchFile::isSafe(*e));
        check(e->files.empty());
    }
    // Texts of an odd byte count lose their last byte once; after that the
    // form is stable.
    const QByteArray once = bytesOf(entries);
    check(bytesOf(JBatchFile::read(once)) == once);
    return 0;
}
