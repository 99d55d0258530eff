#pragma once
// A tile store held in memory, for tests of the tile cache: slots grow in
// steps of 128 like the scratch file, every call is counted and logged, and a
// chosen call can fail or wait at a hook. Any thread may call it.

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/io/jtilestore.h"
#include "core/jex.h"

class MemTileStore : public JTileStore {
public:
    enum class Op { Alloc, Free, Read, WriteTile, WriteSlot, Finish, Sort };
    struct Event {
        Op op;
        int32_t slot;
        bool begin;  // Read and WriteTile log a begin and an end
    };
    // Which calls of one kind fail: the nth from now (1 = the next), or every
    // call from the nth on when sticky.
    struct Failure {
        std::atomic<int64_t> countdown{0};  // 0: off
        std::atomic<bool> sticky{false};
        void arm(int64_t nth, bool always = false) {
            sticky.store(always);
            countdown.store(nth);
        }
        void disarm() { countdown.store(0); }
        bool hit() {
            int64_t c = countdown.load();
            while (c > 0) {
                if (c == 1 && sticky.load())
                    return true;
                if (countdown.compare_exchange_weak(c, c - 1))
                    return c == 1;
            }
            return false;
        }
    };

    ~MemTileStore() override {
        if (m_alive)
            m_alive->store(false);
    }

    // Set to false when the cache destroys the store (closes the file).
    void watchLifetime(std::shared_ptr<std::atomic<bool>> alive) {
        m_alive = std::move(alive);
        m_alive->store(true);
    }

    int32_t allocSlot() override {
        if (allocFailure.hit())
            throw JEx("Couldn't increase size of scratch file: injected");
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_freeSlots.empty()) {
            const int32_t base = int32_t(m_slots.size());
            m_slots.resize(m_slots.size() + 128);
            for (int32_t s = base + 127; s >= base; --s)
                m_freeSlots.push_back(s);
        }
        const int32_t s = m_freeSlots.back();
        m_freeSlots.pop_back();
        m_events.push_back({Op::Alloc, s, true});
        return s;
    }
    void freeSlot(int32_t n) override {
        std::lock_guard<std::mutex> g(m_mutex);
        m_freeSlots.push_back(n);
        m_events.push_back({Op::Free, n, true});
    }
    void sortFreeSlots() override {
        std::lock_guard<std::mutex> g(m_mutex);
        std::sort(m_freeSlots.begin(), m_freeSlots.end());
        m_events.push_back({Op::Sort, -1, true});
    }
    void readTile(int32_t n, void* buffer) override {
        log(Op::Read, n, true);
        if (onRead)
            onRead(n);
        if (readFailure.hit()) {
            throw JEx("Couldn't read from scratch file: Couldn't read from scratch file: injected");
        }
        copyOut(n, buffer);
        reads.fetch_add(1);
        log(Op::Read, n, false);
    }
    void writeTile(int32_t n, const void* buffer) override {
        log(Op::WriteTile, n, true);
        if (onWrite)
            onWrite(n);
        if (writeFailure.hit())
            throw JEx("Couldn't write to scratch file: injected");
        copyIn(n, buffer);
        writes.fetch_add(1);
        log(Op::WriteTile, n, false);
    }
    void writeSlot(int32_t n, const void* buffer) override {
        if (onWrite)
            onWrite(n);
        if (writeFailure.hit())
            throw JEx("Couldn't write to scratch file: injected");
        copyIn(n, buffer);
        writes.fetch_add(1);
        passWrites.fetch_add(1);
        log(Op::WriteSlot, n, false);
    }
    void finishAccess() override { log(Op::Finish, -1, false); }

    // The bytes of a slot as last written (empty when never written).
    std::vector<unsigned char> slotBytes(int32_t n) {
        std::lock_guard<std::mutex> g(m_mutex);
        if (n < 0 || size_t(n) >= m_slots.size() || !m_slots[size_t(n)])
            return {};
        return *m_slots[size_t(n)];
    }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_events;
    }
    void clearEvents() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_events.clear();
    }
    int64_t freeSlotCount() {
        std::lock_guard<std::mutex> g(m_mutex);
        return int64_t(m_freeSlots.size());
    }
    // Set before the store is handed to a cache; called outside the store's mutex.
    std::function<void(int32_t)> onRead, onWrite;
    // When set, only these 8-byte pixels of a tile are kept: enough for tests
    // that look at a few pixels, and far cheaper under the sanitizers.
    std::vector<int32_t> keptPixels;

    Failure readFailure, writeFailure, allocFailure;
    std::atomic<int64_t> reads{0}, writes{0}, passWrites{0};  // passWrites: by writeSlot

private:
    void log(Op op, int32_t n, bool begin) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_events.push_back({op, n, begin});
    }
    void copyIn(int32_t n, const void* buffer) {
        // Read the caller's buffer outside the mutex, as a file write would,
        // so that a race on it is the cache's and not hidden by this lock.
        const auto* b = static_cast<const unsigned char*>(buffer);
        std::shared_ptr<const std::vector<unsigned char>> bytes;
        if (keptPixels.empty()) {
            bytes = std::make_shared<const std::vector<unsigned char>>(b, b + kSlotBytes);
        } else {
            auto kept = std::make_shared<std::vector<unsigned char>>(keptPixels.size() * 8);
            for (size_t i = 0; i < keptPixels.size(); ++i) {
                std::copy(b + keptPixels[i] * 8, b + keptPixels[i] * 8 + 8, kept->data() + i * 8);
            }
            bytes = std::move(kept);
        }
        std::lock_guard<std::mutex> g(m_mutex);
        if (n < 0 || size_t(n) >= m_slots.size())
            throw JEx("Write failed: no such slot");
        m_slots[size_t(n)] = std::move(bytes);
    }
    void copyOut(int32_t n, void* buffer) {
        std::shared_ptr<const std::vector<unsigned char>> bytes;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            if (n >= 0 && size_t(n) < m_slots.size())
                bytes = m_slots[size_t(n)];
        }
        if (!bytes)
            throw JEx("Read failed: slot never written");
        auto* b = static_cast<unsigned char*>(buffer);
        if (keptPixels.empty()) {
            std::copy(bytes->begin(), bytes->end(), b);
        } else {
            for (size_t i = 0; i < keptPixels.size(); ++i) {
                std::copy(bytes->data() + i * 8, bytes->data() + i * 8 + 8, b + keptPixels[i] * 8);
            }
        }
    }

    std::mutex m_mutex;  // guards m_slots, m_freeSlots and m_events
    std::vector<std::shared_ptr<const std::vector<unsigned char>>> m_slots;
    std::vector<int32_t> m_freeSlots;
    std::vector<Event> m_events;
    std::shared_ptr<std::atomic<bool>> m_alive;
};
