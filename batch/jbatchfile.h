#pragma once
// The batch file (".nzb"): the folder entries of a batch, without their file
// lists. Big-endian: the magic 0xFFDF1F0E, the version 20, the entry count,
// then each entry's 32 fields (texts as a byte count and UTF-16 units, a null
// text as the count 0xFFFFFFFF; bools as one byte, only 1 being true; the
// save options in their 13- and 18-byte forms).
//
// A batch file may come from anyone, so reading refuses, with the one JEx
// "Invalid batch file", everything a damaged or hostile file could do: a
// wrong magic or version, a count or text longer than the bytes left, a file
// cut short, a destination other than 0..2, a format other than "tif" or
// "jpg", and a suffix or sub-folder name that would lead outside the folder
// ("/" in it, or a sub-folder named "." or "..") or back into the input's own
// folder (a sub-folder named ""). Nothing is handed back unless the whole
// file was read.
//
// Threads: no state; the caller's thread.

#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <memory>
#include <vector>

#include "batch/jbatchdirinfo.h"

namespace JBatchFile {

inline constexpr uint32_t kMagic = 0xFFDF1F0Eu;
inline constexpr int32_t kVersion = 20;
// The fewest bytes an entry can take: seven empty texts, seven bools, two
// numbers and the two option records.
inline constexpr int64_t kMinEntryBytes = 7 * 4 + 7 + 2 * 4 + 13 + 18;

using Entries = std::vector<std::unique_ptr<JBatchDirInfo>>;

// The whole file for these entries, in order.
QByteArray write(const std::vector<const JBatchDirInfo*>& entries);
// Reads a whole file from a stream on a random-access device (a file or a
// buffer). Throws JEx "Invalid batch file".
Entries read(QDataStream& stream);
// The same from bytes in memory.
Entries read(const QByteArray& bytes);

// Whether an entry's values are ones a run can act on without writing
// outside its folders; read() refuses entries that are not.
bool isSafe(const JBatchDirInfo& entry);

}  // namespace JBatchFile
