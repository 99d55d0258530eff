#include "core/tiles/jtilecache.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/io/jscratchfile.h"
#include "core/jex.h"
#include "core/jlargepages.h"
#include "core/jutil.h"

JTileCache g_tileCache;

int64_t JTileCache::scratchFreeBytes() const {
    if (const auto* file = dynamic_cast<const JScratchFile*>(m_store.get()))
        return file->freeBytes();
    return -1;
}

// ---------------------------------------------------------------------------
// Buffers and orderings

namespace {

size_t pageSize() {
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? size_t(n) : 4096;
}

// A page-aligned block of count tile buffers, or null.
void* allocBlock(int64_t count) {
    void* p = nullptr;
    if (count <= 0 || posix_memalign(&p, pageSize(), size_t(count * kTileBytes)) != 0) {
        return nullptr;
    }
    return p;
}

int64_t steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Unlocks a stripe that was taken with tryLock, at scope exit.
class StripeHold {
public:
    explicit StripeHold(JMutex* m) : m_mutex(m) {}
    ~StripeHold() { m_mutex->unlock(); }
    StripeHold(const StripeHold&) = delete;
    StripeHold& operator=(const StripeHold&) = delete;

private:
    JMutex* m_mutex;
};

// The stripes of a writer pass, taken with tryLock one per tile: each is given
// up as soon as its tile is written, the rest at scope exit.
class PassStripes {
public:
    explicit PassStripes(const std::vector<JTile*>& pass) : m_pass(pass) {}
    ~PassStripes() {
        while (m_released < m_pass.size())
            releaseNext();
    }
    PassStripes(const PassStripes&) = delete;
    PassStripes& operator=(const PassStripes&) = delete;
    // The tiles may be reordered meanwhile: every tile's stripe is held once.
    void releaseNext() { m_pass[m_released++]->stripe->unlock(); }

private:
    const std::vector<JTile*>& m_pass;
    size_t m_released = 0;
};

// The filter's strip is 2000 pixels wide, 15 whole tile columns.
constexpr int32_t kStripTiles = 2000 / kTileSize;

}  // namespace

void copyTileBuffer(JPixel16* destination, const JPixel16* source) {
    std::memcpy(static_cast<void*>(destination), source, size_t(kTileBytes));
}

JPixel16* allocTileBuffer() {
    void* p = allocBlock(1);
    if (!p)
        throw JEx(JTR("Unable to allocate memory"));
    return static_cast<JPixel16*>(p);
}

void freeTileBuffer(JPixel16* buffer) {
    std::free(buffer);
}

void tileColumnToPixels(const JPixel16* source, JPixel16* destination, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        destination[i] = source[int64_t(i) * kTileSize];
}

void pixelsToTileColumn(const JPixel16* source, JPixel16* destination, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        destination[int64_t(i) * kTileSize] = source[i];
}

bool tileBySlot(const JTile* a, const JTile* b) {
    return a->slot < b->slot;
}
bool tileByRow(const JTile* a, const JTile* b) {
    return a->row < b->row;
}
bool tileByColumn(const JTile* a, const JTile* b) {
    return a->column < b->column;
}
bool tileByStrip(const JTile* a, const JTile* b) {
    const int32_t sa = a->column / kStripTiles, sb = b->column / kStripTiles;
    return sa != sb ? sa < sb : a->row < b->row;
}

// ---------------------------------------------------------------------------
// JTileList

JTileList::JTileList() {
    m_head.next = &m_tail;
    m_tail.previous = &m_head;
}

void JTileList::clear() {
    while (removeBack()) {
    }
}

void JTileList::insertAfter(JTile* position, JTile* tile) {
    tile->list = this;
    ++m_count;
    tile->previous = position;
    tile->next = position->next;
    position->next->previous = tile;
    position->next = tile;
}

JTile* JTileList::removeFront() {
    if (isEmpty())
        return nullptr;
    JTile* t = m_head.next;
    unlink(t);
    return t;
}

JTile* JTileList::removeBack() {
    if (isEmpty())
        return nullptr;
    JTile* t = m_tail.previous;
    unlink(t);
    return t;
}

