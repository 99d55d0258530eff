#pragma once
// Reproducible random numbers for synthetic test images: standard normal
// values by Box-Muller and uniform values in [0, 1), both straight from a
// seeded Mersenne twister, so the numbers do not depend on the standard
// library's distribution code.

#include <cmath>
#include <cstdint>
#include <random>

class Gauss {
public:
    explicit Gauss(uint32_t seed) : m_gen(seed) {}
    double next() {
        const double u1 = (double(m_gen()) + 1.0) / 4294967296.0;
        const double u2 = double(m_gen()) / 4294967296.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
    double uniform() { return double(m_gen()) / 4294967296.0; }

private:
    std::mt19937 m_gen;
};
