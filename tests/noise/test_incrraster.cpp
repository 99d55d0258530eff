// The row cache every filter operator shares: reflection, margins, buffers and
// their pool, reference counting, waiting for a row another thread computes,
// and failures during a row's computation.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/jex.h"
#include "noise/jincrraster.h"
#include "noise/jincrrasterarith.h"
#include "support/funcraster.h"

namespace {
float ramp(int32_t x, int32_t y) {
    return float(x) + 1000.0f * float(y);
}

// A one-shot gate: threads wait until it is opened.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> l(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> l(m_mutex);
        m_cv.wait(l, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;  // guards m_open
    std::condition_variable m_cv;
    bool m_open = false;
};
}  // namespace

struct MirrorCase {
    int32_t height, y, expected;
};

TEST(JIncrRaster, MirrorRowReflectsAboutTheEdgeRows) {
    const MirrorCase cases[] = {
        {5, 0, 0},  {5, 4, 4},  {5, -1, 1}, {5, -2, 2}, {5, 5, 3},    {5, 6, 2},
        {5, -5, 4}, {5, -4, 4}, {5, 8, 0},  {5, 9, 0},  {5, 10, 1},   {2, -1, 1},
        {2, 2, 0},  {1, -1, 0}, {1, 1, 0},  {1, 7, 0},  {1, -100, 0}, {3, 9, 1},
    };
    for (const MirrorCase& c : cases) {
        FuncRaster r(4, c.height, ramp);
        EXPECT_EQ(r.mirrorRow(c.y), c.expected) << "height " << c.height << " row " << c.y;
    }
    // Far rows stay inside, also where the distance does not fit 32 bits.
    for (int64_t i : {int64_t(INT32_MIN), int64_t(INT32_MAX), int64_t(INT32_MAX) + 1}) {
        const int32_t m = JIncrRaster::mirrorIndex(i, 7);
        EXPECT_TRUE(m >= 0 && m < 7) << i;
    }
    for (int64_t i = -40; i < 40; ++i) {
        const int32_t m = JIncrRaster::mirrorIndex(i, 7);
        EXPECT_TRUE(m >= 0 && m < 7) << i;
    }
}

TEST(JIncrRaster, RejectsEmptySizes) {
    EXPECT_THROW(FuncRaster(0, 5, ramp), JEx);
    EXPECT_THROW(FuncRaster(5, 0, ramp), JEx);
}

struct MarginCase {
    int32_t width, margin, layout;
};

void PrintTo(const MarginCase& c, std::ostream* os) {
    *os << "width " << c.width << ", margin " << c.margin << ", layout " << c.layout;
}

class Margins : public testing::TestWithParam<MarginCase> {};

// Columns -m .. -1 and width .. width + m - 1 hold whole pixels reflected as
// rows are; margins wider than the row repeat the reflection; 16 zero bytes
// follow the right margin; the row is 16-byte aligned.
TEST_P(Margins, AreFilledByReflectionAndFollowedByZeros) {
    const MarginCase c = GetParam();
    FuncRaster r(c.width, 3, ramp);
    r.setLayout(c.layout);
    r.requestMargin(c.margin);
    const int32_t k = r.floatsPerPixel();
    r.acquireRow(1);
    const float* row = r.getRow(1);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(row) % 16, 0u);
    for (int32_t i = 1; i <= c.margin; ++i) {
        const int32_t left = JIncrRaster::mirrorIndex(-i, c.width);
        const int32_t right = JIncrRaster::mirrorIndex(c.width - 1 + i, c.width);
        for (int32_t f = 0; f < k; ++f) {
            EXPECT_EQ(row[-i * k + f], row[left * k + f]) << "left " << i;
            EXPECT_EQ(row[(c.width - 1 + i) * k + f], row[right * k + f]) << "right " << i;
        }
    }
    if (c.width > 2 && c.margin >= 1) {
        EXPECT_EQ(row[-k], row[k]);                           // pixel -1 is pixel 1
        EXPECT_EQ(row[c.width * k], row[(c.width - 2) * k]);  // pixel width is width - 2
    }
    for (int32_t f = 0; f < 4; ++f)
        EXPECT_EQ(row[(c.width + c.margin) * k + f], 0.0f);
    r.releaseRow(1);
}