void JTileList::unlink(JTile* tile) {
    if (!tile->next || !tile->previous)
        return;
    tile->previous->next = tile->next;
    tile->next->previous = tile->previous;
    tile->next = nullptr;
    tile->previous = nullptr;
    if (tile->list) {
        --tile->list->m_count;
        tile->list = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Wake-up and threads

void JWakeSignal::signal() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_signalled = true;
    }
    m_cond.notify_one();
}

void JWakeSignal::wait() {
    std::unique_lock<std::mutex> g(m_mutex);
    m_cond.wait(g, [this] { return m_signalled; });
    m_signalled = false;
}

bool JWakeSignal::waitFor(int64_t ms) {
    std::unique_lock<std::mutex> g(m_mutex);
    const bool woken =
        m_cond.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_signalled; });
    m_signalled = false;
    return woken;
}

JTileThread::~JTileThread() {
    join();
}

void JTileThread::start() {
    m_stop.store(false);
    m_thread = std::thread([this] { run(); });
}

void JTileThread::stop() {
    m_stop.store(true);
}

void JTileThread::join() {
    if (m_thread.joinable())
        m_thread.join();
}

// The derived destructors stop and join while run() can still reach their members.
JTileWriter::~JTileWriter() {
    stop();
    join();
}

void JTileWriter::stop() {
    JTileThread::stop();
    m_wake.signal();
}

void JTileWriter::run() {
    while (!stopRequested()) {
        bool found = false;
        if (!m_cache->writerPaused()) {
            try {
                found = m_cache->writeAgedTiles(JTileCache::kTilesPerWriterPass);
            } catch (...) {
                // A pass keeps failed tiles dirty; nothing here can do better
                // than trying again after the sleep.
            }
        }
        if (found) {
            yieldThread();
        } else {
            m_wake.waitFor(JTileCache::kWriterSleepMs);
        }
    }
}

JTilePrefetcher::~JTilePrefetcher() {
    stop();
    join();
}

void JTilePrefetcher::stop() {
    JTileThread::stop();
    m_cache->m_prefetchWake.signal();
}

void JTilePrefetcher::run() {
    while (!stopRequested()) {
        m_cache->m_prefetchWake.wait();
        // Signals collapse into one, so a wake-up serves every queued request.
        while (!stopRequested()) {
            try {
                if (!m_cache->prefetchNext())
                    break;
            } catch (...) {
                // Read-ahead is a hint; the locker that needs the tile reports.
            }
        }
    }
}

JTileWarmer::~JTileWarmer() {
    stop();
    join();
}

void JTileWarmer::stop() {
    JTileThread::stop();
    m_wake.signal();
}

void JTileWarmer::run() {
    while (!stopRequested()) {
        m_wake.wait();
        while (!stopRequested() && m_cache->warmNext()) {
        }
    }
}

// ---------------------------------------------------------------------------
// JTileCache: life cycle

JTileCache::JTileCache() : JTileCache(Clock()) {}

JTileCache::JTileCache(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([start = steadyMilliseconds()] {
          return steadyMilliseconds() - start;
      })),
      m_now(m_clock()) {
    m_free.reserve(1024);
}

JTileCache::~JTileCache() {
    shutdown();
    {
        JMutexLocker q(&m_queueMutex);
        m_queue.clear();
    }
    {
        JMutexLocker l(&m_listMutex);
        for (JTileList* list : {&m_clean, &m_dirty}) {
            while (JTile* t = list->removeBack())
                t->buffer.store(nullptr);
        }
    }
    freeAllBuffers();
}

void JTileCache::freeAllBuffers() {
    JMutexLocker f(&m_freeMutex);
    for (void* block : m_blocks)
        std::free(block);
    for (const auto& [arena, bytes] : m_arenas)
        munmap(arena, bytes);
    m_blocks.clear();
    m_arenas.clear();
    m_free.clear();
    m_zeroed = 0;
    m_warmBottom = 0;
    m_warmWanted = 0;
    m_bufferCount = 0;
}

std::unique_ptr<JTileStore> openScratchStore(const QString& path) {
    auto file = std::make_unique<JScratchFile>();
    file->open(path);
    return file;
}

void JTileCache::init(const QString& path, int64_t cacheSize, bool prefetch, bool lazyWrite) {
    init(openScratchStore(path), cacheSize, prefetch, lazyWrite);
}

