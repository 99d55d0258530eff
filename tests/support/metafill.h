#pragma once
// Fills metadata fields with values derived from a seed, walking the same field
// lists that declare the records, so that a structural test covers every field
// there is, including ones added later.

#include <array>
#include <cstdint>
#include <functional>

#include "core/metadata/jmetavalues.h"

namespace metafill {

template <typename T>
void fill(JOptional<T>& f, int32_t seed) {
    f.set(T(seed));
}
// Two elements, so that a copy that takes only the first one differs.
template <typename T>
void fill(JArray<T>& f, int32_t seed) {
    const T v[2] = {T(seed), T(seed + 7)};
    f.assign(v, 2);
}
template <typename T, size_t N>
void fill(std::array<T, N>& f, int32_t seed) {
    for (size_t i = 0; i < N; ++i)
        fill(f[i], seed + int32_t(i));
}

// Which fields to fill, by their index in the list.
using Which = std::function<bool(int32_t)>;
inline bool all(int32_t) {
    return true;
}

}  // namespace metafill

// Defines `int32_t fillFields(Class& r, int32_t seed, Which which)`: fills the
// chosen fields with seed-derived values (field i from seed + 100 i) and
// returns how many fields the list has.
#define METAFILL_ONE(T, name, ...)                  \
    if (which(index))                               \
        metafill::fill(r.name, seed + 100 * index); \
    ++index;
#define METAFILL_DEFINE(Class, FIELDS)                                        \
    inline int32_t fillFields(Class& r, int32_t seed,                         \
                              const metafill::Which& which = metafill::all) { \
        int32_t index = 0;                                                    \
        FIELDS(METAFILL_ONE)                                                  \
        return index;                                                         \
    }
