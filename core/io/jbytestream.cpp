/*
 * Moves values and blocks between callers and a device through one buffer that serves reading and
 * writing in turn. Pending output is flushed before the device is read or repositioned, and unread
 * bytes are given back by seeking the device before anything is written. A cached device position
 * ties the buffer's contents to the device; it is marked unknown around seeks, writes and direct
 * transfers, so that a failure part-way makes the next user ask the device again. Arrays in the
 * other byte order are swapped by SSE2 blocks where available, with a plain loop for the
 * remainder.
 */
#include "core/io/jbytestream.h"

#include <emmintrin.h>
#include <algorithm>
#include <bit>
#include <exception>
#include <limits>

#include "core/jcpuinfo.h"
#include "core/jex.h"

// Values are copied in host order and swapped when the stream's order differs;
// order code 1 means little-endian, so the host must be.
static_assert(std::endian::native == std::endian::little);

namespace {

int64_t byteLength(int64_t n, int32_t width) {
    // Dividing the limit instead of multiplying n tests for overflow without causing one.
    if (n < 0 || n > std::numeric_limits<int64_t>::max() / width)
        throw JEx(JTR("Invalid block length %1").arg(n));
    return n * width;
}

// Reverses the bytes of n values of the given width, from src into dst (which
// may be the same memory).
template <typename U, U (*swap)(U)>
void swapPlain(const uint8_t* s, uint8_t* d, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        U v;
        // Going through v allows unaligned addresses and lets s and d be the same memory.
        std::memcpy(&v, s + i * int64_t(sizeof(U)), sizeof(U));
        v = swap(v);
        std::memcpy(d + i * int64_t(sizeof(U)), &v, sizeof(U));
    }
}

// Sixteen bytes at a time: swap the bytes of every 16-bit lane, then reverse
// the order of the lanes inside each 32- or 64-bit value.
template <int32_t Width>
int64_t swapSse2(const uint8_t* s, uint8_t* d, int64_t n) {
    // For 4-byte values a block holds 4, so n = 10 gives 2 blocks and a return value of 8; the
    // caller swaps the last 2.
    constexpr int64_t perBlock = 16 / Width;
    const int64_t blocks = n / perBlock;
    for (int64_t b = 0; b < blocks; ++b) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + b * 16));
        x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
        if constexpr (Width == 4) {
            // Bytes 01 02 03 04 are 02 01 04 03 after the lane swap; exchanging neighbouring lanes
            // gives 04 03 02 01.
            x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
            x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
        } else if constexpr (Width == 8) {
            x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(0, 1, 2, 3));
            x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(0, 1, 2, 3));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + b * 16), x);
    }
    return blocks * perBlock;
}

template <int32_t Width, typename U, U (*swap)(U)>
void swapWidth(const uint8_t* s, uint8_t* d, int64_t n) {
    const int64_t done = JCpuInfo::simd() ? swapSse2<Width>(s, d, n) : 0;
    swapPlain<U, swap>(s + done * Width, d + done * Width, n - done);
}

void swapValues(const void* src, void* dst, int64_t n, int32_t width) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    switch (width) {
        case 2:
            swapWidth<2, uint16_t, byteSwap16>(s, d, n);
            break;
        case 4:
            swapWidth<4, uint32_t, byteSwap32>(s, d, n);
            break;
        case 8:
            swapWidth<8, uint64_t, byteSwap64>(s, d, n);
            break;
        default:
            // Single bytes have no order to reverse. The in-place case is skipped because memcpy
            // must not be given overlapping memory.
            if (s != d)
                std::memcpy(d, s, size_t(n * width));
    }
}

// Large arrays in the other byte order are read and swapped in pieces of this
// size, so that each piece is swapped while it is still in the cache. Larger
// than the buffer, so every piece goes straight from the device.
constexpr int64_t kSwapChunk = 256 * 1024;

}  // namespace

JByteStream::JByteStream() : m_buffer(new uint8_t[size_t(kBufferSize)]) {}

