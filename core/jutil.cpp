/*
 * Implements the base layer's helpers, which keep no state of their own between calls. Both
 * aligned allocators go through placeAligned, which records the distance to the real block, and
 * the free functions rely on that record. The statistics form a chain: twoSampleTTest gets its
 * probability from betaI, which combines logGamma with the continued fraction of betaCF.
 * Temporary-file and statistics failures arrive as JEx, whereas makeDirectoryPath returns false.
 */
#include "core/jutil.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/jex.h"

void* placeAligned(void* block, size_t align) {
    const uintptr_t r = reinterpret_cast<uintptr_t>(block) % align;
    // The lead is counted in 4-byte words, so the block must start on a word.
    if (r % 4 != 0)
        throw std::runtime_error(align == 16 ? "malloc16: Invalid alignment"
                                             : "malloc8: Invalid alignment");
    // r is a multiple of 4 here, so the lead runs from 4 to align bytes and has room for the word
    // at p - 4. With align 16, a block at remainder 8 moves up 8 bytes and stores 2; an aligned
    // one moves 16 and stores 4.
    const size_t lead = align - r;  // an aligned block gets a full lead
    char* p = static_cast<char*>(block) + lead;
    const uint32_t words = uint32_t(lead / 4);
    std::memcpy(p - 4, &words, 4);
    return p;
}

namespace {
void* alignedAlloc(size_t n, size_t align) {
    // Without this test n + align could wrap round to a small number and yield a block far shorter
    // than n.
    if (n > SIZE_MAX - align)
        throw std::bad_alloc();
    std::unique_ptr<char[]> block(new char[n + align]);
    void* p = placeAligned(block.get(), align);  // a refused block is released
    block.release();
    return p;
}

// Steps back from p by the stored word count to the address new[] returned, so the alignment need
// not be known. p must come from malloc16 or malloc8, with the word before it intact; null is
// ignored.
void alignedFree(void* p) {
    if (!p)
        return;
    uint32_t words;
    std::memcpy(&words, static_cast<char*>(p) - 4, 4);
    delete[](static_cast<char*>(p) - size_t(words) * 4);
}

// Float to int32 by truncation, saturating where the value does not fit and
// giving 0 for NaN, instead of the undefined conversion.
int32_t saturatedInt(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}
}  // namespace

void* malloc16(size_t n) {
    return alignedAlloc(n, 16);
}
void free16(void* p) {
    alignedFree(p);
}
void* malloc8(size_t n) {
    return alignedAlloc(n, 8);
}
void free8(void* p) {
    alignedFree(p);
}

void fillWords(int32_t* words, int64_t n, int32_t value) {
    for (int64_t i = 0; i < n; ++i)
        words[i] = value;
}

int32_t roundToInt(float x) {
    const double d = x;
    const double r = d < 0 ? std::ceil(d - 0.5) : std::floor(d + 0.5);
    // Narrowing to float loses nothing: up to 2^23 every whole number fits a float, and beyond
    // that x was whole already.
    return saturatedInt(static_cast<float>(r));
}

int32_t truncToInt(float x) {
    return saturatedInt(x);
}

int64_t systemMemoryMB() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 1024;
    return int64_t(pages) * int64_t(pageSize) / (1024 * 1024);
}

std::string formatStringV(const char* format, va_list args) {
    va_list copy;
    // The measuring pass uses up its argument list, so it runs on a copy and leaves args for the
    // pass that writes.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return std::string();
    std::string out(size_t(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(size_t(n));
    return out;
}

std::string formatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = formatStringV(format, args);
    va_end(args);
    return s;
}

QString systemErrorText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

QString tempFileName(const QString& prefix) {
    const QByteArray dirEnv = qgetenv("CV_TEMP_DIR");
    if (!dirEnv.isEmpty()) {
        const QString base = QDir::cleanPath(QFile::decodeName(dirEnv) + "/" + prefix);
        for (int n = 1000; n <= 1099; ++n) {
            const QString candidate = base + QString::number(n);
            const QByteArray path = QFile::encodeName(candidate);
            // O_EXCL makes the check for a taken name and the creation one step, so two processes
            // trying the same number cannot both succeed.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                return candidate;
            }
            // Only a taken name moves on; a missing or read-only folder fails
            // the same way for every number.
            if (errno != EEXIST)
                break;
        }
        // Handing out a name that exists would let the caller overwrite a
        // file it does not own.
        throw JEx(JTR("Unable to get temporary file name: %1").arg(systemErrorText(errno)));
    }
    QByteArray templ = QFile::encodeName(QDir::tempPath() + "/" + prefix + "XXXXXX");
    // mkstemp replaces the six X in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0)
        throw JEx(JTR("Unable to get temporary file name: %1").arg(systemErrorText(errno)));
    ::close(fd);
    return QFile::decodeName(buf.data());
}

