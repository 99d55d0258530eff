#pragma once
// The tile cache: every image pixel lives in a 128 x 128 tile whose buffer the
// cache lends while the tile is locked, keeps in least-recently-used order
// while it is not, and pages out to the scratch file when a buffer is needed or
// when a modified tile has aged (the tile writer thread).
//
// Threads:
// - lock, unlock, unlockModified, requestPrefetch, the sorts, writeAgedTiles,
//   prefetchNext, usage and the setters may be called from any thread at once.
//   Callers that share a locked tile must not write the same pixels at once.
// - initTiles, releaseTiles and markClean may be called from any thread, but
//   never while a lock on those descriptors is outstanding or being taken.
// - init and shutdown are called by one thread while no other thread uses the
//   cache (start-up and exit).
//
// Lock order, outermost first: write mutex, a tile's stripe, list mutex, the
// store's own mutexes; the queue and free-buffer mutexes are innermost.
// A thread that already holds a stripe only ever tries a second one (tryLock),
// so two threads can never wait on each other's stripes.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/io/jtilestore.h"
#include "core/jmutex.h"
#include "core/jtypes.h"

constexpr int32_t kTileSize = 128;                              // pixels a side
constexpr int32_t kTilePixels = kTileSize * kTileSize;          // 16384
constexpr int64_t kTileBytes = kTilePixels * sizeof(JPixel16);  // 131072
static_assert(kTileBytes == JTileStore::kSlotBytes);

class JTileList;

// The descriptor of one tile. Rasters own arrays of them and set row and
// column; everything else belongs to the cache.
struct JTile {
    enum : int32_t { kDirty = 0, kWriting = 1, kClean = 2 };

    JTile() = default;
    JTile(const JTile&) = delete;
    JTile& operator=(const JTile&) = delete;

    // Changed under the list mutex; atomic so that a locker can tell, without
    // that mutex, that the writer may still be copying the buffer.
    std::atomic<int32_t> state{kClean};
    int32_t lockCount = 0;  // list mutex
    int32_t slot = -1;      // the tile's stripe; -1 when the tile has no slot
    // Set only after the content is in it, and taken away only from a tile
    // with no lock, so a locked tile may read it without the stripe.
    std::atomic<JPixel16*> buffer{nullptr};
    JMutex* stripe = nullptr;  // fixed by initTiles
    int64_t lastUse = 0;       // list mutex; cache time when last listed dirty
    // List mutex; markClean met the tile while the writer was copying it, so
    // a failed copy leaves it clean instead of dirty.
    bool discardedWhileWriting = false;
    // Stripe; declared to be written and given no buffer yet, so counted in
    // the buffers the cache's warmers may fault in ahead.
    bool awaitsBuffer = false;
    int32_t row = 0;        // tile row within its raster
    int32_t column = 0;     // tile column within its raster
    JTile* next = nullptr;  // list mutex; both null when in no list
    JTile* previous = nullptr;
    JTileList* list = nullptr;  // list mutex; the list the tile is in, if any

    // The pixels of a locked tile, 128 rows of 128.
    JPixel16* pixels() const { return buffer.load(std::memory_order_acquire); }
};

// Intrusive doubly linked list of tiles between two sentinels; the front is
// the most recently used end. Not synchronised: the cache's list mutex guards it.
class JTileList {
public:
    JTileList();
    JTileList(const JTileList&) = delete;
    JTileList& operator=(const JTileList&) = delete;

    bool isEmpty() const { return m_head.next == &m_tail; }
    int64_t size() const { return m_count; }
    void clear();
    void insertAfter(JTile* position, JTile* tile);
    void pushFront(JTile* tile) { insertAfter(&m_head, tile); }
    void append(JTile* tile) { insertAfter(m_tail.previous, tile); }
    JTile* removeFront();  // null when empty
    JTile* removeBack();   // null when empty
    // Takes a tile out of whatever list it is in; a tile in no list is left as is.
    static void unlink(JTile* tile);

    // Walking from the least recently used end: back(), then before(t) until null.
    JTile* back() const { return isEmpty() ? nullptr : m_tail.previous; }
    JTile* before(const JTile* tile) const {
        return tile->previous == &m_head ? nullptr : tile->previous;
    }

private:
    JTile m_head;
    JTile m_tail;
    int64_t m_count = 0;
};

// A range of tiles for the prefetch thread to load.
struct JPrefetchRequest {
    JTile* tiles = nullptr;
    int32_t first = 0;
    int32_t last = -1;
};