INSTANTIATE_TEST_SUITE_P(JIncrRaster, Margins,
                         testing::Values(MarginCase{10, 0, 0}, MarginCase{10, 3, 0},
                                         MarginCase{7, 5, 0}, MarginCase{3, 8, 0},
                                         MarginCase{1, 6, 0}, MarginCase{2, 9, 0},
                                         MarginCase{5, 3, 1}, MarginCase{2, 7, 1},
                                         MarginCase{6, 4, 2}, MarginCase{9, 1, 1}),
                         [](const testing::TestParamInfo<MarginCase>& i) {
                             return "w" + std::to_string(i.param.width) + "_m" +
                                    std::to_string(i.param.margin) + "_layout" +
                                    std::to_string(i.param.layout);
                         });

TEST(JIncrRaster, MarginsWiderThanTheRowHoldOnlyRowValues) {
    FuncRaster r(3, 1, [](int32_t x, int32_t) { return float(x + 1); });
    r.requestMargin(11);
    r.acquireRow(0);
    const float* row = r.getRow(0);
    for (int32_t x = -11; x < 3 + 11; ++x) {
        EXPECT_TRUE(row[x] == 1.0f || row[x] == 2.0f || row[x] == 3.0f) << "column " << x;
        EXPECT_EQ(row[x], float(JIncrRaster::mirrorIndex(x, 3) + 1)) << "column " << x;
    }
    r.releaseRow(0);
}

TEST(JIncrRaster, ReleasedRowsReturnToThePoolAndAreComputedAgain) {
    FuncRaster r(8, 4, ramp);
    r.acquireRow(2);
    r.acquireRow(2);
    const float* first = r.getRow(2);
    EXPECT_EQ(r.getRow(2), first);
    EXPECT_EQ(r.counter().count(2), 1);
    r.releaseRow(2);
    EXPECT_EQ(r.rowsHeld(), 1);  // one reference left
    r.releaseRow(2);
    EXPECT_EQ(r.rowsHeld(), 0);
    EXPECT_EQ(r.pooledBuffers(), 1);
    EXPECT_EQ(r.references(2), 0);

    r.acquireRow(2);
    const float* again = r.getRow(2);
    EXPECT_EQ(r.counter().count(2), 2);
    EXPECT_EQ(again, first);  // the pooled buffer is reused
    EXPECT_EQ(r.pooledBuffers(), 0);
    EXPECT_EQ(again[5], ramp(5, 2));
    r.releaseRow(2);

    // A release without a reference changes nothing.
    r.releaseRow(2);
    EXPECT_EQ(r.references(2), 0);
    r.acquireRow(2);
    EXPECT_EQ(r.references(2), 1);
    r.releaseRow(2);
}

TEST(JIncrRaster, RowsOutsideAreTheReflectedRows) {
    FuncRaster r(4, 5, ramp);
    r.acquireRow(-1);
    EXPECT_EQ(r.references(1), 1);
    EXPECT_EQ(r.getRow(-1), r.getRow(1));
    EXPECT_EQ(r.getRow(-1)[2], ramp(2, 1));
    r.releaseRow(1);
    EXPECT_EQ(r.rowsHeld(), 0);
}

TEST(JIncrRaster, RequestMarginOnlyGrowsButAlwaysEmptiesThePool) {
    FuncRaster r(8, 2, ramp);
    r.requestMargin(4);
    r.acquireRow(0);
    r.getRow(0);
    r.releaseRow(0);
    ASSERT_EQ(r.pooledBuffers(), 1);
    r.requestMargin(2);
    EXPECT_EQ(r.margin(), 4);
    EXPECT_EQ(r.pooledBuffers(), 0);
    r.requestMargin(6);
    EXPECT_EQ(r.margin(), 6);
}