void JTileCache::init(std::unique_ptr<JTileStore> store, int64_t cacheSize, bool prefetch,
                      bool lazyWrite) {
    if (m_store)
        throw JEx(JTR("The tile cache is already initialized"));
    const int64_t memoryCap = systemMemoryMB() * 1048576 / 100 * kMaxMemoryPercent;
    const int64_t wanted = std::min(cacheSize, memoryCap) / kTileBytes;

    size_t arenasBefore = 0, zeroedBefore = 0;
    int64_t countBefore = 0;
    {
        JMutexLocker f(&m_freeMutex);
        arenasBefore = m_arenas.size();
        zeroedBefore = m_zeroed;
        countBefore = m_bufferCount;
    }
    m_store = std::move(store);
    try {
        // Buffers left from an earlier init count towards the new size.
        for (int64_t have = countBefore; have < wanted;) {
            const int64_t n = std::min<int64_t>(kBuffersPerArena, wanted - have);
            const size_t bytes = size_t(n) * size_t(kTileBytes);
            // Mapped, so its pages are zeros until first written, on large
            // pages: a fresh process touches every cache buffer once.
            void* block = mapLargePages(int64_t(bytes));
            if (!block)
                throw JEx(JTR("Unable to allocate memory"));
            JMutexLocker f(&m_freeMutex);
            try {
                m_arenas.emplace_back(block, bytes);
            } catch (...) {
                munmap(block, bytes);
                throw;
            }
            m_free.reserve(size_t(wanted));
            // Below every buffer already written, where the zeroed ones lie,
            // so that they are taken last and the zeros are still there.
            std::vector<JPixel16*> fresh(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i)
                fresh[size_t(i)] =
                    reinterpret_cast<JPixel16*>(static_cast<char*>(block) + i * kTileBytes);
            m_free.insert(m_free.begin(), fresh.begin(), fresh.end());
            m_zeroed += size_t(n);
            m_warmBottom += size_t(n);  // the fresh ones lie below, not warm
            m_bufferCount += n;
            have += n;
        }
        m_prefetch = prefetch;
        m_lazyWrite = lazyWrite;
        m_writerPaused.store(false);
        if (prefetch) {
            m_prefetcher = std::make_unique<JTilePrefetcher>(this);
            m_prefetcher->start();
        }
        if (lazyWrite) {
            m_writer = std::make_unique<JTileWriter>(this);
            m_writer->start();
        }
        const int32_t warmers =
            std::clamp<int32_t>(int32_t(std::thread::hardware_concurrency() / 2), 1, kMaxWarmers);
        for (int32_t i = 0; i < warmers; ++i) {
            m_warmers.push_back(std::make_unique<JTileWarmer>(this));
            m_warmers.back()->start();
        }
    } catch (...) {
        shutdown();  // joins what was started and closes (so deletes) the store
        {
            JMutexLocker f(&m_freeMutex);
            // The new arenas' buffers lie at the bottom of the free list,
            // none of them lent yet.
            const size_t removed = m_zeroed - zeroedBefore;
            m_free.erase(m_free.begin(), m_free.begin() + ptrdiff_t(removed));
            m_zeroed = zeroedBefore;
            m_warmBottom = m_warmBottom > removed ? m_warmBottom - removed : 0;
            m_warmWanted = 0;
            for (size_t i = arenasBefore; i < m_arenas.size(); ++i)
                munmap(m_arenas[i].first, m_arenas[i].second);
            m_arenas.resize(arenasBefore);
            m_bufferCount = countBefore;
        }
        try {
            throw;
        } catch (const JEx&) {
            throw;
        } catch (const std::exception& e) {
            throw JEx(QString::fromUtf8(e.what()));
        }
    }
}

void JTileCache::shutdown() noexcept {
    try {
        if (m_writer)
            m_writer->stop();
        if (m_prefetcher)
            m_prefetcher->stop();
        for (const auto& warmer : m_warmers)
            warmer->stop();
        if (m_writer)
            m_writer->join();
        if (m_prefetcher)
            m_prefetcher->join();
        // Before any arena can be unmapped: a warmer may be populating one.
        for (const auto& warmer : m_warmers)
            warmer->join();
    } catch (...) {
    }
    m_writer.reset();
    m_prefetcher.reset();
    m_warmers.clear();
    {
        JMutexLocker f(&m_freeMutex);
        m_warmWanted = 0;
    }
    m_lazyWrite = false;
    m_prefetch = false;
    m_store.reset();
}

