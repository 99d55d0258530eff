#pragma once
// Free utility functions of the base layer: aligned blocks, byte swaps,
// rounding, text and file services, the one-byte bool stream form, statistics.
// All are safe to call from any thread.

#include <QDataStream>
#include <QString>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

// Aligned blocks. The word before the returned address holds the lead in words.
// A block address that is not a multiple of 4 is refused with the standard
// runtime error "malloc16: Invalid alignment" (the block is released).
void* malloc16(size_t n);
void free16(void* p);
void* malloc8(size_t n);
void free8(void* p);
void fillWords(int32_t* words, int64_t n, int32_t value);
// The aligned address inside a block of at least n + align bytes, with the
// lead written into the word before it; malloc16 and malloc8 place their
// blocks with it. Throws std::runtime_error for a block not on a 4-byte word.
void* placeAligned(void* block, size_t align);

inline uint16_t byteSwap16(uint16_t v) {
    return uint16_t((v >> 8) | (v << 8));
}
inline uint32_t byteSwap32(uint32_t v) {
    return __builtin_bswap32(v);
}
inline uint64_t byteSwap64(uint64_t v) {
    return __builtin_bswap64(v);
}
inline float byteSwapFloat(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    u = byteSwap32(u);
    std::memcpy(&f, &u, 4);
    return f;
}
inline double byteSwapDouble(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    u = byteSwap64(u);
    std::memcpy(&d, &u, 8);
    return d;
}

// Nearest integer, halves away from zero. Computed in double so that x ± 0.5 is
// not first rounded to single precision (0.49999997 gives 0). Values beyond
// the int32 range saturate; NaN gives 0.
int32_t roundToInt(float x);
// Integer part, truncated toward zero; saturates like roundToInt.
int32_t truncToInt(float x);

// The machine's physical memory in MiB.
int64_t systemMemoryMB();

// printf-style formatting into a string of any length.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatStringV(const char* format, va_list args);

// The system's text for an error number, in the locale's encoding.
QString systemErrorText(int err);

// A path for a temporary file, created empty and exclusively so that no other
// process can take it. With CV_TEMP_DIR set: that folder, the prefix and the
// first number 1000..1099 that is free. Otherwise the system temporary folder
// with a unique suffix. Throws JEx "Unable to get temporary file name: %1"
// when no name can be created (all hundred taken, folder missing or read-only).
QString tempFileName(const QString& prefix);

// Creates every folder of an absolute path; false when one cannot be made
// (also when a plain file stands in its place). Folders made so far stay.
bool makeDirectoryPath(const QString& path);

// HOME, else the password entry's home folder, else a null string.
QString homeDirectory();

// One signed byte: 1 for true, 0 for false; only 1 reads back as true.
QDataStream& writeBool(QDataStream& s, const bool& b);
QDataStream& readBool(QDataStream& s, bool& b);

// Statistics (incomplete beta function and a two-sample t test).
double logGamma(double x);
double betaCF(double a, double b, double x);
double betaI(double a, double b, double x);
bool twoSampleTTest(float meanA, float varianceA, float countA, float meanB, float varianceB,
                    float countB, float level);
