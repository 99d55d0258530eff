#include "core/jcpuinfo.h"

#include <cpuid.h>
#include <immintrin.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

JCpuInfo& JCpuInfo::instance() {
    static JCpuInfo info;
    return info;
}

// Probe before main, as the record is meant to be ready when the first pixel
// loop runs.
static const bool s_probedAtStart = (JCpuInfo::instance(), true);

JCpuInfo::JCpuInfo() {
    probe();
}

void JCpuInfo::probe() {
    m_processorCount = configuredProcessors();
    m_hasMMX = hasCpuFlag("mmx");
    m_hasSSE = hasCpuFlag("sse");
    m_hasSSE2 = hasCpuFlag("sse2");
    // The four-wide loops are SSE2 code, so they need sse2 as well.
    m_useSimd = m_hasSSE.load() && m_hasSSE2.load();
    // The flag alone does not say that the system saves the 32-byte
    // registers; the processor's answer (through the compiler's probe) does.
    __builtin_cpu_init();
    m_hasAVX2 = m_hasSSE2.load() && hasCpuFlag("avx2") && __builtin_cpu_supports("avx2");
    m_useAvx2 = m_hasAVX2.load();
    m_stackMisaligned = false;
}

int32_t JCpuInfo::configuredProcessors() {
    long n = sysconf(_SC_NPROCESSORS_CONF);
    return n < 1 ? 1 : static_cast<int32_t>(n);
}

bool JCpuInfo::hasCpuFlag(const char* word, const QString& cpuinfoPath) {
    std::ifstream in(cpuinfoPath.toStdString());
    if (!in)
        return false;
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        std::string::size_type at = line.find("flags");
        if (at == std::string::npos)
            continue;
        if (line.find(word, at + 1) != std::string::npos)
            found = true;
    }
    return found;
}

bool JCpuInfo::checkStackAlignment() {
    alignas(16) volatile char probe[16];
    bool aligned = (reinterpret_cast<uintptr_t>(&probe[0]) & 15u) == 0;
    if (!aligned)
        m_stackMisaligned = true;
    return aligned;
}

void JCpuInfo::disableSimd() {
    m_useSimd = false;
    m_hasMMX = false;
    m_hasSSE = false;
    m_hasSSE2 = false;
    m_hasAVX2 = false;
    m_useAvx2 = false;
}

void JCpuInfo::setUseSimd(bool on) {
    m_useSimd = on && m_hasSSE2.load();
}

void JCpuInfo::setUseAvx2(bool on) {
    m_useAvx2 = on && m_hasAVX2.load();
}

JSimdWidth JCpuInfo::simdWidth() const {
    if (!useSimd())
        return JSimdWidth::Plain;
    return useAvx2() ? JSimdWidth::Eight : JSimdWidth::Four;
}

std::vector<JSimdWidth> JCpuInfo::availableWidths() {
    const JCpuInfo& i = instance();
    std::vector<JSimdWidth> widths{JSimdWidth::Plain};
    if (i.hasSSE2())
        widths.push_back(JSimdWidth::Four);
    if (i.hasAVX2())
        widths.push_back(JSimdWidth::Eight);
    return widths;
}

const char* simdWidthName(JSimdWidth width) {
    switch (width) {
        case JSimdWidth::Plain:
            return "Plain";
        case JSimdWidth::Four:
            return "FourWide";
        case JSimdWidth::Eight:
            return "EightWide";
    }
    return "Unknown";
}

namespace {

bool hasAvx() {
    static const bool avx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    return avx;
}

__attribute__((target("avx"))) void zeroUpper() {
    _mm256_zeroupper();
}

}  // namespace

void clearUpperRegisters() {
    if (hasAvx())
        zeroUpper();
}

std::optional<bool> upperRegistersInUse() {
    // CPUID leaf 0xD, sub-leaf 1, EAX bit 2: XGETBV answers ECX = 1 with the
    // state components in use.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!hasAvx() || !__get_cpuid_count(0xD, 1, &a, &b, &c, &d) || !(a & 4))
        return std::nullopt;
    uint32_t low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    // Components 2 (the upper halves of the 16 vector registers) and 6 (the
    // upper halves of their 512-bit forms).
    return (low & ((1u << 2) | (1u << 6))) != 0;
}
