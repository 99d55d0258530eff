/*
 * Reads the values of TIFF directory entries from a byte stream and converts them to the types
 * callers ask for. JTiffSource holds the budgets that entries of one source share: directories,
 * entries and value bytes. A read checks that the entry's bytes lie in the source, pays for them
 * and seeks; elements then come one by one as doubles that tiffConvert fits to the target, while
 * raw bytes and fractions skip that conversion. Entries share one stream position, so a read must
 * finish before the next begins. Stream failures are caught here and show as partial or missing
 * values.
 */
#include "imageio/jtiffentry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"

namespace {

// The allowance for tag values: every value of a sound file read four times
// over, plus room for the small values of a tiny block.
constexpr int64_t kValueAllowanceFactor = 4;
constexpr int64_t kValueAllowanceExtra = 1 << 20;

}  // namespace

// m_valueBytesLeft is computed from m_size, so m_size must be declared before it in the class. A
// source of 1000 bytes gets 4 * 1000 + 1048576 = 1052576.
JTiffSource::JTiffSource(JByteStream& stream, int64_t size)
    : m_stream(stream),
      m_size(size < 0 ? 0 : size),
      m_valueBytesLeft(m_size * kValueAllowanceFactor + kValueAllowanceExtra) {}

bool JTiffSource::canAdmitDirectory(int64_t offset) const {
    return int32_t(m_directories.size()) < kMaxDirectories && !m_directories.count(offset);
}

// An offset gets in once, so a chain of directories that links back to an earlier one comes to an
// end.
bool JTiffSource::admitDirectory(int64_t offset) {
    if (!canAdmitDirectory(offset))
        return false;
    m_directories.insert(offset);
    return true;
}

bool JTiffSource::spendValueBytes(int64_t n) {
    if (n < 0 || n > m_valueBytesLeft) {
        m_valueBytesLeft = 0;  // once refused, refuse the rest as well
        return false;
    }
    m_valueBytesLeft -= n;
    return true;
}

int64_t JTiffSource::takeEntries(int64_t n) {
    // The grant is capped at what is left: with 10 left, a request for 25 gets 10 and the next
    // gets 0. A negative request gets 0 and cannot raise the counter.
    const int64_t taken = std::clamp<int64_t>(n, 0, m_entriesLeft);
    m_entriesLeft -= taken;
    return taken;
}

int32_t tiffTypeSize(uint16_t type) {
    switch (type) {
        case JTiffType::Byte:
        case JTiffType::Ascii:
        case JTiffType::SByte:
        case JTiffType::Undefined:
            return 1;
        case JTiffType::Short:
        case JTiffType::SShort:
            return 2;
        case JTiffType::Long:
        case JTiffType::SLong:
        case JTiffType::Float:
        case JTiffType::Ifd:
            return 4;
        case JTiffType::Rational:
        case JTiffType::SRational:
        case JTiffType::Double:
            return 8;
        default:
            // Zero marks an unknown type; isPresent tests for it, so begin refuses such an entry.
            return 0;
    }
}

uint64_t tiffFractionKey(bool gps, uint16_t tag, int32_t index) {
    // EXIF number, TIFF/EP number: FlashEnergy, FocalPlaneXResolution,
    // FocalPlaneYResolution, ExposureIndex.
    static constexpr std::pair<uint16_t, uint16_t> kSameField[] = {
        {41483, 37387}, {41486, 37390}, {41487, 37391}, {41493, 37397}};
    uint16_t number = tag;
    // Both numbers of a field end in one key: EXIF 41486 becomes 37390, the same as the TIFF/EP
    // tag. GPS tags keep their number.
    for (const auto& [exif, ep] : kSameField)
        if (!gps && tag == exif)
            number = ep;
    return JImageMetadata::fractionKey(gps ? 1 : 0, number, uint32_t(index));
}