JTileStore& JTileCache::store() const {
    if (!m_store)
        throw JEx(JTR("Uninitialized file"));
    return *m_store;
}

void JTileCache::usage(int64_t& bufferBytes, int64_t& scratchBytes) const {
    {
        JMutexLocker f(&m_freeMutex);
        bufferBytes = m_bufferCount * kTileBytes;
    }
    scratchBytes = 0;
    if (const auto* file = dynamic_cast<const JScratchFile*>(m_store.get())) {
        try {
            scratchBytes = file->size();
        } catch (const JEx&) {
            // A file that cannot say its size holds nothing we can count.
        }
    }
}

// ---------------------------------------------------------------------------
// Descriptors

void JTileCache::initTiles(JTile* tiles, int32_t n, bool warm) {
    const int64_t now = m_now.load();
    for (int32_t i = 0; i < n; ++i) {
        JTile* t = tiles + i;
        const uintptr_t a = reinterpret_cast<uintptr_t>(t);
        t->state.store(JTile::kClean);
        t->lockCount = 0;
        t->slot = -1;
        t->buffer.store(nullptr);
        t->stripe = &m_stripes[(a + (a >> 8)) % kStripeCount];
        t->lastUse = now;
        t->discardedWhileWriting = false;
        t->awaitsBuffer = warm;
        t->next = nullptr;
        t->previous = nullptr;
    }
    if (warm)
        warmAhead(n);
}

void JTileCache::warmAhead(int64_t n) {
    if (n <= 0)
        return;
    bool wake = false;
    {
        JMutexLocker f(&m_freeMutex);
        m_awaitingTiles += n;
        // Free buffers that have been written are lent first: only what the
        // tiles need beyond them comes from the never-written ones.
        const int64_t written = int64_t(m_free.size() - m_zeroed);
        wake = widenWarmWindow(std::min<int64_t>(m_awaitingTiles - written, kWarmAhead));
    }
    if (wake)
        wakeWarmers();
}

void JTileCache::stopAwaiting(JTile* tile) {
    if (!tile->awaitsBuffer)
        return;
    tile->awaitsBuffer = false;
    JMutexLocker f(&m_freeMutex);
    m_awaitingTiles = std::max<int64_t>(0, m_awaitingTiles - 1);
}

// Under the free mutex: asks for the `ahead` never-written buffers next to be
// taken to be warm, counting those that are already; true when the warmers
// had nothing to do until now.
bool JTileCache::widenWarmWindow(int64_t ahead) {
    if (ahead <= 0 || m_warmers.empty() || m_cannotPopulate.load())
        return false;
    const int64_t bottom = int64_t(std::min(m_warmBottom, m_zeroed));
    const int64_t target = std::max<int64_t>(0, int64_t(m_zeroed) - ahead);
    const int64_t before = m_warmWanted;
    m_warmWanted = std::max(m_warmWanted, bottom - target);
    return before == 0 && m_warmWanted > 0;
}

void JTileCache::wakeWarmers() {
    for (const auto& warmer : m_warmers)
        warmer->wake();
}

bool JTileCache::warmNext() {
    JPixel16* batch[kWarmBatch];
    int32_t count = 0;
    {
        JMutexLocker f(&m_freeMutex);
        const size_t bottom = std::min(m_warmBottom, m_zeroed);
        count = int32_t(std::min<int64_t>({kWarmBatch, m_warmWanted, int64_t(bottom)}));
        if (count <= 0 || m_cannotPopulate.load())
            return false;
        // The zeroed buffers are taken from the top down: the batch just below
        // what is warm already is the next to be needed.
        for (int32_t i = 0; i < count; ++i)
            batch[i] = m_free[bottom - 1 - size_t(i)];
        m_warmBottom = bottom - size_t(count);
        m_warmWanted -= count;
        m_batchesWarming.fetch_add(1);
    }
    struct BatchDone {
        std::atomic<int32_t>& batches;
        ~BatchDone() { batches.fetch_sub(1); }
    } done{m_batchesWarming};
    // Outside the mutex: a buffer may meanwhile be taken and written, which
    // populating does not disturb, and no arena is unmapped while a warmer
    // runs (shutdown joins them first).
#ifdef MADV_POPULATE_WRITE
    // Buffers side by side in an arena go in one call.
    std::sort(batch, batch + count);
    for (int32_t i = 0; i < count;) {
        char* const start = reinterpret_cast<char*>(batch[i]);
        size_t bytes = size_t(kTileBytes);
        for (++i; i < count && reinterpret_cast<char*>(batch[i]) == start + bytes; ++i)
            bytes += size_t(kTileBytes);
        if (madvise(start, bytes, MADV_POPULATE_WRITE) != 0 && errno == EINVAL) {
            m_cannotPopulate.store(true);
            return false;
        }
    }
    return true;
#else
    m_cannotPopulate.store(true);
    return false;
#endif
}

