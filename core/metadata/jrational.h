#pragma once
// A fraction of two 32-bit integers, and the short fraction that stands for a
// real number (exposure times such as 1/250 are shown this way).
//
// After construction from two integers, set or normalize, the denominator is
// not negative and, when positive, the fraction is in lowest terms with zero as
// 0/1. A denominator of 0 stays 0 and nothing is reduced. Fractions whose
// reduced form does not fit 32 bits (only INT32_MIN over a negative number
// can produce one) are pinned to the nearest fitting field values.
//
// Threads: a plain value type; any thread may use its own copies.

#include <cstdint>

class JRational {
public:
    JRational() = default;  // 0/1
    JRational(int32_t numerator, int32_t denominator) { set(numerator, denominator); }
    // The fraction fromDouble finds for x.
    explicit JRational(double x) { *this = fromDouble(x); }

    void set(int32_t numerator, int32_t denominator);
    int32_t numerator() const { return m_numerator; }
    int32_t denominator() const { return m_denominator; }

    // 0 when the denominator is 0.
    double toDouble() const {
        return m_denominator == 0 ? 0.0 : double(m_numerator) / double(m_denominator);
    }
    int32_t toInt() const { return int32_t(toDouble()); }

    void normalize();

    // Greatest common divisor of |a| and |b| by Euclid's method; 64-bit so that
    // |INT32_MIN| fits.
    static int64_t gcd(int64_t a, int64_t b);

    // The first fraction of the Stern-Brocot descent toward x whose relative
    // error is at most 1e-4 (3.14159265 gives 289/92), else the closest one the
    // descent met before a field would leave the 32-bit range. 0/1 for zero,
    // magnitudes up to 1e-20 and non-finite x; the sign goes to the numerator.
    // Runs of steps in one direction are taken in one jump, so every input
    // finishes after a few dozen jumps.
    static JRational fromDouble(double x);

    bool operator==(const JRational&) const = default;

private:
    int32_t m_numerator = 0;
    int32_t m_denominator = 1;
};
