#pragma once
// The base of every row operator of the noise filter. An operator is a virtual
// raster of float rows: a row is computed on demand from rows of the source
// operators, kept while some consumer still holds a reference on it, shared by
// every worker thread, and its buffer goes back to the operator's pool when the
// last reference is released. So a strip of any height runs through the whole
// filter while only the rows still needed occupy memory.
//
// Calling order for every graph:
//   1. build the operators from the sources up; constructors request the
//      margins they need on their sources (requestMargin), and the driver sets
//      layout and skipOddRows, all before the first row is acquired;
//   2. on one thread, acquireRow(y) on the final operator for every row to be
//      read, before any row is computed;
//   3. from any threads, getRow(y) then releaseRow(y) on the final operator;
//   4. destroy the operators (rows still referenced are freed then).
//
// Threads: steps 1, 2 and 4 belong to one driver thread. In step 3 any number
// of threads may call getRow and releaseRow on any operators at once. A row is
// computed at most once while it is referenced: a thread that asks for a row
// that another thread is computing yields briefly, then blocks until it is
// done. Every row pointer handed out is 16-byte aligned and stays valid until
// the caller's reference on that row is released.
//
// The driver may also acquire further rows of the final operator (step 2)
// while workers are in step 3: the engine relies on it, taking the rows of
// the next batch of jobs (and of a first batch's later jobs) while earlier
// jobs run. acquireRow and acquireSources are safe against concurrent getRow
// and releaseRow. A row acquired that way is either still held by a running
// computation (one more reference changes nothing for it) or is computed
// again later from the same sources, to the same bits. Only the driver
// acquires, so no two threads ever acquire in one graph at once.
//
// Locking: a Ready row is read, and a reference that is not a row's last is
// dropped, without the operator's mutex; the first reference on a row, the
// claim of a row to compute and the release of a row's last reference take
// it. A row buffer is made (zeroed, its pages faulted in) outside the mutex.
//
// Memory: the row slots are made in chunks of rows when a row of the chunk is
// first used, so an operator over a tall image that only a few rows of are
// read (a preview) costs only those rows. Chunks and row buffers come from the
// row arena (noise/jrowarena.h) and start as zeros; row buffers are whole
// multiples of 1 KiB. A freed buffer waits in the pool of the thread that
// freed it, and a thread takes from its own pool first: the buffer's lines are
// then still in that thread's cache, not in another worker's. The chunks and
// buffers of a destroyed operator go back to the arena; while a
// JIncrRaster::RecycleScope is alive, the arena keeps their memory for the
// operators built next (the engine's next strip) instead of giving it back to
// the system.

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "core/jmutex.h"

class JIncrRaster {
public:
    // Floats per pixel of the three layouts: one float, R G B X, two floats.
    enum Layout : int32_t { OneFloat = 0, RGBX = 1, TwoFloats = 2 };