bool JTileCache::isWarming() const {
    JMutexLocker f(&m_freeMutex);
    return !m_cannotPopulate.load() && (m_warmWanted > 0 || m_batchesWarming.load() > 0);
}

void JTileCache::releaseTiles(JTile* tiles, int32_t n) {
    JMutexLocker w(&m_writeMutex);
    for (int32_t i = 0; i < n; ++i) {
        JTile* t = tiles + i;
        // The stripe first: an evicting thread may still be writing this tile
        // to its slot, and the slot must not be handed out before that ends.
        JMutexLocker s(t->stripe);
        stopAwaiting(t);
        int32_t slot;
        JPixel16* buffer;
        {
            JMutexLocker l(&m_listMutex);
            JTileList::unlink(t);
            slot = t->slot;
            buffer = t->buffer.exchange(nullptr);
            t->slot = -1;
            t->state.store(JTile::kClean);
            t->discardedWhileWriting = false;
            t->lockCount = 0;
        }
        if (slot >= 0 && m_store) {
            try {
                m_store->freeSlot(slot);
            } catch (...) {
                // A slot that cannot be put back is only space lost.
            }
        }
        if (buffer)
            giveBack(buffer);
    }
    JMutexLocker q(&m_queueMutex);
    m_queue.clear();
}

void JTileCache::markClean(JTile* tiles, int32_t n) {
    JMutexLocker l(&m_listMutex);
    for (int32_t i = 0; i < n; ++i) {
        JTile* t = tiles + i;
        const int32_t state = t->state.load();
        if (state == JTile::kWriting) {
            // The writer may be copying it; a locker that saw it clean would
            // not wait for that copy to end. The pass makes it clean.
            t->discardedWhileWriting = true;
            continue;
        }
        t->state.store(JTile::kClean);
        // Left in the dirty list it would still be written, and on a full
        // scratch disk every eviction would fail on it again.
        if (state == JTile::kDirty && t->next) {
            JTileList::unlink(t);
            m_clean.append(t);
        }
    }
}

// ---------------------------------------------------------------------------
// Locking

void JTileCache::lock(JTile* tiles, int32_t first, int32_t last) {
    if (first > last)
        return;
    {
        JMutexLocker l(&m_listMutex);
        for (int32_t i = first; i <= last; ++i) {
            JTile* t = tiles + i;
            if (t->lockCount++ == 0)
                JTileList::unlink(t);
        }
    }
    try {
        for (int32_t i = first; i <= last; ++i) {
            JTile* t = tiles + i;
            // A tile with a buffer cannot lose it now that it is locked; one
            // being written is waited for, since the writer reads its pixels
            // under the stripe.
            if (t->buffer.load(std::memory_order_acquire) && t->state.load() != JTile::kWriting) {
                continue;
            }
            JMutexLocker s(t->stripe);
            if (!t->buffer.load(std::memory_order_acquire))
                loadTile(t);
        }
    } catch (...) {
        unlockRange(tiles, first, last, false);
        throw;
    }
}

void JTileCache::unlock(JTile* tiles, int32_t first, int32_t last) {
    unlockRange(tiles, first, last, false);
}

void JTileCache::unlockModified(JTile* tiles, int32_t first, int32_t last) {
    unlockRange(tiles, first, last, true);
}

void JTileCache::swapBuffers(JTile* a, JTile* b) {
    JMutexLocker l(&m_listMutex);
    if (a->lockCount <= 0 || b->lockCount <= 0)
        throw JEx(JTR("Tile buffers can only be exchanged while both tiles are locked"));
    // Locked tiles are in no list and their loads and writes have ended, so
    // nothing else reads these pointers now.
    JPixel16* pa = a->buffer.load(std::memory_order_relaxed);
    a->buffer.store(b->buffer.load(std::memory_order_relaxed), std::memory_order_release);
    b->buffer.store(pa, std::memory_order_release);
}

