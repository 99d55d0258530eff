// Byte streams and devices: byte order, the 64 KiB buffer edge, seeks inside
// the read window, end of input, hostile positions, and a full disk surfacing
// at close.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "core/io/jbytestream.h"
#include "core/io/jstreamdevice.h"
#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "support/errors.h"
#include "support/nonregular.h"
#include "support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns a copy, which stays valid after the device is closed and its block is gone.
Bytes contents(const JMemDevice& d) {
    return Bytes(d.data(), d.data() + d.size());
}

// A memory device that counts the calls the stream makes.
class CountingDevice : public JStreamDevice {
public:
    explicit CountingDevice(const Bytes& b) : m_mem(b.data(), int64_t(b.size())) {}
    // Closing is only counted; the bytes in m_mem stay readable.
    void close() override { ++closes; }
    int64_t write(const void* d, int64_t n) override {
        ++writes;
        return m_mem.write(d, n);
    }
    int64_t read(void* b, int64_t n) override {
        ++reads;
        // Kept so that a test can see how much the stream asked for, not how much it got.
        lastReadLength = n;
        return m_mem.read(b, n);
    }
    int64_t seek(int64_t p) override {
        ++seeks;
        return m_mem.seek(p);
    }
    int64_t tell() override {
        ++tells;
        return m_mem.tell();
    }
    void flush() override {}
    // Close and flush are left out, so comparing two totals shows whether the stream moved or
    // transferred anything in between.
    int64_t calls() const { return reads + writes + seeks + tells; }

    int64_t reads = 0, writes = 0, seeks = 0, tells = 0, closes = 0, lastReadLength = 0;
    JMemDevice m_mem;
};

Bytes sequence(size_t n) {
    Bytes b(n);
    // Without the i >> 8 term the pattern would repeat every 256 bytes. With it b[0] is 0 and
    // b[256] is 1, so a read that is off by 256 shows.
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + (i >> 8));
    return b;
}

}  // namespace

// ---- byte order ----

struct OrderCase {
    const char* name;
    // 1 means little-endian; 0 and 2 both mean big-endian.
    int32_t order;
    std::function<void(JByteStream&)> write;
    Bytes expected;
};