// A wake-up with at most one pending signal: signalling twice before a wait
// wakes once. Any thread may signal; one thread waits.
class JWakeSignal {
public:
    explicit JWakeSignal(bool signalled) : m_signalled(signalled) {}
    void signal();
    void wait();
    // Waits at most ms milliseconds; true when woken by a signal.
    bool waitFor(int64_t ms);

private:
    std::mutex m_mutex;  // guards m_signalled
    std::condition_variable m_cond;
    bool m_signalled;
};

class JTileCache;

// A background thread of the cache. stop() asks it to end and wakes it; the
// owner then joins it. Never killed: the body tests the flag between steps.
class JTileThread {
public:
    explicit JTileThread(JTileCache* cache) : m_cache(cache) {}
    virtual ~JTileThread();
    JTileThread(const JTileThread&) = delete;
    JTileThread& operator=(const JTileThread&) = delete;

    void start();  // throws std::system_error when no thread can be made
    virtual void stop();
    void join();

protected:
    virtual void run() = 0;
    bool stopRequested() const { return m_stop.load(); }

    JTileCache* const m_cache;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Writes modified tiles that have not been touched for the write delay, up to
// 8 a pass, and sleeps 500 ms when a pass found nothing; while clean buffers
// run short it also writes ahead (JTileCache::kAheadReserveDivisor), woken by
// the thread that ran short.
class JTileWriter : public JTileThread {
public:
    using JTileThread::JTileThread;
    ~JTileWriter() override;
    void stop() override;
    // Cuts the present sleep short: buffers are running out (any thread).
    void wake() { m_wake.signal(); }

protected:
    void run() override;

private:
    JWakeSignal m_wake{false};  // cuts the sleep short at stop
};

// Serves read-ahead requests queued with JTileCache::requestPrefetch.
class JTilePrefetcher : public JTileThread {
public:
    using JTileThread::JTileThread;
    ~JTilePrefetcher() override;
    void stop() override;

protected:
    void run() override;
};

// Faults in, ahead of need, the never-written buffers that new tiles will
// take: a window of them next to be taken, opened when tiles are declared
// (JTileCache::warmAhead) and moved on as they are taken, never beyond the
// declared tiles still to take one, so that what is faulted in is taken. A
// fresh process otherwise takes each page's first-touch fault on the thread
// that fills the tile, one after another, and on a virtual machine whose host
// has reclaimed the memory each such fault is slow; a few threads take them
// side by side while the reader reads. The pages are populated, never written,
// so the buffers still hold the system's zeros and count as zeroed. Where the
// system cannot populate, it stops.
class JTileWarmer : public JTileThread {
public:
    using JTileThread::JTileThread;
    ~JTileWarmer() override;
    void stop() override;
    void wake() { m_wake.signal(); }

protected:
    void run() override;

private:
    JWakeSignal m_wake{false};
};

class JTileCache {
public:
    static constexpr int32_t kStripeCount = 31;
    static constexpr int64_t kDefaultWriteDelayMs = 1000;
    static constexpr int32_t kTilesPerWriterPass = 8;
    static constexpr int64_t kWriterSleepMs = 500;
    static constexpr size_t kPrefetchQueueLimit = 9;
    // Never more buffers than this share of physical memory, whatever the
    // setting asks: paging the cache itself would defeat it.
    static constexpr int64_t kMaxMemoryPercent = 75;
    // Buffers are allocated in arenas of this many.
    static constexpr int32_t kBuffersPerArena = 64;
    // Writing ahead: when fewer buffers than this share of the cache (1 / n)
    // are free or clean, the writer writes the least recently used dirty
    // tiles whatever their age, up to kTilesAheadPerPass a pass, so that a
    // thread that needs a buffer finds a clean one instead of writing a tile
    // out itself. A cache of fewer than n buffers never writes ahead.
    static constexpr int64_t kAheadReserveDivisor = 8;
    static constexpr int32_t kTilesAheadPerPass = 32;
    // Warmer threads: at most this many, and half the processors.
    static constexpr int32_t kMaxWarmers = 4;
    // Buffers a warmer claims at once (2 MiB, one large page).
    static constexpr int32_t kWarmBatch = 16;
    // Never-written buffers kept warm ahead of the takes (64 MiB): eight
    // filter workers take them faster than a smaller window is refilled.
    static constexpr int64_t kWarmAhead = 512;

    // Monotonic milliseconds; tests inject their own clock.
    using Clock = std::function<int64_t()>;