bool JTileCache::isStored(JTile* tile) {
    if (tile->buffer.load(std::memory_order_acquire))
        return true;
    JMutexLocker s(tile->stripe);  // guards the slot number
    return tile->buffer.load(std::memory_order_acquire) || tile->slot >= 0;
}

void JTileCache::unlockRange(JTile* tiles, int32_t first, int32_t last, bool modified) {
    JMutexLocker l(&m_listMutex);
    for (int32_t i = first; i <= last; ++i) {
        JTile* t = tiles + i;
        if (t->lockCount <= 0)
            continue;  // an unlock without a lock must not list a tile twice
        if (modified) {
            t->state.store(JTile::kDirty);
            t->discardedWhileWriting = false;  // new content, to be kept
        }
        if (--t->lockCount == 0)
            listUnlocked(t);
    }
}

// Called under the list mutex for a tile whose count has just dropped to 0.
// A tile without a buffer (its load failed) stays in no list.
void JTileCache::listUnlocked(JTile* t) {
    if (!t->buffer.load(std::memory_order_relaxed))
        return;
    if (t->state.load() == JTile::kClean) {
        m_clean.pushFront(t);
    } else {
        t->lastUse = m_now.load();
        m_dirty.pushFront(t);
    }
}

// Under the tile's stripe, with the buffer null.
void JTileCache::loadTile(JTile* tile) {
    bool zeroed = false;
    stopAwaiting(tile);
    JPixel16* buffer = takeBuffer(tile->slot >= 0, zeroed);
    try {
        if (tile->slot >= 0) {
            store().readTile(tile->slot, buffer);
        } else if (!zeroed) {
            // Never written: zeros rather than another tile's old pixels. A
            // buffer still as the system mapped it holds zeros already, and
            // writing them would only fault in pages the tile's first writer
            // overwrites.
            std::memset(static_cast<void*>(buffer), 0, size_t(kTileBytes));
        }
    } catch (...) {
        giveBack(buffer);
        throw;
    }
    JMutexLocker l(&m_listMutex);
    tile->state.store(JTile::kClean);
    tile->buffer.store(buffer, std::memory_order_release);
}

void JTileCache::giveBack(JPixel16* buffer) {
    JMutexLocker f(&m_freeMutex);
    m_free.push_back(buffer);  // never reallocates: capacity covers every buffer
}

// Under the stripe of the tile being loaded; contentStored: that tile's
// content is in the store. zeroed: the buffer has never been written since the
// system mapped it.
JPixel16* JTileCache::takeBuffer(bool contentStored, bool& zeroed) {
    zeroed = false;
    for (;;) {
        JPixel16* b = nullptr;
        bool wake = false;
        {
            JMutexLocker f(&m_freeMutex);
            if (!m_free.empty()) {
                b = m_free.back();
                m_free.pop_back();
                if (m_free.size() < m_zeroed) {
                    zeroed = true;
                    m_zeroed = m_free.size();
                    // Taken before a warmer reached it: one fewer to warm.
                    if (m_zeroed < m_warmBottom) {
                        m_warmBottom = m_zeroed;
                        m_warmWanted = std::max<int64_t>(0, m_warmWanted - 1);
                    }
                    // The warm buffers keep ahead of the takes, a batch at a
                    // time, so that the warmers are woken once a batch, as
                    // far as declared tiles will still take them.
                    const int64_t warmAhead = int64_t(m_zeroed) - int64_t(m_warmBottom);
                    const int64_t lead = std::min(kWarmAhead, m_awaitingTiles);
                    if (warmAhead + m_warmWanted < lead - kWarmBatch)
                        wake = widenWarmWindow(lead);
                }
            }
        }
        if (b) {
            if (wake)
                wakeWarmers();
            return b;
        }
        JTile* victim = nullptr;
        JPixel16* buffer = nullptr;
        bool busy = false;
        {
            JMutexLocker l(&m_listMutex);
            if (JTile* c = m_clean.removeBack()) {
                JPixel16* b = c->buffer.exchange(nullptr);
                if (tilesAhead() > 0)
                    wakeWriter();
                return b;
            }
            // Waiting for a victim's stripe here could deadlock with its holder
            // waiting for the list mutex, so only stripes free now are taken.
            for (JTile* d = m_dirty.back(); d; d = m_dirty.before(d)) {
                if (d->stripe->tryLock()) {
                    victim = d;
                    break;
                }
                busy = true;
            }
            // Tiles in a writer pass come back clean in a moment.
            busy = busy || m_passTiles > 0;
            if (victim) {
                JTileList::unlink(victim);
                buffer = victim->buffer.exchange(nullptr);
            }
        }
        if (victim) {
            wakeWriter();  // the next thread should find a clean tile instead
            try {
                writeEvicted(victim, buffer);
            } catch (const JEx&) {
                // Reading back what the store holds needs no space of its own:
                // a full scratch disk must not make the image unreadable. The
                // extra buffer goes to the clean list at unlock and is reused
                // from there, so only tiles locked at once add to the count.
                if (!contentStored)
                    throw;
                return newBuffer();
            }
            return buffer;
        }
        if (!busy)
            return newBuffer();  // every buffer is lent to a locked tile
        // The stripes of all dirty tiles are held by threads that are loading
        // or writing; they finish without needing anything this thread holds.
        yieldThread();
    }
}