TEST(JIncrRaster, RowComputedWithoutReferenceStaysUntilDestroyed) {
    FuncRaster r(4, 3, ramp);
    const float* row = r.getRow(1);
    EXPECT_EQ(r.rowsHeld(), 1);
    r.releaseRow(1);
    EXPECT_EQ(r.getRow(1), row);
    EXPECT_EQ(r.counter().count(1), 1);
    // Acquiring it now must not acquire sources that nothing would release.
    FuncRaster src(4, 3, ramp);
    JIncrRaster_Scale scaled(&src, 2.0f);
    scaled.getRow(0);
    scaled.acquireRow(0);
    EXPECT_EQ(src.references(0), 0);
    scaled.releaseRow(0);
}

// Each consumer row takes one reference per source row it reads; the sources
// are acquired only by a row's first reference.
TEST(JIncrRaster, AcquiringCountsReferencesPerConsumerRow) {
    FuncRaster a(4, 6, ramp);
    FuncRaster b(4, 6, ramp);
    JIncrRaster_Subtract d(&a, &b);
    JIncrRaster_Scale s1(&d, 2.0f);
    JIncrRaster_Scale s2(&d, 3.0f);
    s1.acquireRow(3);
    s1.acquireRow(3);
    s2.acquireRow(3);
    EXPECT_EQ(d.references(3), 2);
    EXPECT_EQ(a.references(3), 1);
    for (JIncrRaster* s : {static_cast<JIncrRaster*>(&s1), static_cast<JIncrRaster*>(&s1),
                           static_cast<JIncrRaster*>(&s2)}) {
        s->getRow(3);
        s->releaseRow(3);
    }
    EXPECT_EQ(a.counter().count(3), 1);
    EXPECT_EQ(d.rowsHeld() + a.rowsHeld() + b.rowsHeld() + s1.rowsHeld() + s2.rowsHeld(), 0);
    EXPECT_EQ(a.references(3), 0);
}

// Two threads ask for the same row; the first computes it while the second
// waits, and both get the same pointer.
TEST(JIncrRaster, SecondThreadWaitsForTheRowTheFirstComputes) {
    FuncRaster r(64, 4, ramp);
    Gate started, release;
    r.setHook([&](int32_t) {
        started.open();
        release.wait();
    });
    r.acquireRow(1);
    r.acquireRow(1);
    const float* p1 = nullptr;
    const float* p2 = nullptr;
    std::atomic<bool> secondAsking{false};
    std::thread first([&] { p1 = r.getRow(1); });
    started.wait();
    std::thread second([&] {
        secondAsking = true;
        p2 = r.getRow(1);
    });
    while (!secondAsking)
        std::this_thread::yield();
    // Give the second thread time to reach the wait; the result does not
    // depend on whether it got there.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    release.open();
    first.join();
    second.join();
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(r.counter().count(1), 1);
    EXPECT_EQ(p2[10], ramp(10, 1));
    r.releaseRow(1);
    r.releaseRow(1);
    EXPECT_EQ(r.rowsHeld(), 0);
}

// A computation that throws neither leaves the row busy (waiters would hang)
// nor swallows the error: the computing thread and every waiting thread get the
// exception, and the references stay balanced for the cleanup.
TEST(JIncrRaster, FailedRowReachesTheComputingAndTheWaitingThreads) {
    FuncRaster src(32, 6, ramp);
    Gate started, release;
    src.setHook([&](int32_t y) {
        if (y != 2)
            return;
        started.open();
        release.wait();
        throw JEx("source row 2 is unreadable");
    });
    JIncrRaster_Scale consumer(&src, 2.0f);
    JIncrRaster_Scale other(&src, 3.0f);
    consumer.acquireRow(2);
    other.acquireRow(2);
    std::string e1, e2;
    std::thread first([&] {
        try {
            consumer.getRow(2);
        } catch (const JEx& e) {
            e1 = e.what();
        }
        consumer.releaseRow(2);
    });
    started.wait();
    std::atomic<bool> secondAsking{false};
    std::thread second([&] {
        secondAsking = true;
        try {
            other.getRow(2);
        } catch (const JEx& e) {
            e2 = e.what();
        }
    });
    while (!secondAsking)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    release.open();
    first.join();
    second.join();
    EXPECT_EQ(e1, "source row 2 is unreadable");
    EXPECT_EQ(e2, "source row 2 is unreadable");
    // Both computations released the source row while unwinding. The row of
    // `other` is still referenced, so it stays failed rather than busy.
    EXPECT_EQ(src.references(2), 0);
    EXPECT_THROW(other.getRow(2), JEx);
    other.releaseRow(2);
    EXPECT_EQ(src.rowsHeld() + consumer.rowsHeld() + other.rowsHeld(), 0);
    // Other rows are unaffected.
    consumer.acquireRow(4);
    EXPECT_EQ(consumer.getRow(4)[3], 2.0f * ramp(3, 4));
    consumer.releaseRow(4);
}