    JTileCache();
    explicit JTileCache(Clock clock);
    ~JTileCache();
    JTileCache(const JTileCache&) = delete;
    JTileCache& operator=(const JTileCache&) = delete;

    // Opens the scratch file at path, allocates cacheSize / 131072 buffers
    // (bounded by physical memory) and starts the threads asked for. All or
    // nothing: a failure closes (and so deletes) the file it opened, frees
    // what it allocated and throws JEx; init may then be called again. A
    // cache that is initialised refuses a second init until shutdown, since
    // its tiles' slots live in the open file.
    void init(const QString& path, int64_t cacheSize, bool prefetch, bool lazyWrite);
    // The same with a store made by the caller; the cache owns it.
    void init(std::unique_ptr<JTileStore> store, int64_t cacheSize, bool prefetch, bool lazyWrite);
    // Stops and joins the threads and closes (and so deletes) the scratch
    // file. Never throws; a second call does nothing.
    void shutdown() noexcept;

    // With warm set, the tiles are to be written (the full-size image, not
    // its coarser levels, which an unattended run never fills), and the
    // warmers are asked to fault in the n buffers they will take.
    void initTiles(JTile* tiles, int32_t n, bool warm = true);
    // Gives the slots and buffers of n descriptors back and resets them.
    void releaseTiles(JTile* tiles, int32_t n);
    // Declares the content of n descriptors worthless: each becomes clean and
    // is never written, also when its write has failed or fails; a listed
    // dirty tile moves to the back of the clean list, to be reused first. A
    // tile being written becomes clean when its write ends, so that a locker
    // still waits for the copy.
    void markClean(JTile* tiles, int32_t n);

    // Makes tiles first..last (inclusive) resident until unlocked. On failure
    // throws the store's JEx with every lock it took given back, no tile
    // holding a buffer whose content was not read, and no dirty content lost.
    // A buffer for a tile whose content the store holds never waits on the
    // store's space: when no dirty tile can be written to free one (a full
    // scratch disk), an extra buffer is taken, which the tile gives back to
    // the clean list when unlocked. Only a tile without content (one about to
    // be made) fails then, as the space its content needs is not there.
    void lock(JTile* tiles, int32_t first, int32_t last);
    void unlock(JTile* tiles, int32_t first, int32_t last);
    void unlockModified(JTile* tiles, int32_t first, int32_t last);
    // Exchanges the pixels of two tiles that the caller has locked by
    // exchanging their buffers; each keeps its slot. Unlock both as modified.
    // Throws JEx when either is not locked.
    void swapBuffers(JTile* a, JTile* b);
    // Whether a tile holds content: a buffer or a slot of the store.
    bool isStored(JTile* tile);

    // Declares that n new tiles will soon take buffers: the warmer threads
    // fault in those of them that will be never-written ones, up to the warm
    // window (none when the cache has no warmers).
    void warmAhead(int64_t n);
    // Under the tile's stripe: a tile that awaited its first buffer no longer
    // does (taken, or released without one).
    void stopAwaiting(JTile* tile);
    // Faults in one batch of the buffers asked for; false when none are
    // wanted or the system cannot populate (the warmer thread's step).
    bool warmNext();
    // Whether buffers asked for are still to be faulted in (tests).
    bool isWarming() const;

    // One writer pass over at most n aged dirty tiles, and, while buffers run
    // short, over the least recently used ones whatever their age (see
    // kAheadReserveDivisor); true when it found tiles to write, also when
    // writing them failed (they stay dirty).
    bool writeAgedTiles(int32_t n);

    void requestPrefetch(JTile* tiles, int32_t first, int32_t last);
    // Serves the oldest queued request; false when the queue was empty.
    bool prefetchNext();

    void sortByRow();
    void sortByColumn();
    void sortForStrips();

    void setWriterPaused(bool paused) { m_writerPaused.store(paused); }
    bool writerPaused() const { return m_writerPaused.load(); }
    void setWriteDelay(int64_t ms) { m_writeDelay.store(ms); }
    int64_t writeDelay() const { return m_writeDelay.load(); }

    // Bytes held in tile buffers and bytes of scratch file.
    void usage(int64_t& bufferBytes, int64_t& scratchBytes) const;
    // Bytes the scratch file can still grow into (JScratchFile::freeBytes);
    // -1 before init, for other stores, or when it cannot be measured.
    int64_t scratchFreeBytes() const;
    // The time stamp given to tiles now: the clock as read by the last pass.
    int64_t currentTime() const { return m_now.load(); }

private:
    friend class JTilePrefetcher;
    friend class JTileWarmer;

