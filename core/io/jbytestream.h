#pragma once
// Buffered reading and writing of typed values in either byte order over a
// JStreamDevice: the binary I/O under the TIFF/EXIF code and the profile
// importer. Single values go through a 64 KiB buffer with one bounds test
// each; blocks above 64 KiB move straight between the caller's memory and the
// device, and arrays in the other byte order are swapped in place.
//
// Threads: a stream and its device belong to one thread at a time.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/io/jstreamdevice.h"
#include "core/jutil.h"

class JByteStream {
public:
    static constexpr int64_t kBufferSize = 65536;
    // A value write empties the buffer first once the cursor has passed this
    // point, so the longest value (8 bytes) always fits.
    static constexpr int64_t kWriteLimit = kBufferSize - 8;

    JByteStream();
    explicit JByteStream(JStreamDevice* device);
    // Closes, swallowing any failure; a writer calls close() itself first.
    virtual ~JByteStream();
    JByteStream(const JByteStream&) = delete;
    JByteStream& operator=(const JByteStream&) = delete;

    // close(), then attaches the device (not owned).
    void setDevice(JStreamDevice* device);
    JStreamDevice* device() const { return m_device; }
    // Writes out pending output, closes the device and detaches it. The
    // stream is detached even when this throws; the first failure is thrown.
    void close();

    // 1 is little-endian (TIFF "II", the host order), anything else big-endian.
    void setByteOrder(int32_t order) { m_swap = (order != 1); }
    int32_t byteOrder() const { return m_swap ? 0 : 1; }
    static int32_t hostByteOrder() { return 1; }

    // A seek inside the buffered read window only moves the read cursor.
    void seek(int64_t position);
    int64_t tell();
    // Writes out pending output, or drops read-ahead and leaves the device at
    // the stream's position, so that the caller may use the device directly.
    void flush();
    // No unread byte is buffered and a refill brings none.
    bool atEnd();
    // Remembers tell() and seeks; popPosition seeks back (nothing when none
    // is remembered).
    void pushPosition(int64_t position);
    void popPosition();
    void rewind() { seek(0); }

    void writeUInt8(uint8_t v) {
        prepareValueWrite();
        m_buffer[size_t(m_writeCursor++)] = v;
    }
    void writeInt8(int8_t v) { writeUInt8(uint8_t(v)); }
    void writeInt8(char v) { writeUInt8(uint8_t(v)); }
    void writeUInt16(uint16_t v) { putValue(m_swap ? byteSwap16(v) : v); }
    void writeUInt32(uint32_t v) { putValue(m_swap ? byteSwap32(v) : v); }
    void writeInt32(int32_t v) { writeUInt32(uint32_t(v)); }
    void writeFloat(float f) { putValue(m_swap ? byteSwapFloat(f) : f); }
    void writeDouble(double d) { putValue(m_swap ? byteSwapDouble(d) : d); }

    // Reads throw JEx "Unexpected end of file" when the bytes are not there.
    uint8_t readUInt8() {
        need(1);
        return m_buffer[size_t(m_readCursor++)];
    }
    int8_t readInt8() { return int8_t(readUInt8()); }
    uint16_t readUInt16() {
        const uint16_t v = takeValue<uint16_t>();
        return m_swap ? byteSwap16(v) : v;
    }
    int16_t readInt16() { return int16_t(readUInt16()); }
    uint32_t readUInt32() {
        const uint32_t v = takeValue<uint32_t>();
        return m_swap ? byteSwap32(v) : v;
    }
    int32_t readInt32() { return int32_t(readUInt32()); }
    float readFloat() {
        const float f = takeValue<float>();
        return m_swap ? byteSwapFloat(f) : f;
    }
    double readDouble() {
        const double d = takeValue<double>();
        return m_swap ? byteSwapDouble(d) : d;
    }

    // Blocks and arrays of n bytes or values. A negative count, or one whose
    // byte length does not fit in 64 bits, throws JEx.
    void writeBytes(const void* data, int64_t n);
    void readBytes(void* buffer, int64_t n);
    void writeUInt16Array(const uint16_t* values, int64_t n);
    void readUInt16Array(uint16_t* values, int64_t n);
    void writeUInt32Array(const uint32_t* values, int64_t n);
    void readUInt32Array(uint32_t* values, int64_t n);
    void writeFloatArray(const float* values, int64_t n);
    void readFloatArray(float* values, int64_t n);
    void writeDoubleArray(const double* values, int64_t n);
    void readDoubleArray(double* values, int64_t n);

private:
    JStreamDevice& attached() const;
    int64_t devicePosition();
    void deviceSeek(int64_t position);
    void resetBuffer() { m_readCursor = m_readEnd = m_writeCursor = 0; }

    // At least n unread bytes in the buffer, or JEx "Unexpected end of file".
    void need(int64_t n) {
        if (m_readEnd - m_readCursor < n)
            fillBuffer(n);
    }
    void fillBuffer(int64_t required);
    bool refill(int64_t required);
    // Passes pending output to the device and empties the buffer.
    void flushBuffer();
    void prepareValueWrite() {
        if (m_writeCursor > kWriteLimit || m_readEnd != 0)
            makeRoomForWrite();
    }
    void makeRoomForWrite();
    void dropReadAhead();

    template <typename T>
    void putValue(T v) {
        prepareValueWrite();
        std::memcpy(&m_buffer[size_t(m_writeCursor)], &v, sizeof v);
        m_writeCursor += int64_t(sizeof v);
    }
    template <typename T>
    T takeValue() {
        need(int64_t(sizeof(T)));
        T v;
        std::memcpy(&v, &m_buffer[size_t(m_readCursor)], sizeof v);
        m_readCursor += int64_t(sizeof v);
        return v;
    }

    void readDirect(void* buffer, int64_t n);
    void writeDirect(const void* data, int64_t n);
    void writeArray(const void* values, int64_t n, int32_t width);
    void readArray(void* values, int64_t n, int32_t width);

    JStreamDevice* m_device = nullptr;  // not owned
    bool m_swap = false;
    std::unique_ptr<uint8_t[]> m_buffer;
    // The buffer holds either read-ahead (m_readCursor .. m_readEnd unread,
    // 0 .. m_readEnd mirroring the device bytes just before its position) or
    // pending output (0 .. m_writeCursor), never both.
    int64_t m_readCursor = 0;
    int64_t m_readEnd = 0;
    int64_t m_writeCursor = 0;
    // The device's position as this stream left it, so that seeks inside the
    // read window and tell() need no device call. Unknown after attaching and
    // after flush(), when the caller may have moved the device.
    int64_t m_devicePos = 0;
    bool m_devicePosKnown = false;
    std::vector<int64_t> m_positions;
};

// A byte stream that owns its file device.
class JFileStream : public JByteStream {
public:
    JFileStream();
    ~JFileStream() override;

    // Closes any open file first; throws JEx "Error opening %1: %2".
    void open(const QString& path, int flags);
    JFileDevice& file() { return m_file; }

private:
    JFileDevice m_file;
};

// Seeks a stream back to where it was when the saver was made, once.
class JStreamPositionSaver {
public:
    explicit JStreamPositionSaver(JByteStream& stream);
    // Restores, swallowing a failing seek: a destructor must not throw while
    // another exception unwinds the stack.
    ~JStreamPositionSaver();
    JStreamPositionSaver(const JStreamPositionSaver&) = delete;
    JStreamPositionSaver& operator=(const JStreamPositionSaver&) = delete;

    void restore();

private:
    JByteStream& m_stream;
    int64_t m_position;  // -1 once restored
};