template <typename T>
T tiffConvert(double v) {
    if constexpr (std::is_floating_point_v<T>) {
        // Out-of-range narrowing is spelled out rather than left to the cast.
        if (v > double(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::infinity();
        if (v < -double(std::numeric_limits<T>::max()))
            return -std::numeric_limits<T>::infinity();
        // NaN fails both comparisons above and passes through as NaN.
        return T(v);
    } else {
        if (std::isnan(v))
            return T(0);
        if (v <= double(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        // Inclusive because double(max) can round up: for int64_t it is 2^63, which the cast could
        // not hold. Out-of-range values land on the ends, so as uint16_t 70000 gives 65535 and -5
        // gives 0.
        if (v >= double(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return T(std::trunc(v));
    }
}

// The template body is visible only here, so a further target type used elsewhere needs its own
// line or the link fails.
template int16_t tiffConvert<int16_t>(double);
template uint16_t tiffConvert<uint16_t>(double);
template int32_t tiffConvert<int32_t>(double);
template uint32_t tiffConvert<uint32_t>(double);
template int64_t tiffConvert<int64_t>(double);
template uint8_t tiffConvert<uint8_t>(double);
template char tiffConvert<char>(double);
template float tiffConvert<float>(double);

bool JTiffEntry::isPresent() const {
    return source && count > 0 && tiffTypeSize(type) > 0 && source->holds(valueOffset, byteSize());
}

bool JTiffEntry::begin() const {
    // The whole entry is charged, even when the caller takes just its first element. isPresent
    // comes first, because a refused charge empties the budget for later entries too.
    if (!isPresent() || !source->spendValueBytes(byteSize()))
        return false;
    try {
        source->stream().seek(valueOffset);
    } catch (const JEx&) {
        return false;
    }
    return true;
}

// Readers call this before begin, so an entry with too many values is turned away without using up
// budget or memory.
bool JTiffEntry::mayAllocate(int64_t limit) const {
    return int64_t(count) <= limit && isPresent();
}

// Needs a successful begin, then at most count calls: each one moves the shared stream past one
// element. The 32-bit integers all fit a double exactly.
double JTiffEntry::nextElement() const {
    JByteStream& s = source->stream();
    switch (type) {
        case JTiffType::Byte:
        case JTiffType::Undefined:
            return s.readUInt8();
        case JTiffType::Ascii:
        case JTiffType::SByte:
            return s.readInt8();
        case JTiffType::Short:
            return s.readUInt16();
        case JTiffType::SShort:
            return s.readInt16();
        case JTiffType::Long:
        case JTiffType::Ifd:
            return s.readUInt32();
        case JTiffType::SLong:
            return s.readInt32();
        case JTiffType::Rational: {
            const double n = s.readUInt32();
            const double d = s.readUInt32();
            // Both halves are read before the test, so the stream stays aligned for the next
            // element. Without the test, 5/0 would become infinity and then the largest value of
            // an integer target.
            return d == 0 ? 0.0 : n / d;
        }
        case JTiffType::SRational: {
            const double n = s.readInt32();
            const double d = s.readInt32();
            return d == 0 ? 0.0 : n / d;
        }
        case JTiffType::Float:
            return s.readFloat();
        case JTiffType::Double:
            return s.readDouble();
        default:
            return 0.0;
    }
}

template <typename T>
void JTiffEntry::readArray(JArray<T>& values) const {
    if (!mayAllocate(kMaxValues) || !begin())
        return;
    JArray<T> fresh;
    fresh.resize(int32_t(count));
    try {
        for (uint32_t i = 0; i < count; ++i)
            fresh.data()[i] = tiffConvert<T>(nextElement());
    } catch (const JEx&) {
        // The elements read so far stay; the rest are zero.
    }
    // Assigned only here, so a refused entry leaves the caller's array as it was.
    values = std::move(fresh);
}

template void JTiffEntry::readArray<int16_t>(JArray<int16_t>&) const;
template void JTiffEntry::readArray<uint16_t>(JArray<uint16_t>&) const;
template void JTiffEntry::readArray<int32_t>(JArray<int32_t>&) const;
template void JTiffEntry::readArray<uint32_t>(JArray<uint32_t>&) const;
template void JTiffEntry::readArray<uint8_t>(JArray<uint8_t>&) const;
template void JTiffEntry::readArray<float>(JArray<float>&) const;

template <typename T>
void JTiffEntry::read(JOptional<T>& value) const {
    if (!begin())
        return;
    try {
        // Takes the first element only. A failed read throws before set is reached, so value keeps
        // its earlier state.
        value.set(tiffConvert<T>(nextElement()));
    } catch (const JEx&) {
    }
}

template void JTiffEntry::read<int16_t>(JOptional<int16_t>&) const;
template void JTiffEntry::read<uint16_t>(JOptional<uint16_t>&) const;
template void JTiffEntry::read<int32_t>(JOptional<int32_t>&) const;
template void JTiffEntry::read<uint32_t>(JOptional<uint32_t>&) const;
template void JTiffEntry::read<uint8_t>(JOptional<uint8_t>&) const;
template void JTiffEntry::read<float>(JOptional<float>&) const;

void JTiffEntry::readRaw(JArray<uint8_t>& bytes) const {
    // One below the largest array, so that a text keeps room for its NUL.
    const int64_t n = byteSize();
    if (n >= std::numeric_limits<int32_t>::max() || !begin())
        return;
    JArray<uint8_t> fresh;
    fresh.resize(int32_t(n));
    try {
        source->stream().readBytes(fresh.data(), n);
    } catch (const JEx&) {
    }
    // Reached after a failed read too, so the array then still has the full length n.
    bytes = std::move(fresh);
}

void JTiffEntry::readFractions(std::vector<std::pair<int64_t, int64_t>>& fractions) const {
    // Cleared before the tests, so a refused entry gives an empty list, not the caller's old one.
    fractions.clear();
    const bool isSigned = type == JTiffType::SRational;
    if ((type != JTiffType::Rational && !isSigned) || !mayAllocate(kMaxValues) || !begin())
        return;
    JByteStream& s = source->stream();
    try {
        std::vector<std::pair<int64_t, int64_t>> read;
        read.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            // int64_t holds both ranges: 4294967295 stays positive when unsigned, and -1 stays -1
            // when signed. Zero denominators are kept as stored.
            const int64_t n = isSigned ? int64_t(s.readInt32()) : int64_t(s.readUInt32());
            const int64_t d = isSigned ? int64_t(s.readInt32()) : int64_t(s.readUInt32());
            read.emplace_back(n, d);
        }
        // All or nothing, unlike readArray: a failure midway skips this line and leaves the list
        // empty.
        fractions = std::move(read);
    } catch (const JEx&) {
    }
}

void JTiffEntry::read(JArray<uint8_t>& bytes) const {
    // One-byte types are copied bit for bit: an SByte of -1 arrives as 255, where readArray would
    // clamp it to 0. Wider types are converted, so a Short of 300 gives 255.
    if (tiffTypeSize(type) == 1) {
        readRaw(bytes);
        return;
    }
    readArray(bytes);
}

void JTiffEntry::read(JArray<char>& text) const {
    JArray<uint8_t> bytes;
    read(bytes);
    // Nothing was read, so text keeps its earlier content.
    if (!bytes.isSet())
        return;
    // The text ends at the first NUL: the five bytes A, B, NUL, C, D give length 2 and an array of
    // 3. Without a NUL, all five count and the array has 6.
    const void* nul = std::memchr(bytes.data(), 0, size_t(bytes.count()));
    const int32_t length =
        nul ? int32_t(static_cast<const uint8_t*>(nul) - bytes.data()) : bytes.count();
    JArray<char> fresh;
    fresh.resize(length + 1);  // zero-filled, so the terminator is in place
    std::memcpy(fresh.data(), bytes.data(), size_t(length));
    text = std::move(fresh);
}