JByteStream::JByteStream(JStreamDevice* device) : JByteStream() {
    setDevice(device);
}

JByteStream::~JByteStream() {
    try {
        close();
    } catch (...) {
    }
}

void JByteStream::setDevice(JStreamDevice* device) {
    // This also closes the previous device. If that throws, the old device is detached and the new
    // one is not attached.
    close();
    m_device = device;
    resetBuffer();
    m_devicePosKnown = false;
}

void JByteStream::close() {
    if (!m_device)
        return;
    // The first failure is held back so that the device is still closed when the final flush
    // fails.
    std::exception_ptr failure;
    try {
        flushBuffer();
    } catch (...) {
        failure = std::current_exception();
    }
    JStreamDevice* device = m_device;
    // Detached before the device is closed, so a second close() returns at once even if this one
    // throws.
    m_device = nullptr;
    resetBuffer();
    m_positions.clear();
    m_devicePosKnown = false;
    try {
        device->close();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

JStreamDevice& JByteStream::attached() const {
    if (!m_device)
        throw JEx(JTR("Unexpected end of file"));
    return *m_device;
}

int64_t JByteStream::devicePosition() {
    if (!m_devicePosKnown) {
        m_devicePos = attached().tell();
        m_devicePosKnown = true;
    }
    return m_devicePos;
}

void JByteStream::deviceSeek(int64_t position) {
    // If the seek throws, the position stays unknown and the next use asks the device through
    // tell().
    m_devicePosKnown = false;
    m_devicePos = attached().seek(position);
    m_devicePosKnown = true;
}

void JByteStream::fillBuffer(int64_t required) {
    if (!refill(required))
        throw JEx(JTR("Unexpected end of file"));
}

bool JByteStream::refill(int64_t required) {
    if (m_writeCursor > 0)
        flushBuffer();
    JStreamDevice& device = attached();
    devicePosition();  // the window must know where it ends
    // Unread bytes move to the front so that a value split across two reads becomes contiguous.
    // With 3 of 8 bytes left, they land at 0..2 and the device is asked for up to 65533 more.
    const int64_t kept = m_readEnd - m_readCursor;
    if (kept > 0 && m_readCursor > 0)
        std::memmove(m_buffer.get(), m_buffer.get() + m_readCursor, size_t(kept));
    m_readCursor = 0;
    m_readEnd = kept;
    // Usually one call; a device that delivers in pieces is asked again until
    // the value is complete.
    do {
        const int64_t got = device.read(m_buffer.get() + m_readEnd, kBufferSize - m_readEnd);
        if (got <= 0)
            break;
        m_readEnd += got;
        m_devicePos += got;
    } while (m_readEnd < required);
    // On a shortfall the bytes that did arrive stay buffered, so a smaller read can still take
    // them.
    return m_readEnd >= required;
}

void JByteStream::flushBuffer() {
    if (m_writeCursor == 0)
        return;
    JStreamDevice& device = attached();
    const bool known = m_devicePosKnown;
    m_devicePosKnown = false;  // unknown if the write stops half-way
    writeAll(device, m_buffer.get(), m_writeCursor);
    m_devicePos += m_writeCursor;
    // Restores the earlier state rather than setting true: if the position was unknown before the
    // write, adding the length to it does not make it valid.
    m_devicePosKnown = known;
    m_writeCursor = 0;
}

void JByteStream::dropReadAhead() {
    // The device is ahead of the reader by the unread bytes: at device position 100 with 70
    // unread, it goes back to 30.
    const int64_t unread = m_readEnd - m_readCursor;
    if (unread > 0)
        deviceSeek(devicePosition() - unread);
    // Cleared even when everything was consumed, since makeRoomForWrite and writeArray take a
    // nonzero m_readEnd as a sign that the buffer still belongs to reading.
    m_readCursor = m_readEnd = 0;
}

void JByteStream::makeRoomForWrite() {
    if (m_readEnd != 0)
        dropReadAhead();
    // At exactly 65528 an 8-byte value still fits, ending at 65536, so only a larger cursor forces
    // a flush.
    if (m_writeCursor > kWriteLimit)
        flushBuffer();
}

void JByteStream::seek(int64_t position) {
    if (m_writeCursor > 0) {
        // The pending bytes belong at the old position and must be written before the device
        // moves.
        flushBuffer();
        deviceSeek(position);
        return;
    }
    if (m_readEnd > 0) {
        const int64_t end = devicePosition();
        // The window includes bytes already consumed, so short backward seeks stay in memory. With
        // the device at 1000 and m_readEnd 400 it covers 600..999, and seeking to 700 sets the
        // cursor to 100.
        if (position >= end - m_readEnd && position < end) {
            m_readCursor = m_readEnd - (end - position);
            return;
        }
    }
    deviceSeek(position);  // a refused position leaves the stream as it was
    m_readCursor = m_readEnd = 0;
}

int64_t JByteStream::tell() {
    if (m_writeCursor > 0)
        return devicePosition() + m_writeCursor;
    return devicePosition() - (m_readEnd - m_readCursor);
}

void JByteStream::flush() {
    if (m_writeCursor > 0)
        flushBuffer();
    else if (m_readEnd > 0)
        dropReadAhead();
    m_devicePosKnown = false;
}

bool JByteStream::atEnd() {
    if (m_readCursor < m_readEnd)
        return false;
    // With output pending both read cursors are 0, so this call flushes that output before it
    // tries to read.
    return !refill(1);
}

void JByteStream::pushPosition(int64_t position) {
    const int64_t here = tell();
    seek(position);
    // Remembered only after the seek succeeded, so a refused position leaves no stray entry for
    // popPosition.
    m_positions.push_back(here);
}

void JByteStream::popPosition() {
    if (m_positions.empty())
        return;
    const int64_t back = m_positions.back();
    // Removed before seeking, so a failing seek does not leave the entry behind.
    m_positions.pop_back();
    seek(back);
}

void JByteStream::readDirect(void* buffer, int64_t n) {
    if (m_writeCursor > 0)
        flushBuffer();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // readBytes comes here only for more than kBufferSize bytes, so the buffered part can never
    // exceed n.
    const int64_t buffered = m_readEnd - m_readCursor;
    if (buffered > 0)
        std::memcpy(out, m_buffer.get() + m_readCursor, size_t(buffered));
    m_readCursor = m_readEnd = 0;
    JStreamDevice& device = attached();
    const bool known = m_devicePosKnown;
    m_devicePosKnown = false;
    readAll(device, out + buffered, n - buffered);
    m_devicePos += n - buffered;
    m_devicePosKnown = known;
}

void JByteStream::writeDirect(const void* data, int64_t n) {
    if (m_readEnd != 0)
        dropReadAhead();
    // Earlier buffered output has to reach the device first, or the block would land ahead of it.
    flushBuffer();
    JStreamDevice& device = attached();
    const bool known = m_devicePosKnown;
    m_devicePosKnown = false;
    writeAll(device, data, n);
    m_devicePos += n;
    m_devicePosKnown = known;
}

void JByteStream::readBytes(void* buffer, int64_t n) {
    // Called only for its check; with width 1 it rejects just negative counts.
    byteLength(n, 1);
    if (n > kBufferSize) {
        readDirect(buffer, n);
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        // Asking for one byte rather than n lets the loop drain what is buffered and then refill.
        // If the data ends early, the bytes before the end have already been copied to the caller.
        need(1);
        const int64_t take = std::min(n, m_readEnd - m_readCursor);
        std::memcpy(out, m_buffer.get() + m_readCursor, size_t(take));
        m_readCursor += take;
        out += take;
        n -= take;
    }
}

void JByteStream::writeBytes(const void* data, int64_t n) {
    byteLength(n, 1);
    // Tested here as well because writeArray sends large blocks directly only when no swap is set,
    // and plain bytes never need one.
    if (n > kBufferSize) {
        writeDirect(data, n);
        return;
    }
    writeArray(data, n, 1);
}

void JByteStream::readArray(void* values, int64_t n, int32_t width) {
    // The bytes come in bulk (straight from the device when large) and are
    // then swapped where they landed: no per-value bounds tests.
    const int64_t bytes = byteLength(n, width);
    if (!m_swap || bytes <= kSwapChunk) {
        readBytes(values, bytes);
        if (m_swap)
            swapValues(values, values, n, width);
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(values);
    // Widths 2, 4 and 8 divide the chunk exactly. For 4-byte values it is 65536, so 1,000,000
    // values take 16 rounds, the last with 16960.
    const int64_t perChunk = kSwapChunk / width;
    for (int64_t done = 0; done < n; done += perChunk) {
        const int64_t count = std::min(perChunk, n - done);
        readBytes(out + done * width, count * width);
        swapValues(out + done * width, out + done * width, count, width);
    }
}

void JByteStream::writeArray(const void* values, int64_t n, int32_t width) {
    const int64_t bytes = byteLength(n, width);
    if (!m_swap && bytes > kBufferSize) {
        writeDirect(values, bytes);
        return;
    }
    const bool swap = m_swap && width > 1;
    const uint8_t* in = static_cast<const uint8_t*>(values);
    while (n > 0) {
        if (m_readEnd != 0)
            dropReadAhead();
        // Guarantees room for at least one value, so count is never 0 and the loop advances.
        // Values are never split across a flush: with width 4 and the cursor at 65534, the buffer
        // is emptied first.
        if (m_writeCursor + width > kBufferSize)
            flushBuffer();
        const int64_t count = std::min(n, (kBufferSize - m_writeCursor) / width);
        uint8_t* out = m_buffer.get() + m_writeCursor;
        // Swapping on the way into the buffer leaves the caller's array untouched.
        if (swap)
            swapValues(in, out, count, width);
        else
            std::memcpy(out, in, size_t(count * width));
        m_writeCursor += count * width;
        in += count * width;
        n -= count;
    }
}

void JByteStream::writeUInt16Array(const uint16_t* values, int64_t n) {
    writeArray(values, n, 2);
}
void JByteStream::readUInt16Array(uint16_t* values, int64_t n) {
    readArray(values, n, 2);
}
void JByteStream::writeUInt32Array(const uint32_t* values, int64_t n) {
    writeArray(values, n, 4);
}
void JByteStream::readUInt32Array(uint32_t* values, int64_t n) {
    readArray(values, n, 4);
}
// Floating-point arrays travel as raw bytes, so they share the integer swap of the same width and
// no bit pattern is altered by a conversion.
void JByteStream::writeFloatArray(const float* values, int64_t n) {
    writeArray(values, n, 4);
}
void JByteStream::readFloatArray(float* values, int64_t n) {
    readArray(values, n, 4);
}
void JByteStream::writeDoubleArray(const double* values, int64_t n) {
    writeArray(values, n, 8);
}
void JByteStream::readDoubleArray(double* values, int64_t n) {
    readArray(values, n, 8);
}

// ---- JFileStream ----

JFileStream::JFileStream() = default;

JFileStream::~JFileStream() {
    // The embedded device dies before the base destructor runs, so the stream
    // lets go of it here.
    try {
        close();
    } catch (...) {
    }
}

void JFileStream::open(const QString& path, int flags) {
    // Detaches the stream before m_file is reopened. If opening then throws, the stream has no
    // device, and the close() inside setDevice finds nothing to do.
    close();
    m_file.open(path, flags);
    setDevice(&m_file);
}

// ---- JStreamPositionSaver ----

JStreamPositionSaver::JStreamPositionSaver(JByteStream& stream)
    : m_stream(stream), m_position(stream.tell()) {}

JStreamPositionSaver::~JStreamPositionSaver() {
    try {
        restore();
    } catch (...) {
    }
}

void JStreamPositionSaver::restore() {
    if (m_position == -1)
        return;
    const int64_t position = m_position;
    // Cleared before the seek, so the destructor does not repeat a restore that was already made
    // or that failed.
    m_position = -1;
    m_stream.seek(position);
}