    // Throws JEx for a width or height below 1.
    JIncrRaster(int32_t width, int32_t height);
    virtual ~JIncrRaster();
    JIncrRaster(const JIncrRaster&) = delete;
    JIncrRaster& operator=(const JIncrRaster&) = delete;

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }

    // Takes a reference on row y (reflected); the first reference on a row that
    // is not computed yet acquires the source rows its computation will read.
    void acquireRow(int32_t y);
    // Drops a reference on row y (reflected); the last one returns the row's
    // buffer to the pool, so the next getRow computes the row again. A release
    // without a reference is ignored.
    void releaseRow(int32_t y);
    // The computed row y (reflected), margins filled. Rethrows what the
    // computation threw; a thread that waited for a row whose computation failed
    // on another thread gets that thread's exception.
    virtual const float* getRow(int32_t y);

    // Raises the margin (columns kept on each side of every row) to m when m is
    // larger, and empties the pool in any case.
    void requestMargin(int32_t m);
    int32_t margin() const;
    // Odd rows are filled from their even neighbours by the operators that
    // support it instead of being computed from the sources.
    void setSkipOddRows(bool on) { m_skipOddRows = on; }
    bool skipOddRows() const { return m_skipOddRows; }
    // Layout of a pixel; changing it empties the pool.
    void setLayout(int32_t layout);
    int32_t layout() const { return m_layout; }
    int32_t floatsPerPixel() const;

    // Row reflection: -1 gives 1, height gives height - 2; repeats for rows
    // further out; every row of a raster of height 1 gives 0.
    int32_t mirrorRow(int32_t y) const { return mirrorIndex(y, m_height); }
    // The same reflection of index i into 0 .. n - 1 (n >= 1); it also fills
    // column margins, so margins wider than the row stay defined.
    static int32_t mirrorIndex(int64_t i, int32_t n) {
        // Inside, as nearly every row asked for is, without a call.
        return i >= 0 && i < n ? int32_t(i) : mirrorOutside(i, n);
    }

    // Frees every pooled buffer.
    void clearPool();

    // While at least one scope is alive (on any thread), the row arena keeps
    // the memory of destroyed operators' buffers for operators built later,
    // also when no buffer is out for a moment; after the last scope it gives
    // the memory back once every buffer is back. A caller that builds graph
    // after graph (strip by strip) avoids so the cost of fresh memory for
    // every graph.
    class RecycleScope {
    public:
        RecycleScope();
        ~RecycleScope();
        RecycleScope(const RecycleScope&) = delete;
        RecycleScope& operator=(const RecycleScope&) = delete;
    };

    // Inspection, for tests and diagnostics: rows whose slot holds a buffer,
    // buffers in the pool, and the references on row y (reflected).
    int32_t rowsHeld() const;
    int32_t pooledBuffers() const;
    int32_t references(int32_t y) const;

    // Process-wide choice of the blur used by the band decomposition: 0 the
    // directed blur, 1..10 a kernel type of the flexible blur.
    static void setBlurType(int32_t type);
    static int32_t blurType();

protected:
    // Fills columns 0 .. width - 1 of row y into dst; dst is 16-byte aligned and
    // columns -margin .. width + margin + 15 may be written. Base: nothing.
    virtual void computeRow(int32_t y, float* dst);
    // Takes a reference on every source row that computeRow(y) will read.
    virtual void acquireSources(int32_t y) = 0;

    // Fill operations for skipped odd rows: a copy of own row r, or the mean of
    // own rows a and b, over the whole row with its margins and 16 floats
    // beyond. Each gets and releases the own rows it reads, so callers acquire
    // them in acquireSources and need not release them.
    void copyPrevRow(int32_t r, float* dst);
    void averageRows(int32_t a, int32_t b, float* dst);

