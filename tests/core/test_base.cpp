// Base services: rectangle and optional semantics, the recursive mutex, the
// progress object's cancel protocol, the processor probe.

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "core/jmutex.h"
#include "core/joptional.h"
#include "core/jstatus.h"
#include "core/jtypes.h"
#include "support/tempdir.h"

using R = JRect<int32_t>;

// The overlap of these two would run from max(0, 20) = 20 to min(10, 40) = 10 in x, an inverted
// range. The result has to collapse to zero width and height instead, so that later code can rely
// on left <= right and top <= bottom.
TEST(JRect, IntersectOfDisjointRectanglesIsEmptyAndOrdered) {
    R a(0, 0, 10, 10);
    a.intersect(R(20, 30, 40, 50));
    EXPECT_EQ(a.right, a.left);
    EXPECT_EQ(a.bottom, a.top);
    EXPECT_TRUE(a.isEmpty());
}

TEST(JRect, EdgeSharingAndEmptiness) {
    // Right and bottom are exclusive: a rectangle ending at x = 10 and one starting there share no
    // column, while starting at 9, 9 leaves a one-unit overlap.
    EXPECT_FALSE(R(0, 0, 10, 10).intersects(R(10, 0, 20, 10)));
    EXPECT_TRUE(R(0, 0, 10, 10).intersects(R(9, 9, 20, 20)));
    EXPECT_TRUE(R(0, 0, 0, 5).isEmpty());
    EXPECT_FALSE(R(0, 0, 1, 1).isEmpty());
    // The constructor keeps swapped edges as given; they are put in order only when normalize() is
    // called.
    R r(5, 5, 1, 1);
    EXPECT_EQ(r, R(5, 5, 1, 1));
    EXPECT_EQ(r.normalize(), R(1, 1, 5, 5));
    EXPECT_EQ(R(-7, 7, 9, -9).divide(2), R(-3, 3, 4, -4));  // toward zero
    EXPECT_EQ(R(1, 2, 3, 4).translate(JPoint(10, 20)), R(11, 22, 13, 24));
    // The order of the chain matters: growing first gives 0, 1, 4, 5, and doubling that gives the
    // expected values. Scaling first would end at 1, 3, 7, 9.
    EXPECT_EQ(R(1, 2, 3, 4).grow(1).scale(2), R(0, 2, 8, 10));
}

TEST(JOptional, FlagSemantics) {
    JOptional<int32_t> a, b;
    // clear() drops the flag but leaves the 3 in place, so equality must ignore the value when
    // both sides are unset.
    a.set(3).clear();
    EXPECT_EQ(a, b);  // both unset, values differ
    EXPECT_EQ(a.value(), 3);
    EXPECT_EQ(b.valueOr(7), 7);
    b.set(4);
    EXPECT_NE(a, b);
    a.set(4);
    EXPECT_EQ(a, b);
    // Unlike clear(), reset() also puts the value back to its default.
    a.reset();
    EXPECT_EQ(a.value(), 0);
    JOptional<QString> s;
    EXPECT_TRUE(s.value().isEmpty());
    s.set("x");
    EXPECT_EQ(s, JOptional<QString>(QString("x")));
}

TEST(JArray, AssignCopiesAndClearReleases) {
    const uint8_t bytes[] = {1, 2, 3};
    JArray<uint8_t> a;
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_FALSE(a.isSet());
    a.assign(bytes, 3);
    ASSERT_EQ(a.count(), 3);
    EXPECT_EQ(*a.at(2), 3);
    JArray<uint8_t> b;
    b.assign(a);
    // Clearing the source after the copy shows that b has storage of its own; a shared buffer
    // would be lost here.
    a.clear();
    EXPECT_EQ(b.count(), 3);
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.data(), nullptr);
}

TEST(JEx, KeepsNonLatinTextAsUtf8) {
    // The Cyrillic file name has no Latin-1 form, so a conversion through that encoding would not
    // survive the round trip.
    JEx e(QString::fromUtf8("Cannot open /tmp/фото.tif"));
    EXPECT_EQ(e.message(), QString::fromUtf8("Cannot open /tmp/фото.tif"));
}

TEST(JMutex, RecursiveForOwnerBlocksOthers) {
    JMutex m;
    m.lock();
    m.lock();  // relock by the owner must not deadlock
    std::atomic<bool> otherGotIt{false};
    std::thread t([&] {
        JMutexLocker l(&m);
        otherGotIt = true;
    });
    // The pause gives the thread time to reach the lock. If it starts late the check below still
    // passes, so a slow machine can hide an error but not cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherGotIt.load());
    m.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(otherGotIt.load());  // still held once
    m.unlock();
    // Joining first makes the last check independent of timing: the thread can end only after it
    // got the mutex.
    t.join();
    EXPECT_TRUE(otherGotIt.load());
    JMutexLocker nullLocker(nullptr);  // must be harmless
}

// Four threads add to a plain counter under the mutex: a lost update would
// show in the sum, whichever kind the mutex is.
TEST(JMutex, EitherKindExcludesOtherThreads) {
    for (const JMutex::Kind kind : {JMutex::Kind::Recursive, JMutex::Kind::Adaptive}) {
        JMutex m(kind);
        int64_t counter = 0;
        std::vector<std::thread> threads;
        for (int32_t t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int32_t i = 0; i < 20000; ++i) {
                    JMutexLocker l(&m);
                    ++counter;
                }
            });
        // The joins come before the plain counter is read, and before the mutex and counter that
        // the threads hold by reference go out of scope.
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(counter, 80000) << (kind == JMutex::Kind::Adaptive ? "adaptive" : "recursive");
    }
}