// Holds the victim's stripe (taken with tryLock) until the content is in its
// slot, so that a thread locking the victim meanwhile waits and then reads it.
void JTileCache::writeEvicted(JTile* victim, JPixel16* buffer) {
    StripeHold hold(victim->stripe);
    try {
        if (victim->slot < 0)
            victim->slot = store().allocSlot();
        store().writeTile(victim->slot, buffer);
    } catch (...) {
        // The content exists only in this buffer: give it back to the tile.
        // Listed at the front, the next eviction tries other tiles first;
        // discarded meanwhile, it is worthless and listed clean.
        JMutexLocker l(&m_listMutex);
        victim->buffer.store(buffer, std::memory_order_release);
        if (victim->lockCount == 0) {
            if (victim->state.load() == JTile::kClean) {
                m_clean.append(victim);
            } else {
                victim->lastUse = m_now.load();
                m_dirty.pushFront(victim);
            }
        }
        throw;
    }
}

int32_t JTileCache::tilesAhead() const {
    int64_t reserve, free;
    {
        JMutexLocker f(&m_freeMutex);
        reserve = m_bufferCount / kAheadReserveDivisor;
        free = int64_t(m_free.size());
    }
    const int64_t shortBy = reserve - free - m_clean.size();
    if (shortBy <= 0 || m_dirty.isEmpty())
        return 0;
    return int32_t(std::min<int64_t>(shortBy, kTilesAheadPerPass));
}

void JTileCache::wakeWriter() {
    if (m_writer)
        m_writer->wake();
}

JPixel16* JTileCache::newBuffer() {
    JPixel16* b = allocTileBuffer();
    JMutexLocker f(&m_freeMutex);
    try {
        m_blocks.push_back(b);
        m_free.reserve(size_t(m_bufferCount + 1));
    } catch (...) {
        if (!m_blocks.empty() && m_blocks.back() == b)
            m_blocks.pop_back();
        freeTileBuffer(b);
        throw JEx(JTR("Unable to allocate memory"));
    }
    ++m_bufferCount;
    return b;
}

// ---------------------------------------------------------------------------
// Writer pass