// gtest finds this through the argument's namespace and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class ByteOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ByteOrder, WritesTheDocumentedBytes) {
    const OrderCase& c = GetParam();
    // Declared before the stream, so the device is destroyed after the stream that points to it.
    JMemDevice mem;
    JByteStream s(&mem);
    s.setByteOrder(c.order);
    c.write(s);
    // Small writes wait in the stream's buffer; without the flush the device could still be empty
    // here.
    s.flush();
    EXPECT_EQ(contents(mem), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteOrder,
    ::testing::ValuesIn(std::vector<OrderCase>{
        {"BigUInt32", 0, [](JByteStream& s) { s.writeUInt32(1); }, {0, 0, 0, 1}},
        {"LittleUInt32", 1, [](JByteStream& s) { s.writeUInt32(1); }, {1, 0, 0, 0}},
        {"OrderTwoIsBig", 2, [](JByteStream& s) { s.writeUInt32(1); }, {0, 0, 0, 1}},
        {"BigUInt16", 0, [](JByteStream& s) { s.writeUInt16(0x1234); }, {0x12, 0x34}},
        {"LittleUInt16", 1, [](JByteStream& s) { s.writeUInt16(0x1234); }, {0x34, 0x12}},
        {"BigFloat", 0, [](JByteStream& s) { s.writeFloat(1.0f); }, {0x3f, 0x80, 0, 0}},
        {"BigDouble", 0, [](JByteStream& s) { s.writeDouble(-2.0); }, {0xc0, 0, 0, 0, 0, 0, 0, 0}},
        {"BigArray",
         0,
         [](JByteStream& s) {
             // The order applies within each element, not to the array as a whole: the elements
             // keep their sequence.
             const uint16_t v[] = {0x0102, 0x0304};
             s.writeUInt16Array(v, 2);
         },
         {1, 2, 3, 4}},
        {"SignedAndChar",
         1,
         [](JByteStream& s) {
             // Single bytes are the same in either order; only the -2 after them is laid out low
             // byte first, fe ff ff ff.
             s.writeInt8(int8_t(-1));
             s.writeInt8('A');
             s.writeInt32(-2);
         },
         {0xff, 'A', 0xfe, 0xff, 0xff, 0xff}},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteStream, OrderCodeAnswersAndSignedReads) {
    // Seven bytes for one 8-bit, one 16-bit and one 32-bit read. Each has its top bit set, so a
    // missing sign extension would show as a large positive number.
    const Bytes b = {0xff, 0xff, 0xfe, 0xff, 0x80, 0x00, 0x00};
    JMemDevice mem(b.data(), int64_t(b.size()));
    JByteStream s;
    s.setByteOrder(2);
    EXPECT_EQ(s.byteOrder(), 0);
    s.setByteOrder(1);
    EXPECT_EQ(s.byteOrder(), 1);
    // The tests count on a little-endian host: this fails first on another one.
    EXPECT_EQ(JByteStream::hostByteOrder(), 1);
    s.setDevice(&mem);
    // The order can be changed on an open stream and holds for the values read from then on.
    s.setByteOrder(0);
    EXPECT_EQ(s.readInt8(), -1);
    EXPECT_EQ(s.readInt16(), -2);                   // ff fe
    EXPECT_EQ(s.readInt32(), int32_t(0xff800000));  // ff 80 00 00
}

// ---- a TIFF-like file through both devices ----

class RoundTrip : public ::testing::TestWithParam<int32_t> {};

TEST_P(RoundTrip, FileWrittenReadsBackThroughFileAndMemory) {
    const int32_t order = GetParam();
    TestDir dir;
    const QString path = dir.file("t.bin");
    std::vector<uint16_t> big(100000);
    // An odd factor modulo 65536 makes the first 65536 values all different, so a shifted or
    // repeated piece cannot go unnoticed.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint16_t(i * 40503u);
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const std::vector<Entry> ifd = {{256, 3, 1, 640}, {257, 3, 1, 480}, {273, 4, 1, 8}};
    {
        // The inner block ends the writer's life before the file is read back.
        JFileStream out;
        out.open(path, O_WRONLY | O_CREAT | O_TRUNC);
        out.setByteOrder(order);
        // The mark is written as bytes, which are not swapped, because a reader needs it before it
        // knows the order.
        out.writeBytes(order == 1 ? "II" : "MM", 2);
        out.writeUInt16(42);
        out.writeUInt32(0);  // IFD offset, patched below
        out.writeUInt16Array(big.data(), int64_t(big.size()));
        out.writeFloat(3.25f);
        out.writeDouble(-1.0e300);
        // The directory starts at 8 + 200000 + 4 + 8 = 200020, known only after the data has been
        // written.
        const int64_t ifdAt = out.tell();
        out.writeUInt16(uint16_t(ifd.size()));
        for (const Entry& e : ifd) {
            out.writeUInt16(e.tag);
            out.writeUInt16(e.type);
            out.writeUInt32(e.count);
            out.writeUInt32(e.value);
        }
        // Remembers the current end and jumps back to the placeholder. Without the pop below, the
        // next write would overwrite the image data at offset 8.
        out.pushPosition(4);
        out.writeUInt32(uint32_t(ifdAt));
        out.popPosition();
        out.writeUInt32(0);  // next IFD
        out.close();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Header, array, float, double, entry count, three entries of 12 bytes and the closing offset:
    // 200062 bytes.
    EXPECT_EQ(bytes.size(), 8 + 200000 + 4 + 8 + 2 + 12 * 3 + 4);
    JMemDevice mem(bytes.constData(), bytes.size());

    JFileStream fileIn;
    fileIn.open(path, O_RDONLY);
    JByteStream memIn(&mem);
    // Both streams run the same steps, so the file and the memory device must agree on positions
    // and end of input.
    for (JByteStream* in : {static_cast<JByteStream*>(&fileIn), &memIn}) {
        SCOPED_TRACE(in == &memIn ? "memory" : "file");
        char magic[2];
        in->readBytes(magic, 2);
        // The order is set from the file's own mark before the first wider value is read.
        in->setByteOrder(magic[0] == 'I' ? 1 : 0);
        EXPECT_EQ(in->byteOrder(), order == 1 ? 1 : 0);
        EXPECT_EQ(in->readUInt16(), 42);
        const uint32_t ifdAt = in->readUInt32();
        {
            // Returns the stream to offset 8 when the block ends, so that the array can be read on
            // from there.
            JStreamPositionSaver saver(*in);
            in->seek(ifdAt);
            ASSERT_EQ(in->readUInt16(), ifd.size());
            for (const Entry& e : ifd) {
                EXPECT_EQ(in->readUInt16(), e.tag);
                EXPECT_EQ(in->readUInt16(), e.type);
                EXPECT_EQ(in->readUInt32(), e.count);
                EXPECT_EQ(in->readUInt32(), e.value);
            }
            EXPECT_EQ(in->readUInt32(), 0u);
        }
        EXPECT_EQ(in->tell(), 8);
        std::vector<uint16_t> head(10);
        in->readUInt16Array(head.data(), 10);  // a short array goes through the buffer
        EXPECT_TRUE(std::equal(head.begin(), head.end(), big.begin()));
        // The remaining 99990 values are 199980 bytes, about three times the buffer. The direct
        // read has to take over exactly where the ten buffered values stopped.
        std::vector<uint16_t> rest(big.size() - 10);
        in->readUInt16Array(rest.data(), int64_t(rest.size()));  // a long one bypasses it
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), big.begin() + 10));
        EXPECT_EQ(in->readFloat(), 3.25f);
        EXPECT_EQ(in->readDouble(), -1.0e300);
        // Two bytes of count, 36 of entries and 4 of closing offset end exactly at the file size.
        in->seek(ifdAt + 2 + 36 + 4);
        EXPECT_TRUE(in->atEnd());
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, RoundTrip, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Little" : "Big"; });

TEST(ByteStream, LongArraysAndBytesMatchShortOnesInBothOrders) {
    // 100002 bytes are 50001 16-bit values, more than one buffer full and an odd count.
    const Bytes src = sequence(100002);
    for (int32_t order : {0, 1}) {
        SCOPED_TRACE(order);
        JMemDevice mem(src.data(), int64_t(src.size()));
        JByteStream s(&mem);
        s.setByteOrder(order);
        Bytes raw(src.size());
        s.readBytes(raw.data(), int64_t(raw.size()));
        EXPECT_EQ(raw, src);  // bytes are never swapped
        // Three values are served from the buffer while 50001 need more than it holds; both must
        // equal the values read one by one.
        for (int64_t n : {int64_t(3), int64_t(50001)}) {
            s.seek(0);
            std::vector<uint16_t> bulk(static_cast<size_t>(n));
            s.readUInt16Array(bulk.data(), n);
            s.seek(0);
            for (int64_t i = 0; i < n; ++i)
                ASSERT_EQ(bulk[size_t(i)], s.readUInt16()) << i;
        }
        s.seek(0);
        std::vector<double> d(12500);
        s.readDoubleArray(d.data(), int64_t(d.size()));
        s.seek(0);
        for (double v : d) {
            const double one = s.readDouble();
            // A NaN is unequal to itself, so == would fail on correct data.
            ASSERT_EQ(std::memcmp(&v, &one, 8), 0);  // bit for bit, NaNs included
        }
        // Written back in the same order, the bytes are the original ones.
        JMemDevice back;
        JByteStream w(&back);
        w.setByteOrder(order);
        // 25000 words cover 100000 bytes, which is why the last two bytes of the source are left
        // out of the comparison.
        std::vector<uint32_t> words(25000);
        s.seek(0);
        s.readUInt32Array(words.data(), int64_t(words.size()));
        w.writeUInt32Array(words.data(), int64_t(words.size()));
        w.flush();
        EXPECT_EQ(contents(back), Bytes(src.begin(), src.begin() + 100000));
    }
}

// The four-wide swap must match the plain one bit for bit (tolerance: none),
// for every tail length and across the pieces that large arrays are read in.
TEST(ByteStream, SwappedArraysMatchSingleValuesWithAndWithoutSimd) {
    // The longest case needs 1 + 70001 * 8 = 560009 bytes.
    const Bytes src = sequence(600000);
    for (bool simd : {false, true}) {
        // The choice holds for this block only, so the setting does not leak into later tests.
        JSimdScope scope(simd);
        for (int32_t width : {2, 4, 8}) {
            // The counts lie around 8 and 16, where a vector loop hands over to its tail, and
            // include 0, which must read nothing and not fail. 70001 values exceed the 64 KiB
            // buffer at every width.
            for (int64_t n : {0, 1, 3, 7, 8, 9, 15, 16, 17, 33, 70001}) {
                SCOPED_TRACE(testing::Message() << simd << " " << width << " " << n);
                JMemDevice mem(src.data(), int64_t(src.size()));
                JByteStream s(&mem);
                s.setByteOrder(0);
                s.readUInt8();  // values at odd addresses in the buffer
                Bytes bulk(size_t(n * width));
                if (width == 2)
                    s.readUInt16Array(reinterpret_cast<uint16_t*>(bulk.data()), n);
                if (width == 4)
                    s.readUInt32Array(reinterpret_cast<uint32_t*>(bulk.data()), n);
                if (width == 8)
                    s.readDoubleArray(reinterpret_cast<double*>(bulk.data()), n);
                // Back to the first value after the skipped byte, so that both ways read the same
                // bytes.
                s.seek(1);
                Bytes single(size_t(n * width));
                for (int64_t i = 0; i < n; ++i) {
                    uint64_t v = 0;
                    if (width == 2)
                        v = s.readUInt16();
                    if (width == 4)
                        v = s.readUInt32();
                    if (width == 8) {
                        // The double travels as its bit pattern; a cast to uint64_t would convert
                        // the number instead.
                        const double d = s.readDouble();
                        std::memcpy(&v, &d, 8);
                    }
                    // Copying the first width bytes of v takes its low bytes, which is right only
                    // on a little-endian host.
                    std::memcpy(single.data() + i * width, &v, size_t(width));
                }
                ASSERT_EQ(bulk, single);
                // Written back swapped, the array gives the source bytes.
                JMemDevice back;
                JByteStream w(&back);
                w.setByteOrder(0);
                if (width == 2)
                    w.writeUInt16Array(reinterpret_cast<uint16_t*>(bulk.data()), n);
                if (width == 4)
                    w.writeUInt32Array(reinterpret_cast<uint32_t*>(bulk.data()), n);
                if (width == 8)
                    w.writeDoubleArray(reinterpret_cast<double*>(bulk.data()), n);
                w.flush();
                // The comparison starts at the second source byte because the first one was
                // skipped.
                ASSERT_EQ(contents(back), Bytes(src.begin() + 1, src.begin() + 1 + n * width));
            }
        }
    }
}

// ---- the buffer edge ----

struct EdgeCase {
    // Together with the width this decides how many of the value's bytes fall on each side of
    // offset 65536.
    int64_t lead;  // bytes before the value
    int32_t width;
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.lead << "+" << c.width;
}

class BufferEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(BufferEdge, ValueStraddlingTheBufferEdgeSurvives) {
    const EdgeCase c = GetParam();
    JMemDevice mem;
    JByteStream w(&mem);
    w.setByteOrder(0);
    const Bytes lead = sequence(size_t(c.lead));
    w.writeBytes(lead.data(), c.lead);
    if (c.width == 2)
        w.writeUInt16(0xA1B2);
    if (c.width == 4)
        w.writeUInt32(0xA1B2C3D4);
    if (c.width == 8)
        w.writeDouble(1.0 / 3.0);
    // A known byte right after the value shows that reader and writer both moved on by exactly its
    // width.
    w.writeUInt8(0x5A);
    w.flush();  // the bytes are read before the stream closes the device
    ASSERT_EQ(mem.size(), c.lead + c.width + 1);
    const Bytes all = contents(mem);
    EXPECT_TRUE(std::equal(lead.begin(), lead.end(), all.begin()));
    const uint8_t first = all[size_t(c.lead)];
    // The double 1/3 begins with 0x3f and both integers with 0xA1. Checking the raw byte matters
    // because a swap missing on both sides would still round-trip.
    EXPECT_EQ(first, c.width == 8 ? 0x3f : 0xA1);  // big-endian on disk
    JMemDevice copy(all.data(), int64_t(all.size()));
    JByteStream r(&copy);
    r.setByteOrder(0);
    // Single-byte reads bring the window to the edge as a parser would; one large read could
    // bypass the buffer.
    for (int64_t i = 0; i < c.lead; ++i)
        r.readUInt8();
    if (c.width == 2) {
        EXPECT_EQ(r.readUInt16(), 0xA1B2);
    } else if (c.width == 4) {
        EXPECT_EQ(r.readUInt32(), 0xA1B2C3D4u);
    } else {
        EXPECT_EQ(r.readDouble(), 1.0 / 3.0);
    }
    EXPECT_EQ(r.readUInt8(), 0x5A);
    EXPECT_TRUE(r.atEnd());
}

// 27 cases. With width 8, a lead of 65528 ends exactly at the edge, 65529 to 65535 split the
// value, and 65536 starts beyond it.
static std::vector<EdgeCase> edgeCases() {
    std::vector<EdgeCase> v;
    for (int32_t width : {2, 4, 8})
        for (int64_t lead = 65536 - 8; lead <= 65536; ++lead)
            v.push_back({lead, width});
    return v;
}

// gtest accepts only letters, digits and underscores in these names, so the "65530+4" form of
// PrintTo cannot be used.
INSTANTIATE_TEST_SUITE_P(Edges, BufferEdge, ::testing::ValuesIn(edgeCases()),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) {
                             return "Lead" + std::to_string(i.param.lead) + "Width" +
                                    std::to_string(i.param.width);
                         });

// ---- device calls ----

TEST(ByteStream, SeekInsideTheReadWindowMakesNoDeviceCall) {
    const Bytes src = sequence(200000);
    // The targets sit on both sides of each limit of the window: 999 and 1000 below, 66535 and
    // 66536 above. 1000 and 1003 go backwards from the position 1004.
    struct {
        int64_t target;
        bool inWindow;
    } const cases[] = {{999, false},  {1000, true},   {1003, true}, {40000, true},
                       {66535, true}, {66536, false}, {0, false},   {199999, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // A new device for each target, so that neither counts nor window carry over.
        CountingDevice dev(src);
        JByteStream s(&dev);
        s.seek(1000);
        s.readUInt32();  // fills the window 1000 .. 66535
        const int64_t before = dev.calls();
        s.seek(c.target);
        // tell is called before the counts are compared, so it too must be answered without the
        // device when the target is in the window.
        EXPECT_EQ(s.tell(), c.target);
        // Checks both directions: a target outside the window has to reach the device.
        EXPECT_EQ(dev.calls() == before, c.inWindow);
        EXPECT_EQ(s.readUInt8(), src[size_t(c.target)]);
        EXPECT_EQ(s.tell(), c.target + 1);
    }
}

TEST(ByteStream, LargeHostOrderBlockGoesStraightToTheDevice) {
    CountingDevice dev(sequence(300000));
    JByteStream s(&dev);
    // Fills the buffer with 65536 bytes and uses one, so 65535 are waiting when the large read
    // begins.
    s.readUInt8();
    const int64_t reads = dev.reads;
    Bytes big(200000);
    s.readBytes(big.data(), int64_t(big.size()));
    // One further read is allowed: the stream must neither fetch the buffered bytes again nor
    // split the rest into buffer-sized pieces.
    EXPECT_EQ(dev.reads, reads + 1);
    EXPECT_EQ(dev.lastReadLength, 200001 - 65536);  // the rest after the buffered bytes
    EXPECT_TRUE(std::equal(big.begin(), big.end(), sequence(300000).begin() + 1));
    EXPECT_EQ(s.tell(), 200001);
}

TEST(ByteStream, FlushOfAReadingStreamLeavesTheDeviceAtTheStreamsPosition) {
    JMemDevice mem(sequence(1000).data(), 1000);
    JByteStream s(&mem);
    s.readUInt16();
    s.readUInt8();
    EXPECT_EQ(mem.tell(), 1000);  // read ahead
    // Moves the device back from 1000 to 3 and gives up the window, so the device can then be used
    // directly.
    s.flush();
    EXPECT_EQ(mem.tell(), 3);
    mem.seek(10);  // the caller uses the device directly
    // With no window held, the stream's position is simply the device's, so the outside seek is
    // followed.
    EXPECT_EQ(s.tell(), 10);
    EXPECT_EQ(s.readUInt8(), sequence(1000)[10]);
}

TEST(ByteStream, WriteAfterReadLandsAtTheStreamsPosition) {
    JMemDevice mem(sequence(100).data(), 100);
    JByteStream s(&mem);
    s.readUInt16();
    // The device has already read ahead to 100. The unread bytes must be given back first, or this
    // byte would be appended there instead of replacing byte 2.
    s.writeUInt8(0xEE);
    EXPECT_EQ(s.tell(), 3);
    // Switching back to reading must continue after the written byte, not after the old window.
    EXPECT_EQ(s.readUInt8(), sequence(100)[3]);
    s.flush();
    EXPECT_EQ(mem.data()[2], 0xEE);
    EXPECT_EQ(mem.size(), 100);
}

TEST(ByteStream, PositionSaverRestoresOnceAndStackReturns) {
    CountingDevice dev(sequence(100));
    JByteStream s(&dev);
    s.readUInt8();
    {
        JStreamPositionSaver saver(s);
        s.seek(50);  // inside the window: no device call either way
        // Remembers 50 and goes to 70; the read moves on to 71, and the pop returns to 50
        // regardless.
        s.pushPosition(70);
        EXPECT_EQ(s.readUInt8(), sequence(100)[70]);
        s.popPosition();
        EXPECT_EQ(s.tell(), 50);
        s.popPosition();  // nothing remembered: stays
        EXPECT_EQ(s.tell(), 50);
        CountingDevice other(sequence(10));
        // Nothing has been read through this stream, so its seeks show up in the device's count.
        JByteStream t(&other);
        {
            JStreamPositionSaver once(t);
            t.seek(5);
            t.seek(7);  // outside the (empty) window
            const int64_t seeks = other.seeks;
            once.restore();
            // The second restore does nothing, or the count would rise by two. This lets a caller
            // restore early and still leave the block normally.
            once.restore();
            EXPECT_EQ(other.seeks, seeks + 1);
        }
        EXPECT_EQ(t.tell(), 0);
    }
    // The outer saver has taken the stream back to where it stood after the first byte.
    EXPECT_EQ(s.tell(), 1);
}

// ---- end of input and hostile lengths ----

struct EndCase {
    const char* name;
    size_t available;
    std::function<void(JByteStream&)> read;
    // Compared with the whole message, not just its beginning.
    const char* message;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndOfInput : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOfInput, ShortInputIsAnError) {
    const EndCase& c = GetParam();
    const Bytes b = sequence(c.available);
    JMemDevice mem(b.data(), int64_t(b.size()));
    JByteStream s(&mem);
    s.setByteOrder(0);
    // The read may fail only by throwing: a value made up from too few bytes would leave the
    // message empty.
    EXPECT_EQ(errorOf([&] { c.read(s); }), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndOfInput,
    ::testing::ValuesIn(std::vector<EndCase>{
        {"UInt8AtTheEnd", 0, [](JByteStream& s) { s.readUInt8(); }, "Unexpected end of file"},
        {"UInt16OneByteLeft", 1, [](JByteStream& s) { s.readUInt16(); }, "Unexpected end of file"},
        {"UInt32ThreeLeft", 3, [](JByteStream& s) { s.readUInt32(); }, "Unexpected end of file"},
        {"DoubleSevenLeft", 7, [](JByteStream& s) { s.readDouble(); }, "Unexpected end of file"},
        {"BytesPastTheEnd", 5,
         [](JByteStream& s) {
             char b[10];
             s.readBytes(b, 10);
         },
         "Unexpected end of file"},
        {"SeekPastTheEndThenRead", 100,
         [](JByteStream& s) {
             // Seeking far beyond the end is allowed; the error comes with the first read there.
             s.seek(int64_t(1) << 40);
             s.readUInt16();
         },
         "Unexpected end of file"},
        {"LongArrayPastTheEnd", 150000,
         [](JByteStream& s) {
             // The request is for 200000 bytes with 150000 present, so the input ends in the
             // middle of a read longer than the buffer.
             std::vector<uint16_t> v(100000);
             s.readUInt16Array(v.data(), 100000);
         },
         "Unexpected end of file"},
        {"LongBlockPastTheEnd", 150000,
         [](JByteStream& s) {
             std::vector<char> b(200000);
             s.readBytes(b.data(), 200000);
         },
         "Unexpected end of file"},
        {"NegativeLength", 10,
         [](JByteStream& s) {
             // A negative length is refused as invalid before it can be taken for a huge unsigned
             // size.
             char b[1];
             s.readBytes(b, -1);
         },
         "Invalid block length -1"},
        {"LengthOverflowingBytes", 10,
         [](JByteStream& s) {
             // The count is 2^61 - 1, and times 8 it exceeds 64 bits. It must be refused before
             // the multiplication is used, since b has room for one value. The message quotes the
             // count, not the bytes.
             double b[1];
             s.readDoubleArray(b, std::numeric_limits<int64_t>::max() / 4);
         },
         "Invalid block length 2305843009213693951"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteStream, NegativeSeekIsRefusedAndChangesNothing) {
    TestDir dir;
    const QString path = dir.file("f");
    {
        JFileStream w;
        w.open(path, O_WRONLY | O_CREAT | O_TRUNC);
        w.writeBytes(sequence(100).data(), 100);
        w.close();
    }
    JMemDevice mem(sequence(100).data(), 100);
    JFileStream fileIn;
    fileIn.open(path, O_RDONLY);
    JByteStream memIn(&mem);
    // The same refusal is expected whether the seek ends at a real file or in memory.
    for (JByteStream* s : {static_cast<JByteStream*>(&fileIn), &memIn}) {
        s->readUInt16();
        s->seek(60);
        EXPECT_TRUE(errorOf([&] { s->seek(-5); }).startsWith("Error seeking "));
        EXPECT_EQ(s->tell(), 60);
        // After the refusal both position and data must still be right: byte 60 is read as if
        // nothing had happened.
        EXPECT_EQ(s->readUInt8(), sequence(100)[60]);
    }
    EXPECT_TRUE(errorOf([&] { mem.seek(-1); }).startsWith("Error seeking "));
    // The stream had read ahead to 100, and the refused seek leaves the device there.
    EXPECT_EQ(mem.tell(), 100);
}

// ---- memory device ----

TEST(MemDevice, GrowsInPowersOfTwoAndZeroFillsGaps) {
    JMemDevice empty(0);
    EXPECT_EQ(empty.write("x", 1), 1);
    // The first growth from nothing goes to 1024, not to the single byte needed.
    EXPECT_EQ(empty.capacity(), 1024);
    JMemDevice full(1024);
    const Bytes k = sequence(1024);
    full.write(k.data(), 1024);
    // An exact fit already doubles: after 1024 bytes in a block of 1024 the capacity is 2048.
    EXPECT_EQ(full.capacity(), 2048);
    EXPECT_EQ(contents(full), k);

    // A block freed just before is likely handed out again with its old bytes,
    // so a gap that is not cleared shows them.
    {
        std::unique_ptr<uint8_t[]> junk(new uint8_t[4096]);
        std::memset(junk.get(), 0xAB, 4096);
    }
    JMemDevice gap(sequence(4).data(), 4);
    // A seek past the end does not change the size; the write after it does, to 4000 + 2 = 4002,
    // and the block grows to the next power of two.
    gap.seek(4000);
    gap.write("ab", 2);
    ASSERT_EQ(gap.size(), 4002);
    EXPECT_EQ(gap.capacity(), 4096);
    const Bytes all = contents(gap);
    EXPECT_TRUE(std::all_of(all.begin() + 4, all.begin() + 4000, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(all[4000], 'a');

    char buf[8];
    gap.seek(4002);
    EXPECT_EQ(gap.read(buf, 8), 0);
    gap.seek(int64_t(1) << 50);  // hostile offsets are fine to hold, and read nothing
    EXPECT_EQ(gap.read(buf, 8), 0);
    gap.seek(3998);
    // Four bytes are left of the eight asked for. At device level a short read is a count and not
    // an error; the stream turns it into one.
    EXPECT_EQ(gap.read(buf, 8), 4);
    // Added to the position 4002 this length overflows int64_t. The refusal must come before
    // copying, as the source holds only a few bytes.
    EXPECT_TRUE(errorOf([&] {
                    gap.write("a", std::numeric_limits<int64_t>::max());
                }).startsWith("Out of memory"));
    // Close gives up the block, so contents have to be copied out before it.
    gap.close();
    EXPECT_EQ(gap.data(), nullptr);
    EXPECT_EQ(gap.size(), 0);
    EXPECT_EQ(gap.capacity(), 0);
}

TEST(MemDevice, StreamOverItCopiesOutBeforeClose) {
    JMemDevice mem;
    JByteStream s(&mem);
    s.writeUInt32(7);
    s.flush();
    // Taken after the flush, which brings the bytes into the device, and before the close, which
    // frees them.
    const Bytes written = contents(mem);
    s.close();
    // No order was set, so the default shows: low byte first.
    EXPECT_EQ(written, Bytes({7, 0, 0, 0}));
    EXPECT_EQ(mem.data(), nullptr);  // closing the stream closed the device
}

// ---- file device ----

TEST(FileDevice, OpenOfAMissingFileNamesPathAndReason) {
    JFileDevice d;
    EXPECT_EQ(d.name(), "[No file]");
    const QString path = "/nonexistent-calvora/x.tif";
    // The text carries the path and the system's own reason, so the caller can show it as it is.
    EXPECT_EQ(errorOf([&] { d.open(path, O_RDONLY); }),
              "Error opening " + path + ": " + QString::fromLocal8Bit(strerror(ENOENT)));
    // A failed open leaves the device closed and ready for another try.
    EXPECT_FALSE(d.isOpen());
}

// A named pipe given as a file used to hold the reading thread in open(2)
// until someone wrote to it, for ever; a folder or a device is no file either.
// Every way of opening a file from outside refuses them at once, by name.
TEST(FileDevice, ReadingRefusesAnythingButARegularFile) {
    TestDir dir;
    // Pairs a label for the failure trace with one way of opening, so that each is tried on each
    // kind of object.
    struct Opener {
        const char* name;
        std::function<void(const QString&)> open;
    };
    const std::vector<Opener> openers = {
        {"file device", [](const QString& p) { JFileDevice().open(p, O_RDONLY); }},
        {"file stream", [](const QString& p) { JFileStream().open(p, O_RDONLY); }},
        {"QFile",
         [](const QString& p) {
             QFile f;
             openRegularFile(f, p);
         }},
        {"descriptor", [](const QString& p) { ::close(openRegularFileForReading(p)); }},
    };
    for (const nonregular::Made& m : nonregular::makeAll(dir.path(), "photo.jpg")) {
        // An empty path means the object could not be made, and the refusals below would then
        // prove nothing.
        ASSERT_FALSE(m.path.isEmpty()) << m.kind;
        for (const Opener& o : openers) {
            SCOPED_TRACE(std::string(o.name) + " on " + m.kind);
            bool typed = false;
            // refusalWithin hands back only a message, so the inner catch notes the exception's
            // type and rethrows it for the message to be read.
            const QString msg = nonregular::refusalWithin(m.path, [&] {
                try {
                    o.open(m.path);
                } catch (const JNotRegularFile&) {
                    typed = true;
                    throw;
                }
            });
            EXPECT_EQ(msg, nonregular::refusal(m));
            EXPECT_TRUE(typed);
        }
    }
    // A regular file still reads, through each of them.
    const QString plain = dir.file("plain.bin");
    {
        // The inner block closes the QFile, which writes out its buffer before the file is read.
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("abcd") == 4);
    }
    JFileStream s;
    s.open(plain, O_RDONLY);
    EXPECT_EQ(s.readUInt8(), 'a');
    QFile f;
    openRegularFile(f, plain);
    EXPECT_EQ(f.readAll(), "abcd");
    // The bare descriptor belongs to the caller, who has to close it.
    const int fd = openRegularFileForReading(plain);
    char c = 0;
    EXPECT_EQ(::read(fd, &c, 1), 1);  // blocking again: a read waits for its bytes
    // The blocking mode is checked on the descriptor itself, because a read from a regular file
    // would not reveal it.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
}

TEST(FileDevice, FullDiskIsReportedByTheWritersClose) {
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    JFileStream s;
    // /dev/full is a device and not a regular file, yet it opens here: the refusal tested above
    // concerns reading.
    s.open("/dev/full", O_WRONLY);
    s.writeUInt32(1);  // buffered: nothing reaches the device yet
    // close has to flush the four buffered bytes and meets the full disk there. Swallowing that
    // error would report a truncated file as saved.
    EXPECT_EQ(errorOf([&] { s.close(); }),
              "Error writing /dev/full: " + QString::fromLocal8Bit(strerror(ENOSPC)));
    EXPECT_EQ(s.device(), nullptr);
    EXPECT_FALSE(s.file().isOpen());  // closed even though the write failed
    s.close();                        // nothing left to do
}

// The descriptor of an open file, found through /proc.
static int descriptorOf(const QString& path) {
    // Starts after standard input, output and error.
    for (int fd = 3; fd < 1024; ++fd) {
        char buf[4096];
        const ssize_t n =
            ::readlink(QString("/proc/self/fd/%1").arg(fd).toLatin1().constData(), buf, sizeof buf);
        // readlink does not end its text with a zero, so n gives the length; -1 for an unused
        // descriptor is filtered out by the same test.
        if (n > 0 && QString::fromLocal8Bit(buf, int(n)) == path)
            return fd;
    }
    return -1;
}

TEST(FileDevice, CloseReportsAFailureOnlyAfterWriting) {
    // A descriptor closed behind the device's back makes close(2) fail, which
    // stands in for the late write errors that some file systems report there.
    TestDir dir;
    const QString path = dir.file("c");
    // The two rounds differ only in whether anything was written, which decides if a failing close
    // matters to the caller.
    for (bool written : {false, true}) {
        SCOPED_TRACE(written);
        JFileDevice d;
        d.open(path, O_RDWR | O_CREAT | O_TRUNC);
        if (written)
            d.write("abc", 3);
        // /proc shows resolved paths, so a temporary folder reached through a symbolic link has to
        // be resolved before comparing.
        const int fd = descriptorOf(QFileInfo(path).canonicalFilePath());
        ASSERT_GE(fd, 0);
        ::close(fd);
        const QString msg = errorOf([&] { d.close(); });
        if (written) {
            EXPECT_EQ(msg,
                      "Error closing " + path + ": " + QString::fromLocal8Bit(strerror(EBADF)));
        } else {
            // Nothing written means nothing to lose, so the failure of close is not passed on.
            EXPECT_EQ(msg, QString());  // no exception
        }
        // The device counts as closed after a failed close as well, so it will not close the same
        // descriptor number twice.
        EXPECT_FALSE(d.isOpen());
    }
}

TEST(FileDevice, ReopeningAFileStreamClosesThePreviousFile) {
    TestDir dir;
    JFileStream s;
    s.open(dir.file("a"), O_WRONLY | O_CREAT | O_TRUNC);
    // Both bytes are equal, so the expected text does not depend on the byte order.
    s.writeUInt16(0x4141);
    s.open(dir.file("b"), O_WRONLY | O_CREAT | O_TRUNC);  // "a" gets its bytes
    s.writeUInt16(0x4242);
    s.close();
    QFile a(dir.file("a")), b(dir.file("b"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // These two bytes were still buffered when the second file was opened; they must go to the
    // first file and not be lost or end up in "b".
    EXPECT_EQ(a.readAll(), "AA");
    EXPECT_EQ(b.readAll(), "BB");
}
