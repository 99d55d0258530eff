#pragma once
// Parts of the names of parameterised tests' instances, which may hold only
// letters, digits and '_'.

#include <cstdint>
#include <string>

// "Minus4" for -4, "4" for 4.
inline std::string numberName(int64_t v) {
    return v < 0 ? "Minus" + std::to_string(uint64_t(0) - uint64_t(v)) : std::to_string(v);
}
