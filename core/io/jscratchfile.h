#pragma once
// The paged file behind the tile cache: slots of 131072 bytes, one per tile,
// slot n at byte n x 131072, no header. The file grows 128 slots at a time,
// with the space reserved on the disk, and is deleted when it is closed. Its
// content means something only to the running process.
//
// Threads: slot reads and writes, allocSlot, freeSlot and sortFreeSlots may be
// called from any thread at once; distinct slots never disturb each other.
// open, openInFolder and closeQuietly must not overlap with any other call.

#include <QString>
#include <cstdint>
#include <vector>

#include "core/io/jpagedfile.h"
#include "core/io/jtilestore.h"
#include "core/jmutex.h"

class JScratchFile : public JPagedFile, public JTileStore {
public:
    static constexpr int64_t kGrowthBytes = 16777216;  // 128 slots
    static constexpr int32_t kFirstNumber = 1000;
    static constexpr int32_t kLastNumber = 1099;

    JScratchFile();
    ~JScratchFile() override;

    // Creates a new file at path, readable by its owner only, and locks it
    // (flock) while it is open: the lock tells other programs that it is in
    // use. An existing file or symlink of that name is never opened, emptied
    // or followed: that is a JEx "Unable to open file %1: %2".
    void open(const QString& path);
    // Creates folder/CVScratchFile<n> with the first n from 1000 to 1099 whose
    // name is free, so that several running programs can share one folder,
    // after removing the files left over there (removeLeftOvers). When every
    // name is taken, throws "Unable to open file %1: %2" for the last one.
    void openInFolder(const QString& folder);
    // The path that openInFolder would take now, for callers that hand a
    // path on: after removeLeftOvers, the first free name (a dangling symlink
    // is not free), else the 1099 name, whose open then fails. Another
    // program may take it first; open then fails rather than touching its file.
    static QString freeScratchPath(const QString& folder);
    // Removes the scratch files in the folder whose program is gone (killed,
    // crashed): a CVScratchFile<n> that no process holds locked, and that is
    // a regular file of this user with the mode and slot-sized length of a
    // scratch file. Anything else of such a name (another user's file, a
    // link, a folder, a file of another mode or length) is left alone.
    // Answers how many it removed.
    static int removeLeftOvers(const QString& folder);
    // close, ignoring every failure.
    void closeQuietly();

    void readSlot(int32_t n, void* buffer);
    void writeSlot(int32_t n, const void* buffer) override;
    void finishAccess() override;
    void readTile(int32_t n, void* buffer) override;
    void writeTile(int32_t n, const void* buffer) override;

    // After a growth the new slots come out in ascending order; freed slots
    // are reused last in, first out; after sortFreeSlots the highest free slot
    // comes first.
    int32_t allocSlot() override;
    void freeSlot(int32_t n) override;
    void sortFreeSlots() override;

    int64_t size() const { return JPagedFile::size(); }
    // Bytes the file can still hold: its free slots and the free space of its
    // file system (for this user); -1 when closed or not measurable.
    int64_t freeBytes() const;

private:
    // Free slots, used as a stack: the next slot handed out is the last one.
    std::vector<int32_t> m_freeSlots;
    // Guards m_freeSlots and the growth of the file (which then takes the
    // paged file's own mutex).
    mutable JMutex m_slotMutex;
};
