// Resident-memory figures of this process for the benchmarks (Linux only).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace benchmem {

// A field of /proc/self/status such as "VmRSS" or "VmHWM", in KiB; -1 when absent.
inline int64_t statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stoll(line.substr(prefix.size()));
    return -1;
}

// Starts a new peak: writing 5 to clear_refs resets VmHWM.
inline void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

}  // namespace benchmem
