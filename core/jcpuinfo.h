#pragma once
// Process-wide processor record. It decides at run time between the plain and
// the four-wide SSE2 pixel loops.
//
// Threads: any thread may read; after start-up the only writes turn features
// off (disableSimd, from a worker whose stack is misaligned) or set the sticky
// stackMisaligned flag, so every field is an atomic and no lock is needed.

#include <QString>
#include <atomic>
#include <cstdint>

class JCpuInfo {
public:
    // The one record, probed on first use (also during static initialisation).
    static JCpuInfo& instance();

    // Shorthand for the question every pixel loop asks.
    static bool simd() { return instance().m_useSimd.load(std::memory_order_relaxed); }

    bool useSimd() const { return m_useSimd.load(std::memory_order_relaxed); }
    bool hasMMX() const { return m_hasMMX.load(std::memory_order_relaxed); }
    bool hasSSE() const { return m_hasSSE.load(std::memory_order_relaxed); }
    bool hasSSE2() const { return m_hasSSE2.load(std::memory_order_relaxed); }
    int32_t processorCount() const { return m_processorCount; }
    bool stackMisaligned() const { return m_stackMisaligned.load(std::memory_order_relaxed); }

    // Whether the caller's stack is 16-byte aligned; sets stackMisaligned when not.
    bool checkStackAlignment();
    void disableSimd();

    // Test and benchmark hook: switches the four-wide paths on (only where the
    // processor has SSE2) or off, so both paths can be run in one process.
    void setUseSimd(bool on);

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
    std::atomic<bool> m_stackMisaligned{false};
    int32_t m_processorCount = 1;
};

// Runs the four-wide paths on or off for one scope, then restores the switch.
class JSimdScope {
public:
    explicit JSimdScope(bool on) : m_old(JCpuInfo::instance().useSimd()) {
        JCpuInfo::instance().setUseSimd(on);
    }
    ~JSimdScope() { JCpuInfo::instance().setUseSimd(m_old); }
    JSimdScope(const JSimdScope&) = delete;
    JSimdScope& operator=(const JSimdScope&) = delete;

private:
    bool m_old;
};