private:
    // Awaited: Busy, and a thread sleeps until it changes, so the computing
    // thread wakes it; a row nobody waits for is finished without a system call.
    enum SlotState : int32_t { Empty = 0, Busy = 1, Ready = 2, Failed = 3, Awaited = 4 };
    // Gives a buffer of `floats` floats back to the row arena.
    struct ArenaRelease {
        // Spelled out: a member initializer would keep the buffer type from
        // being default-constructed inside this class.
        ArenaRelease() noexcept : floats(0) {}
        explicit ArenaRelease(int64_t n) noexcept : floats(n) {}
        void operator()(float* p) const;
        int64_t floats;
    };
    using Buffer = std::unique_ptr<float, ArenaRelease>;
    // A row's life: references rise under m_mutex (acquireRow) and fall
    // without it unless the last one goes (releaseRow); buffer and row change
    // only under m_mutex; state turns Ready or Failed without it, published
    // with release order, so a thread holding a reference may read a Ready
    // row without taking the mutex.
    // The two counters side by side keep a slot at 32 bytes.
    struct Slot {
        std::atomic<int32_t> references{0};
        std::atomic<int32_t> state{Empty};  // written by the computing thread
        Buffer buffer;                      // guarded by m_mutex
        std::atomic<float*> row{nullptr};   // written under m_mutex; column 0 of the row
    };
    // Rows per chunk of slots.
    static constexpr int32_t kChunkRows = 64;
    struct Chunk {
        Slot entries[kChunkRows];
    };
    // A chunk in floats of the row arena, which it is taken from: a graph's
    // slots are megabytes on a tall image, which the arena gives in large
    // pages and, while a RecycleScope is alive, keeps for the next strip's
    // operators.
    static constexpr int64_t kChunkFloats = (int64_t(sizeof(Chunk)) + 3) / 4;
    static Chunk* makeChunk();
    static void freeChunk(Chunk* chunk);

    // mirrorIndex for an index outside 0 .. n - 1.
    static int32_t mirrorOutside(int64_t i, int32_t n);
    // The slot of reflected row y, its chunk made when missing.
    Slot& slotAt(int32_t y);
    // The slot of reflected row y, or null when its chunk was never made.
    Slot* findSlot(int32_t y) const;
    // The calling thread's pool: threads are numbered as they first ask.
    static int32_t threadPool();
    // Empties every pool, under m_mutex.
    void clearPools();
    // The last pooled buffer into the slot, under m_mutex, the calling
    // thread's own before the others'; false when none.
    [[nodiscard]] bool takePooledBuffer(Slot& slot);
    // A new (or stored) buffer into the slot, made without m_mutex.
    void allocRowBuffer(Slot& slot);
    void freeRowBuffer(Slot& slot);
    void fillMargins(float* row) const;
    const float* waitForRow(Slot& slot);
    // Publishes the computing thread's outcome (Ready or Failed) and wakes
    // the threads that sleep on the row.
    static void finishRow(Slot& slot, SlotState state);
    static bool isBeingComputed(int32_t state) { return state == Busy || state == Awaited; }
    int64_t bufferFloats() const;
    int64_t allocFloats() const;
    int64_t rowOffset() const;

    // Written under m_mutex by every worker, row after row: kept on cache
    // lines of their own, apart from the fields every getRow and releaseRow
    // reads (size, chunks, margin, layout, and the derived operators' source
    // pointers), which would otherwise move between the workers' caches with
    // each lock.
    //
    // Guards the slots' references and buffers, the margin and the pool, never
    // held while a row is computed; never taken twice by one thread. Held for
    // a few instructions by every worker at once: it spins before sleeping.
    alignas(64) mutable JMutex m_mutex{JMutex::Kind::Adaptive};
    // Freed row buffers, one pool per thread slot (threads share a slot only
    // when more than kPools use the operator), so that a worker mostly reuses
    // buffers still in its own cache. Guarded by m_mutex.
    static constexpr int32_t kPools = 16;
    std::array<std::vector<Buffer>, kPools> m_pools;
    std::exception_ptr m_failure;  // guarded by m_mutex; first failed computation

    // Read by every thread, written only while the graph is built.
    alignas(64) const int32_t m_width;
    const int32_t m_height;
    // One pointer per chunk of kChunkRows rows, null until a row of the chunk
    // is first used; set once under m_mutex, read anywhere. The chunks live as
    // long as the operator.
    std::unique_ptr<std::atomic<Chunk*>[]> m_chunks;
    int32_t m_chunkCount = 0;
    std::atomic<int32_t> m_margin{0};  // raised under m_mutex, read anywhere
    std::atomic<bool> m_skipOddRows{false};
    std::atomic<int32_t> m_layout{OneFloat};

    static std::atomic<int32_t> s_blurType;
};

// Throws JEx "Row operators of different sizes cannot be combined" when a and b
// differ in width or height.
void requireSameSize(const JIncrRaster* a, const JIncrRaster* b);

// The source rows one computation reads. Each row is recorded before it is
// fetched and released when the lease ends, also when the computation throws,
// so references stay balanced whatever happens. Rows are released in the order
// they were fetched. Belongs to one thread.
class JRowLease {
public:
    JRowLease() = default;
    ~JRowLease();
    JRowLease(const JRowLease&) = delete;
    JRowLease& operator=(const JRowLease&) = delete;

    const float* get(JIncrRaster* source, int32_t y);

private:
    struct Entry {
        JIncrRaster* source;
        int32_t y;
    };
    static constexpr int32_t kInline = 24;
    std::array<Entry, kInline> m_inline;
    int32_t m_count = 0;
    std::vector<Entry> m_more;  // only for the rare computation with many rows
};