bool JTileCache::writeAgedTiles(int32_t n) {
    // Two passes may read the clock in one order and store it in the other;
    // the time stamps never go back.
    int64_t now = m_clock();
    int64_t seen = m_now.load();
    while (seen < now && !m_now.compare_exchange_weak(seen, now)) {
    }
    now = std::max(now, seen);
    JMutexLocker w(&m_writeMutex);
    std::vector<JTile*> pass;
    std::vector<JTile*> aheadOfAge;  // taken only because buffers run short
    {
        JMutexLocker l(&m_listMutex);
        const int64_t limit = now - writeDelay();
        // Tiles written ahead are the ones an eviction would take next.
        const int32_t ahead = tilesAhead();
        const int32_t capacity = std::max(n, ahead);
        pass.reserve(size_t(std::max(capacity, 0)));
        for (JTile* t = m_dirty.back(); t && int32_t(pass.size()) < capacity;) {
            JTile* older = t;
            t = m_dirty.before(t);
            // The stripe is held until the tile is written: a thread that locks
            // it meanwhile waits instead of changing pixels being copied. A
            // stripe in use now leaves the tile for a later pass.
            const bool aged = older->lastUse < limit;
            if ((aged || int32_t(pass.size()) < ahead) && older->stripe->tryLock()) {
                JTileList::unlink(older);
                older->state.store(JTile::kWriting);
                ++older->lockCount;
                pass.push_back(older);
                if (!aged)
                    aheadOfAge.push_back(older);
            }
        }
        m_passTiles += int32_t(pass.size());
    }
    if (pass.empty())
        return false;

    bool failed = false;
    {
        PassStripes stripes(pass);
        try {
            for (JTile* t : pass) {
                if (t->slot < 0)
                    t->slot = store().allocSlot();
            }
            std::sort(pass.begin(), pass.end(), tileBySlot);
            for (JTile* t : pass) {
                store().writeSlot(t->slot, t->pixels());
                stripes.releaseNext();  // t's pixels are copied: lockers may go on
            }
            for (size_t i = 0; i < pass.size(); ++i)
                store().finishAccess();
        } catch (...) {
            failed = true;
        }
    }

    JMutexLocker l(&m_listMutex);
    m_passTiles -= int32_t(pass.size());
    for (JTile* t : pass) {
        // A tile modified meanwhile is dirty already; one discarded meanwhile
        // needs no copy, whether or not the pass failed.
        if (t->state.load() == JTile::kWriting)
            t->state.store(failed && !t->discardedWhileWriting ? JTile::kDirty : JTile::kClean);
        t->discardedWhileWriting = false;
        if (--t->lockCount == 0) {
            if (t->state.load() == JTile::kClean) {
                // Written in the background: an aged tile is the first to be
                // reused; one written ahead keeps its turn behind the clean
                // tiles that were used less recently than it.
                const bool early =
                    std::find(aheadOfAge.begin(), aheadOfAge.end(), t) != aheadOfAge.end();
                if (early)
                    m_clean.pushFront(t);
                else
                    m_clean.append(t);
            } else {
                t->lastUse = now;
                m_dirty.pushFront(t);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Prefetch

void JTileCache::requestPrefetch(JTile* tiles, int32_t first, int32_t last) {
    bool resident = true;
    for (int32_t i = first; i <= last && resident; ++i) {
        resident = tiles[i].buffer.load(std::memory_order_acquire) != nullptr;
    }
    if (resident)
        return;
    auto request = std::make_unique<JPrefetchRequest>();
    request->tiles = tiles;
    request->first = first;
    request->last = last;
    {
        JMutexLocker q(&m_queueMutex);
        if (m_queue.size() < kPrefetchQueueLimit)
            m_queue.push_back(std::move(request));
    }
    m_prefetchWake.signal();
    yieldThread();
}

bool JTileCache::prefetchNext() {
    JMutexLocker w(&m_writeMutex);
    std::unique_ptr<JPrefetchRequest> request;
    {
        JMutexLocker q(&m_queueMutex);
        if (m_queue.empty())
            return false;
        request = std::move(m_queue.front());
        m_queue.pop_front();
    }
    lock(request->tiles, request->first, request->last);
    unlock(request->tiles, request->first, request->last);
    return true;
}

// ---------------------------------------------------------------------------
// Reordering

void JTileCache::sortLists(bool (*less)(const JTile*, const JTile*)) {
    {
        JMutexLocker l(&m_listMutex);
        std::vector<JTile*> all;
        for (const JTileList* list : {&m_clean, &m_dirty}) {
            for (JTile* t = list->back(); t; t = list->before(t))
                all.push_back(t);
        }
        m_clean.clear();
        m_dirty.clear();
        std::sort(all.begin(), all.end(), less);
        for (JTile* t : all) {
            (t->state.load() == JTile::kClean ? m_clean : m_dirty).append(t);
        }
    }
}

void JTileCache::sortByRow() {
    sortLists(tileByRow);
    if (m_store)
        m_store->sortFreeSlots();
}

void JTileCache::sortByColumn() {
    sortLists(tileByColumn);
}

void JTileCache::sortForStrips() {
    sortLists(tileByStrip);
    if (m_store)
        m_store->sortFreeSlots();
}