bool makeDirectoryPath(const QString& path) {
    const QStringList parts = path.split('/', Qt::SkipEmptyParts);
    QString prefix = path.startsWith('/') ? QStringLiteral("/") : QString();
    for (const QString& part : parts) {
        prefix += part + "/";
        QFileInfo info(prefix);
        if (info.exists()) {
            if (!info.isDir())
                return false;
            continue;
        }
        // Another process may create the folder between the test and mkdir, so a failed mkdir
        // counts only if no folder is there now.
        if (!QDir().mkdir(prefix) && !QFileInfo(prefix).isDir())
            return false;
    }
    return true;
}

QString homeDirectory() {
    QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QFile::decodeName(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    passwd pw;
    passwd* result = nullptr;
    // A user without an entry gives return value 0 with a null result, so both are tested. pw_dir
    // points into buf and is decoded before buf goes.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return QFile::decodeName(result->pw_dir);
    return QString();
}

QDataStream& writeBool(QDataStream& s, const bool& b) {
    s << qint8(b ? 1 : 0);
    return s;
}

QDataStream& readBool(QDataStream& s, bool& b) {
    qint8 v = 0;
    s >> v;
    b = (v == 1);
    return s;
}

// Lanczos approximation of ln(gamma(x)) for x > 0, written for gamma(y + 1), hence y = x - 1.
// logGamma(5) is about ln 24 = 3.178.
double logGamma(double x) {
    double y = x - 1.0;
    double t = y + 5.5;
    t = (y + 0.5) * std::log(t) - t;
    double s = 1.0 + 76.18009173 / (y + 1.0) - 86.50532033 / (y + 2.0) + 24.01409822 / (y + 3.0) -
               1.231739516 / (y + 4.0) + 0.00120858003 / (y + 5.0) - 0.00000536382 / (y + 6.0);
    return t + std::log(2.50662827465 * s);
}

double betaCF(double a, double b, double x) {
    const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
    double am = 1.0, bm = 1.0, az = 1.0;
    double bz = 1.0 - qab * x / qap;
    for (int m = 1; m <= 99; ++m) {
        const double em = m, tem = em + em;
        double d = em * (b - em) * x / ((qam + tem) * (a + tem));
        double ap = az + d * am;
        double bp = bz + d * bm;
        d = -(a + em) * (qab + em) * x / ((a + tem) * (qap + tem));
        double app = ap + d * az;
        double bpp = bp + d * bz;
        double old = az;
        // Dividing by bpp keeps the terms from overflowing and makes az the current value of the
        // fraction, with its denominator bz fixed at 1.
        am = ap / bpp;
        bm = bp / bpp;
        az = app / bpp;
        bz = 1.0;
        if (std::fabs(az - old) < 3e-7 * std::fabs(az))
            return az;
    }
    throw JEx("betaCF:  a or b too big, or itmax too small");
}

double betaI(double a, double b, double x) {
    // Written as a negation so that NaN is refused too.
    if (!(x >= 0.0 && x <= 1.0))
        throw JEx("betaI: Argument out of range");
    double bt = (x == 0.0 || x == 1.0) ? 0.0
                                       : std::exp(logGamma(a + b) - logGamma(a) - logGamma(b) +
                                                  a * std::log(x) + b * std::log(1.0 - x));
    // The fraction converges fast below this bound; above it the symmetry I(x; a, b) = 1 - I(1 -
    // x; b, a) is used. With a = 2 and b = 3 the bound is 3/7, so x = 0.5 calls betaCF(3, 2, 0.5).
    if (x < (a + 1.0) / (a + b + 2.0))
        return bt * betaCF(a, b, x) / a;
    return 1.0 - bt * betaCF(b, a, 1.0 - x) / b;
}

// Pooled-variance test: true means that the means do not differ significantly at the given level.
// Equal means give t = 0, so betaI is taken at 1 and p is 1.
bool twoSampleTTest(float meanA, float varianceA, float countA, float meanB, float varianceB,
                    float countB, float level) {
    double df = double(countA) + countB - 2.0;
    double pooled = ((countA - 1.0) * varianceA + (countB - 1.0) * varianceB) / df;
    double sd = std::sqrt(pooled * (1.0 / countA + 1.0 / countB));
    // The floor on sd avoids a division by zero when neither sample has any spread.
    double t = (double(meanA) - meanB) / std::max(sd, 1e-7);
    double p = betaI(df / 2.0, 0.5, df / (df + t * t));
    return p >= level;
}