TEST(JStatus, UpdateWithoutReceiversGoesOn) {
    JStatus s;
    EXPECT_TRUE(s.update(1));
    EXPECT_FALSE(s.isCancelled());
}

TEST(JStatus, ReceiverCancelsLoopAtStepK) {
    JStatus s;
    int queried = 0;
    // The receiver answers through a reference, so it must run inside update(); a direct
    // connection ensures that the answer is there when the signal returns.
    QObject::connect(
        &s, &JStatus::onUpdate, &s, [](int step, bool& cancel) { cancel = (step == 7); },
        Qt::DirectConnection);
    QObject::connect(
        &s, &JStatus::onQueryCancelled, &s, [&](bool&) { ++queried; }, Qt::DirectConnection);
    int last = -1;
    for (int step = 0; step < 100; ++step) {
        if (!s.update(step))
            break;
        last = step;
    }
    // update(7) returns false and the loop breaks before storing 7. Steps 0 to 6 each asked the
    // second signal once, which makes seven queries.
    EXPECT_EQ(last, 6);
    EXPECT_EQ(queried, 7);  // not asked again on the step that cancelled
}

TEST(JStatus, BeginCallsSetTotalSteps) {
    JStatus s;
    int total = -1;
    QString msg;
    QObject::connect(&s, &JStatus::onBegin, [&](const QString& m) { msg = m; });
    QObject::connect(&s, &JStatus::onSetTotalSteps, [&](int n) { total = n; });
    s.begin("Working", 42);
    EXPECT_EQ(msg, "Working");
    EXPECT_EQ(total, 42);
}

TEST(JCpuInfo, FlagSearchIsSubstringAfterFlags) {
    TestDir dir;
    QString path = dir.file("cpuinfo");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("processor\t: 0\nmodel name\t: sse mmx in a name\nflags\t\t: fpu sse2 pni\n");
    // Closing flushes the buffered text, so the probe opens a complete file.
    f.close();
    EXPECT_TRUE(JCpuInfo::hasCpuFlag("sse", path));  // found inside "sse2"
    EXPECT_TRUE(JCpuInfo::hasCpuFlag("sse2", path));
    EXPECT_FALSE(JCpuInfo::hasCpuFlag("mmx", path));  // only outside a flags line
    // A file that cannot be opened counts as a flag not found.
    EXPECT_FALSE(JCpuInfo::hasCpuFlag("sse", dir.file("missing")));
}

TEST(JCpuInfo, SimdScopeRestoresSwitch) {
    JCpuInfo& info = JCpuInfo::instance();
    bool before = info.useSimd();
    {
        JSimdScope off(false);
        EXPECT_FALSE(JCpuInfo::simd());
    }
    // The inner scope has ended here, so its destructor must have put the earlier setting back.
    EXPECT_EQ(info.useSimd(), before);
    EXPECT_GE(info.processorCount(), 1);
    EXPECT_TRUE(info.checkStackAlignment());
}

// The eight-wide paths run only where the processor has AVX2 (the flag and
// the processor's own answer), only beside the four-wide ones, and a scope
// switches them off and back like the four-wide ones.
TEST(JCpuInfo, EightWideOnlyWithAvx2AndSwitchable) {
    JCpuInfo& info = JCpuInfo::instance();
    __builtin_cpu_init();
    const bool avx2 = JCpuInfo::hasCpuFlag("avx2") && __builtin_cpu_supports("avx2");
    // AVX2 is reported only together with SSE2, since the eight-wide paths depend on the four-wide
    // ones being available.
    EXPECT_EQ(info.hasAVX2(), avx2 && info.hasSSE2());
    const std::vector<JSimdWidth> widths = JCpuInfo::availableWidths();
    EXPECT_EQ(widths.front(), JSimdWidth::Plain);
    EXPECT_EQ(std::count(widths.begin(), widths.end(), JSimdWidth::Eight), info.hasAVX2() ? 1 : 0);
    const JSimdWidth before = info.simdWidth();
    {
        // Asking for a width the processor lacks is no error: the switch settles on what it has,
        // hence the comparisons with the has functions instead of with true.
        JSimdScope eight(JSimdWidth::Eight);
        EXPECT_EQ(JCpuInfo::avx2(), info.hasAVX2());
        EXPECT_EQ(JCpuInfo::simd(), info.hasSSE2());
        {
            JSimdScope four(JSimdWidth::Four);
            EXPECT_FALSE(JCpuInfo::avx2());
            EXPECT_EQ(info.simdWidth(), info.hasSSE2() ? JSimdWidth::Four : JSimdWidth::Plain);
        }
        // Nested scopes unwind one level at a time: this returns to the width of the enclosing
        // scope, not to the one before the test.
        EXPECT_EQ(JCpuInfo::avx2(), info.hasAVX2());
        {
            // The four-wide switch off takes the eight-wide paths with it.
            JSimdScope off(false);
            EXPECT_FALSE(JCpuInfo::avx2());
            EXPECT_EQ(info.simdWidth(), JSimdWidth::Plain);
        }
        EXPECT_EQ(info.simdWidth(), info.hasAVX2() ? JSimdWidth::Eight : JSimdWidth::Four);
    }
    EXPECT_EQ(info.simdWidth(), before);
}

TEST(JPixelBuffer, ResizeKeepsCount) {
    JPixelBuffer b(10);
    EXPECT_EQ(b.count(), 10);
    b.resize(3);
    EXPECT_EQ(b.count(), 3);
    // Resizing to zero must give up the storage, leaving a null pointer and not an empty
    // allocation.
    b.resize(0);
    EXPECT_EQ(b.data(), nullptr);
}
