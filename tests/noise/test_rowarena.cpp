// The row operators' memory: buffers carved from mapped blocks, zeros when
// taken (also when reused or carved from a block used before), listed by size
// when given back, kept while a hold is alive, trimmed when idle; and the
// operators taking every row buffer from it and giving it back.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "noise/jincrraster.h"
#include "noise/jrowarena.h"
#include "support/funcraster.h"

namespace {
bool allZero(const float* p, int64_t floats) {
    for (int64_t i = 0; i < floats; ++i)
        if (p[i] != 0.0f)
            return false;
    return true;
}

void scribble(float* p, int64_t floats) {
    for (int64_t i = 0; i < floats; ++i)
        p[i] = float(i) + 0.5f;
}

JRowArena& arena() {
    return JRowArena::instance();
}
}  // namespace

TEST(JRowArena, BuffersAreAlignedWholeGranulesOfZerosThatDoNotOverlap) {
    struct Case {
        int64_t asked, rounded;
    };
    constexpr int64_t g = JRowArena::kGranuleFloats;
    const Case cases[] = {{1, g}, {g, g}, {g + 1, 2 * g}, {5 * g - 3, 5 * g}, {0, g}};
    for (const Case& c : cases)
        EXPECT_EQ(JRowArena::roundedFloats(c.asked), c.rounded) << c.asked;

    const int64_t out = arena().buffersOut();
    std::vector<float*> taken;
    for (int32_t i = 0; i < 40; ++i) {
        const int64_t floats = 1000 + 700 * (i % 5);
        float* p = arena().take(floats);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_TRUE(allZero(p, JRowArena::roundedFloats(floats))) << i;
        // Written whole: a buffer that overlapped an earlier one would spoil it.
        for (int64_t k = 0; k < JRowArena::roundedFloats(floats); ++k)
            p[k] = float(i);
        taken.push_back(p);
    }
    EXPECT_EQ(arena().buffersOut(), out + 40);
    for (int32_t i = 0; i < 40; ++i) {
        const int64_t floats = JRowArena::roundedFloats(1000 + 700 * (i % 5));
        EXPECT_EQ(taken[size_t(i)][0], float(i));
        EXPECT_EQ(taken[size_t(i)][floats - 1], float(i));
        arena().give(taken[size_t(i)], 1000 + 700 * (i % 5));
    }
    EXPECT_EQ(arena().buffersOut(), out);
}

// A buffer given back serves the next one of its size, cleared; a buffer of
// another size does not take it.
TEST(JRowArena, GivenBackBuffersAreReusedByTheirSizeAndClearedAgain) {
    JRowArena::instance().hold();
    float* a = arena().take(2048);
    scribble(a, 2048);
    arena().give(a, 2048);
    EXPECT_GE(arena().freeBuffers(), 1);
    float* other = arena().take(4096);
    EXPECT_NE(other, a);
    float* again = arena().take(2000);  // the same rounded size
    EXPECT_EQ(again, a);
    EXPECT_TRUE(allZero(again, 2048));
    arena().give(other, 4096);
    arena().give(again, 2000);
    JRowArena::instance().release();
}

// With a hold the blocks stay although nothing is out; without one the arena
// keeps only its first blocks, and the memory carved from them again (written
// before) is cleared.
TEST(JRowArena, AnIdleArenaKeepsOnlyItsFirstBlocksAndClearsTheirReusedMemory) {
    ASSERT_EQ(arena().buffersOut(), 0);
    const int64_t block = JRowArena::kBlockBytes / int64_t(sizeof(float));
    std::vector<float*> taken;
    {
        JIncrRaster::RecycleScope scope;
        // Four blocks' worth, every buffer written.
        for (int32_t i = 0; i < 4 * int32_t(block / 8192); ++i) {
            taken.push_back(arena().take(8192));
            scribble(taken.back(), 8192);
        }
        EXPECT_GE(arena().mappedBytes(), 4 * JRowArena::kBlockBytes);
        for (float* p : taken)
            arena().give(p, 8192);
        EXPECT_EQ(arena().buffersOut(), 0);
        EXPECT_GE(arena().mappedBytes(), 4 * JRowArena::kBlockBytes);
    }
    EXPECT_LE(arena().mappedBytes(), JRowArena::kKeptBlocks * JRowArena::kBlockBytes);
    EXPECT_EQ(arena().freeBuffers(), 0);
    // Carved from the kept block's start, where the scribbles were.
    float* p = arena().take(8192);
    EXPECT_EQ(p, taken.front());
    EXPECT_TRUE(allZero(p, 8192));
    arena().give(p, 8192);
}

TEST(JRowArena, ABufferLargerThanABlockGetsABlockOfItsOwn) {
    const int64_t floats = 3 * JRowArena::kBlockBytes / int64_t(sizeof(float)) + 5;
    float* p = arena().take(floats);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(allZero(p, JRowArena::roundedFloats(floats)));
    p[floats - 1] = 1.0f;
    float* small = arena().take(100);
    EXPECT_TRUE(allZero(small, 100));
    arena().give(small, 100);
    arena().give(p, floats);
    EXPECT_EQ(arena().buffersOut(), 0);
}

// Many threads taking and giving at once end with every buffer back and none
// handed out twice.
TEST(JRowArena, ThreadsTakeAndGiveAtOnce) {
    constexpr int32_t kThreads = 8, kRounds = 300;
    std::vector<std::thread> threads;
    std::vector<int32_t> spoiled(kThreads, 0);
    for (int32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &spoiled] {
            std::vector<float*> mine;
            for (int32_t i = 0; i < kRounds; ++i) {
                float* p = arena().take(1024 * (1 + i % 3));
                p[0] = float(t);
                p[1023] = float(t);
                mine.push_back(p);
                if (i % 4 == 3) {
                    for (float* q : mine)
                        if (q[0] != float(t) || q[1023] != float(t))
                            ++spoiled[size_t(t)];
                    for (size_t k = 0; k < mine.size(); ++k)
                        arena().give(mine[k], 1024 * (1 + int32_t(i - 3 + int32_t(k)) % 3));
                    mine.clear();
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int32_t t = 0; t < kThreads; ++t)
        EXPECT_EQ(spoiled[size_t(t)], 0) << t;
    EXPECT_EQ(arena().buffersOut(), 0);
}

// The operators' row buffers and slot chunks come from the arena and go back
// to it, from the slots and the pools alike, so a fresh filter never grows the
// general heap row by row.
TEST(JRowArena, OperatorsTakeTheirRowBuffersFromTheArena) {
    const int64_t out = arena().buffersOut();
    {
        FuncRaster r(2000, 64, [](int32_t x, int32_t y) { return float(x + y); });
        r.requestMargin(8);
        for (int32_t y = 0; y < 64; ++y)
            r.acquireRow(y);
        for (int32_t y = 0; y < 64; ++y)
            EXPECT_EQ(r.getRow(y)[5], float(5 + y));
        // The 64 rows, and the one chunk of their slots.
        EXPECT_EQ(arena().buffersOut(), out + 65);
        for (int32_t y = 0; y < 32; ++y)
            r.releaseRow(y);
        EXPECT_EQ(r.pooledBuffers(), 32);
        EXPECT_EQ(arena().buffersOut(), out + 65);
    }
    EXPECT_EQ(arena().buffersOut(), out);
}