    void loadTile(JTile* tile);
    JPixel16* takeBuffer(bool contentStored, bool& zeroed);
    JPixel16* newBuffer();
    void writeEvicted(JTile* victim, JPixel16* buffer);
    void giveBack(JPixel16* buffer);
    void listUnlocked(JTile* tile);
    void unlockRange(JTile* tiles, int32_t first, int32_t last, bool modified);
    void sortLists(bool (*less)(const JTile*, const JTile*));
    JTileStore& store() const;
    void freeAllBuffers();
    // Under the list mutex: dirty tiles to write ahead of need now.
    int32_t tilesAhead() const;
    void wakeWriter();
    bool widenWarmWindow(int64_t ahead);
    void wakeWarmers();

    const Clock m_clock;
    // Set by init and cleared by shutdown, which no other use overlaps.
    std::unique_ptr<JTileStore> m_store;

    JMutex m_writeMutex;  // one writer pass at a time; release and prefetch exclude it
    JMutex m_listMutex;   // both lists and every tile's lock count, state and links
    // A tile's stripe guards loading its buffer, writing it out (evicted or by
    // the writer) and its slot number.
    JMutex m_stripes[kStripeCount];

    JMutex m_queueMutex;  // m_queue
    std::deque<std::unique_ptr<JPrefetchRequest>> m_queue;
    JWakeSignal m_prefetchWake{true};

    mutable JMutex
        m_freeMutex;  // m_free, m_zeroed, the warm marks, m_bufferCount, m_blocks, m_arenas
    std::vector<JPixel16*> m_free;  // buffers lent to no tile
    // m_free[0 .. m_zeroed) have not been written since the system mapped them.
    size_t m_zeroed = 0;
    int64_t m_bufferCount = 0;
    // m_free[m_warmBottom .. m_zeroed) are faulted in; m_warmWanted more below
    // them are asked for.
    size_t m_warmBottom = 0;
    int64_t m_warmWanted = 0;
    // Tiles declared to be written that have not taken a buffer yet: the
    // warm window never reaches further, so that a run's end leaves no
    // buffers faulted in for nothing.
    int64_t m_awaitingTiles = 0;
    std::vector<void*> m_blocks;  // single buffers allocated later, freed by the destructor
    std::vector<std::pair<void*, size_t>> m_arenas;  // mapped arenas and their sizes, likewise

    bool m_prefetch = false;   // init and shutdown only
    bool m_lazyWrite = false;  // init and shutdown only
    std::atomic<bool> m_writerPaused{false};
    std::unique_ptr<JTilePrefetcher> m_prefetcher;
    std::unique_ptr<JTileWriter> m_writer;
    std::vector<std::unique_ptr<JTileWarmer>> m_warmers;  // init and shutdown only
    std::atomic<bool> m_cannotPopulate{false};
    std::atomic<int32_t> m_batchesWarming{0};  // claimed and not yet faulted in

    std::atomic<int64_t> m_now;
    std::atomic<int64_t> m_writeDelay{kDefaultWriteDelayMs};

    JTileList m_clean;  // list mutex
    JTileList m_dirty;  // list mutex
    // List mutex: tiles taken out of the dirty list by a writer pass that has
    // not put them back yet.
    int32_t m_passTiles = 0;
};

// The one cache of the process: mutexes, lists and clock only until init.
extern JTileCache g_tileCache;

// The scratch file for init(path, ...): the one place that names the store.
std::unique_ptr<JTileStore> openScratchStore(const QString& path);

void copyTileBuffer(JPixel16* destination, const JPixel16* source);
// One page-aligned 131072-byte buffer; throws JEx "Unable to allocate memory".
JPixel16* allocTileBuffer();
void freeTileBuffer(JPixel16* buffer);
// n pixels down a tile column (stride 128) to a contiguous row, and back.
void tileColumnToPixels(const JPixel16* source, JPixel16* destination, int32_t n);
void pixelsToTileColumn(const JPixel16* source, JPixel16* destination, int32_t n);

bool tileBySlot(const JTile* a, const JTile* b);
bool tileByRow(const JTile* a, const JTile* b);
bool tileByColumn(const JTile* a, const JTile* b);
// By strip of 2000 / 128 = 15 tile columns (the filter's strip width), then row.
bool tileByStrip(const JTile* a, const JTile* b);
