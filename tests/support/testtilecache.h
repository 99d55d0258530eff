#pragma once
// A tile cache of its own for one test, over an in-memory store: with a few
// buffers it pages for real, whatever other tests did to the process's cache.
// Declare it before the rasters that use it, so that they go first.

#include <memory>

#include "core/tiles/jtilecache.h"
#include "support/memtilestore.h"

class TestTileCache {
public:
    explicit TestTileCache(int64_t buffers, bool lazyWrite = false) {
        auto s = std::make_unique<MemTileStore>();
        m_store = s.get();
        m_cache.init(std::move(s), buffers * kTileBytes, false, lazyWrite);
    }
    ~TestTileCache() { m_cache.shutdown(); }
    TestTileCache(const TestTileCache&) = delete;
    TestTileCache& operator=(const TestTileCache&) = delete;

    JTileCache* get() { return &m_cache; }
    MemTileStore& store() { return *m_store; }
    // Buffers the cache has allocated so far (it grows beyond its size only
    // when every buffer is lent to a locked tile).
    int64_t buffers() const {
        int64_t bytes = 0, scratch = 0;
        m_cache.usage(bytes, scratch);
        return bytes / kTileBytes;
    }

private:
    JTileCache m_cache;
    MemTileStore* m_store;  // owned by m_cache
};
