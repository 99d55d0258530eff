#pragma once
// Process-wide processor record. It decides at run time between the plain
// pixel loops, the four-wide SSE2 ones and, where the processor has AVX2, the
// eight-wide ones beside them.
//
// Threads: any thread may read; after start-up the only writes turn features
// off (disableSimd, from a worker whose stack is misaligned) or set the sticky
// stackMisaligned flag, so every field is an atomic and no lock is needed.

#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// Marks a function whose body is AVX2 code, called only while
// JCpuInfo::avx2() answers true. Fused multiply-add is a feature of its own and
// stays off, so every product and sum rounds as in the plain loops.
#define J_AVX2 __attribute__((target("avx2")))

// The pixel loops a scope runs: the eight-wide ones exist beside some
// four-wide ones and fall back to them elsewhere.
enum class JSimdWidth { Plain, Four, Eight };

class JCpuInfo {
public:
    // The one record, probed on first use (also during static initialisation).
    static JCpuInfo& instance();

    // Shorthand for the question every pixel loop asks.
    static bool simd() { return instance().m_useSimd.load(std::memory_order_relaxed); }
    // Whether the eight-wide AVX2 loops run: only beside the four-wide ones.
    static bool avx2() {
        const JCpuInfo& i = instance();
        return i.m_useAvx2.load(std::memory_order_relaxed) &&
               i.m_useSimd.load(std::memory_order_relaxed);
    }

    bool useSimd() const { return m_useSimd.load(std::memory_order_relaxed); }
    bool hasMMX() const { return m_hasMMX.load(std::memory_order_relaxed); }
    bool hasSSE() const { return m_hasSSE.load(std::memory_order_relaxed); }
    bool hasSSE2() const { return m_hasSSE2.load(std::memory_order_relaxed); }
    // "avx2" in the flags and the processor's own answer, which also says the
    // system saves the wide registers.
    bool hasAVX2() const { return m_hasAVX2.load(std::memory_order_relaxed); }
    bool useAvx2() const { return m_useAvx2.load(std::memory_order_relaxed); }
    // The widest loops that run now.
    JSimdWidth simdWidth() const;
    int32_t processorCount() const { return m_processorCount; }
    bool stackMisaligned() const { return m_stackMisaligned.load(std::memory_order_relaxed); }

    // Whether the caller's stack is 16-byte aligned; sets stackMisaligned when not.
    bool checkStackAlignment();
    void disableSimd();

    // Test and benchmark hook: switches the four-wide paths on (only where the
    // processor has SSE2) or off, so both paths can be run in one process.
    void setUseSimd(bool on);
    // The same for the eight-wide paths (only where the processor has AVX2);
    // they run only while the four-wide switch is on as well.
    void setUseAvx2(bool on);
    // The widths this processor can run, plain first.
    static std::vector<JSimdWidth> availableWidths();

    // Configured processors (sysconf), at least 1.
    static int32_t configuredProcessors();
    // Whether a line containing "flags" of the given cpuinfo file contains the
    // word after "flags"; a plain substring search, so "sse" matches "sse2".
    static bool hasCpuFlag(const char* word, const QString& cpuinfoPath = "/proc/cpuinfo");

private:
    JCpuInfo();
    void probe();

    std::atomic<bool> m_useSimd{false};
    std::atomic<bool> m_hasMMX{false};
    std::atomic<bool> m_hasSSE{false};
    std::atomic<bool> m_hasSSE2{false};
    std::atomic<bool> m_hasAVX2{false};
    std::atomic<bool> m_useAvx2{false};
    std::atomic<bool> m_stackMisaligned{false};
    int32_t m_processorCount = 1;
};

// Runs the SIMD paths on or off for one scope, then restores both switches.
// With a bool only the four-wide switch moves (on: the widest the processor
// has); with a width exactly that width runs (Eight falls back to Four where
// the processor lacks AVX2).
class JSimdScope {
public:
    explicit JSimdScope(bool on)
        : m_old(JCpuInfo::instance().useSimd()), m_oldAvx2(JCpuInfo::instance().useAvx2()) {
        JCpuInfo::instance().setUseSimd(on);
    }
    explicit JSimdScope(JSimdWidth width)
        : m_old(JCpuInfo::instance().useSimd()), m_oldAvx2(JCpuInfo::instance().useAvx2()) {
        JCpuInfo::instance().setUseSimd(width != JSimdWidth::Plain);
        JCpuInfo::instance().setUseAvx2(width == JSimdWidth::Eight);
    }
    ~JSimdScope() {
        JCpuInfo::instance().setUseSimd(m_old);
        JCpuInfo::instance().setUseAvx2(m_oldAvx2);
    }
    JSimdScope(const JSimdScope&) = delete;
    JSimdScope& operator=(const JSimdScope&) = delete;

private:
    bool m_old;
    bool m_oldAvx2;
};

// "Plain", "FourWide" or "EightWide", for test names.
const char* simdWidthName(JSimdWidth width);

// Clears the upper halves of the wide registers, on a processor with AVX. A
// library that runs wide code of its own and leaves them in use (the
// toolkit's XML parser does) makes every later four-wide and plain float
// instruction of the thread pay for them until they are cleared: a save's
// pixel conversion after an XMP packet was cleaned ran at a third of its
// speed. Called on the way out of such a library call; any thread.
void clearUpperRegisters();

// Whether the upper halves of the wide registers are in use on this thread,
// where the processor can tell (XGETBV with ECX = 1); none where it cannot.
// For tests of clearUpperRegisters' callers.
std::optional<bool> upperRegistersInUse();