TEST(JIncrRaster, BlurTypeIsProcessWideAndStartsAtZero) {
    EXPECT_EQ(JIncrRaster::blurType(), 0);
    JIncrRaster::setBlurType(3);
    EXPECT_EQ(JIncrRaster::blurType(), 3);
    JIncrRaster::setBlurType(0);
}

TEST(JIncrRaster, LayoutSelectsFloatsPerPixel) {
    FuncRaster r(4, 1, ramp);
    const int32_t expected[] = {1, 4, 2};
    for (int32_t layout = 0; layout < 3; ++layout) {
        r.setLayout(layout);
        EXPECT_EQ(r.layout(), layout);
        EXPECT_EQ(r.floatsPerPixel(), expected[layout]);
    }
    EXPECT_THROW(r.setLayout(3), JEx);
}

// Rows of a tall raster that only a few rows of are used, across the chunks
// in which slots are made: references, buffers and values per row, and a
// release of a row never touched is ignored.
TEST(JIncrRaster, RowsFarDownATallRasterKeepTheirOwnSlots) {
    FuncRaster r(6, 100000, ramp);
    EXPECT_EQ(r.rowsHeld(), 0);
    r.releaseRow(99000);  // nothing held there: ignored
    EXPECT_EQ(r.references(99000), 0);
    const int32_t rows[] = {63, 64, 127, 128, 99967, 99999};
    for (int32_t y : rows) {
        r.acquireRow(y);
        r.acquireRow(y);
    }
    for (int32_t y : rows) {
        EXPECT_EQ(r.references(y), 2) << y;
        EXPECT_EQ(r.getRow(y)[5], ramp(5, y)) << y;
    }
    EXPECT_EQ(r.rowsHeld(), 6);
    for (int32_t y : rows)
        r.releaseRow(y);
    EXPECT_EQ(r.rowsHeld(), 6);  // one reference left on each
    for (int32_t y : rows)
        r.releaseRow(y);
    EXPECT_EQ(r.rowsHeld(), 0);
    EXPECT_EQ(r.pooledBuffers(), 6);
    // Row 100000 reflects to 99998, in the last chunk.
    r.acquireRow(100000);
    EXPECT_EQ(r.references(99998), 1);
    EXPECT_EQ(r.getRow(100000)[2], ramp(2, 99998));
    r.releaseRow(99998);
    EXPECT_EQ(r.rowsHeld(), 0);
}

// Within a recycle scope the buffers of destroyed operators serve the next
// ones, also when those have a few columns more or a wider margin: the rows
// are computed afresh, with their margins and the zeros after them.
TEST(JIncrRaster, RecycledBuffersServeTheNextOperators) {
    JIncrRaster::RecycleScope scope;
    for (int32_t width : {2000, 2033, 2065, 2031}) {
        FuncRaster r(width, 40, ramp);
        r.requestMargin(width == 2065 ? 36 : 3);
        for (int32_t y = 0; y < 40; ++y)
            r.acquireRow(y);
        for (int32_t y = 0; y < 40; ++y) {
            const float* row = r.getRow(y);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(row) % 16, 0u);
            EXPECT_EQ(row[width - 1], ramp(width - 1, y)) << width << " row " << y;
            EXPECT_EQ(row[-1], row[1]);
            EXPECT_EQ(row[width], row[width - 2]);
            for (int32_t f = 0; f < 4; ++f)
                EXPECT_EQ(row[width + r.margin() + f], 0.0f);
        }
        // Half released (to the pool), half still held when destroyed.
        for (int32_t y = 0; y < 20; ++y)
            r.releaseRow(y);
    }
}
