// Drives a byte stream over a memory device with fuzzed positions, values and
// array lengths, and checks every answer against a plain model of the bytes:
// a value read must be exactly the model's bytes in the stream's order, a read
// past the end must throw, and tell() must follow every step.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/io/jbytestream.h"
#include "core/jex.h"

namespace {

// The test against it looks only at where a write starts: an array of 40000 two-byte values begun
// at 1048576 ends at 1128576.
constexpr int64_t kMaxModel = 1 << 20;  // writes stay below this, so memory stays small

// A trap ends the process at once, so a failed check cannot be taken for a JEx by one of the catch
// clauses around the calls.
void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// The expected state of the stream. Each operation below must change it just as the stream should
// change, or the next check fails for the wrong reason.
struct Model {
    std::vector<uint8_t> bytes;
    int64_t pos = 0;
    // True means the most significant byte comes first; it has to change together with
    // setByteOrder(0), and false with setByteOrder(1).
    bool swap = false;

    // pos is never negative but may be huge, so the test subtracts.
    bool has(int64_t n) const { return n <= int64_t(bytes.size()) - pos; }
    // Does no range check, so has(n) must hold first. For bytes 01 02 the result is 0x0201 without
    // swap and 0x0102 with it.
    uint64_t value(int64_t n) const {  // n bytes at pos in stream order
        uint64_t v = 0;
        for (int64_t i = 0; i < n; ++i) {
            const uint8_t b = bytes[size_t(pos + (swap ? i : n - 1 - i))];
            v = (v << 8) | b;
        }
        return v;
    }
    // Writing past the end fills the gap with zeros: 2 bytes put at position 10 of 4 bytes give a
    // size of 12, with bytes 4 to 9 zero. The device is held to the same at the end.
    void put(uint64_t v, int64_t n) {
        if (int64_t(bytes.size()) < pos + n)
            bytes.resize(size_t(pos + n), 0);
        // Takes v from its lowest byte up, so only the low n bytes count and callers may pass a
        // wider value untrimmed.
        for (int64_t i = 0; i < n; ++i) {
            const int64_t at = swap ? n - 1 - i : i;
            bytes[size_t(pos + at)] = uint8_t(v >> (8 * i));
        }
        pos += n;
    }
};

// Doubles are compared by their bits, because a NaN is not equal to itself and 0.0 equals -0.0.
template <typename T>
uint64_t bitsOf(T v) {
    uint64_t u = 0;
    std::memcpy(&u, &v, sizeof v);
    return u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    Model m;
    m.bytes = fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<size_t>(0, 200000));
    JMemDevice mem(m.bytes.data(), int64_t(m.bytes.size()));
    JByteStream s(&mem);
    m.swap = fdp.ConsumeBool();
    s.setByteOrder(m.swap ? 0 : 1);
    std::vector<uint8_t> out;

    while (fdp.remaining_bytes() > 0) {
        const int op = fdp.ConsumeIntegralInRange(0, 12);
        const int width = 1 << fdp.ConsumeIntegralInRange(0, 3);  // 1, 2, 4, 8
        try {
            switch (op) {
                case 0: {  // any position, negative and huge included
                    const int64_t p = fdp.ConsumeIntegral<int64_t>();
                    bool refused = false;
                    try {
                        s.seek(p);
                    } catch (const JEx&) {
                        refused = true;
                    }
                    // A negative position must be refused and any other accepted, however far past
                    // the end. After a refusal m.pos stays, so the tell() check below also
                    // requires that the stream has not moved.
                    check(refused == (p < 0));
                    if (!refused)
                        m.pos = p;
                    break;
                }
                // Stays within 16 bytes of the end, so that later reads often straddle it;
                // arbitrary 64-bit positions rarely land there.
                case 1: {
                    const int64_t p =
                        fdp.ConsumeIntegralInRange<int64_t>(0, int64_t(m.bytes.size()) + 16);
                    s.seek(p);
                    m.pos = p;
                    break;
                }
                case 2:
                case 3: {  // one value
                    bool threw = false;
                    uint64_t got = 0;
                    try {
                        if (width == 1)
                            got = s.readUInt8();
                        if (width == 2)
                            got = s.readUInt16();
                        if (width == 4)
                            got = s.readUInt32();
                        if (width == 8)
                            got = bitsOf(s.readDouble());
                    } catch (const JEx&) {
                        threw = true;
                    }
                    check(threw == !m.has(width));
                    if (threw)
                        return 0;  // callers abandon a stream that failed
                    check(got == m.value(width));
                    m.pos += width;
                    break;
                }
                case 4:
                case 5: {  // an array, short or long, possibly a hostile length
                    const int64_t n = fdp.ConsumeIntegralInRange<int64_t>(-2, 50000);
                    // A negative n is clamped to 0 here, since it would turn into a huge size_t;
                    // the stream still receives the negative length.
                    out.assign(size_t(std::max<int64_t>(n, 0) * width), 0);
                    bool threw = false;
                    try {
                        if (width == 1)
                            s.readBytes(out.data(), n);
                        if (width == 2)
                            s.readUInt16Array(reinterpret_cast<uint16_t*>(out.data()), n);
                        if (width == 4)
                            s.readUInt32Array(reinterpret_cast<uint32_t*>(out.data()), n);
                        if (width == 8)
                            s.readDoubleArray(reinterpret_cast<double*>(out.data()), n);
                    } catch (const JEx&) {
                        threw = true;
                    }
                    // A negative length must throw, and a zero length must not, even past the end.
                    // With 10 bytes, position 4 and width 4, n = 1 succeeds (4 of 6 bytes left)
                    // and n = 2 throws.
                    check(threw == (n < 0 || (n > 0 && !m.has(n * width))));
                    if (threw)
                        return 0;
                    for (int64_t i = 0; i < n; ++i) {
                        uint64_t v = 0;
                        std::memcpy(&v, out.data() + i * width, size_t(width));
                        check(v == m.value(width));
                        m.pos += width;
                    }
                    break;
                }
                // Positions from case 0 can be huge, and the model would have to grow to reach
                // them, so such writes are skipped.
                case 6: {  // one value written, where the model can hold it
                    if (m.pos > kMaxModel)
                        break;
                    const uint64_t v = fdp.ConsumeIntegral<uint64_t>();
                    if (width == 1)
                        s.writeUInt8(uint8_t(v));
                    if (width == 2)
                        s.writeUInt16(uint16_t(v));
                    if (width == 4)
                        s.writeUInt32(uint32_t(v));
                    // The bits are copied into the double, so every pattern is written, NaNs
                    // included.
                    if (width == 8)
                        s.writeDouble([&] {
                            double d;
                            std::memcpy(&d, &v, 8);
                            return d;
                        }());
                    m.put(v, width);
                    break;
                }
                case 7: {  // an array written
                    if (m.pos > kMaxModel)
                        break;
                    // With n = 0 the model does not grow, so an empty write past the end must
                    // leave the device's size alone too.
                    const int64_t n = fdp.ConsumeIntegralInRange<int64_t>(0, 40000);
                    std::vector<uint16_t> v(static_cast<size_t>(n));
                    // Computed from the index, so a long array uses up little input and neighbours
                    // differ: element 0 is 0, element 1 is 28403.
                    for (int64_t i = 0; i < n; ++i)
                        v[size_t(i)] = uint16_t(i * 2654435761u >> 7);
                    s.writeUInt16Array(v.data(), n);
                    for (uint16_t x : v)
                        m.put(x, 2);
                    break;
                }
                case 8: {
                    JStreamPositionSaver saver(s);
                    const int64_t p =
                        fdp.ConsumeIntegralInRange<int64_t>(0, int64_t(m.bytes.size()) + 8);
                    s.seek(p);
                    // The read is tried only where 4 bytes exist. The model's position is moved
                    // just for value() and put back, as the saver does for the stream.
                    if (p + 4 <= int64_t(m.bytes.size())) {
                        const int64_t keep = m.pos;
                        m.pos = p;
                        check(s.readUInt32() == m.value(4));
                        m.pos = keep;
                    }
                    break;  // the saver returns the stream to m.pos
                }
                // The model stays untouched: after the pair, tell() must give the old position
                // again, even when the pushed one lies past the end.
                case 9:
                    s.pushPosition(fdp.ConsumeIntegralInRange<int64_t>(0, 70000));
                    s.popPosition();
                    break;
                // The device's own position is compared only after a flush; elsewhere the stream
                // alone is asked.
                case 10:
                    s.flush();
                    check(mem.tell() == m.pos);
                    break;
                // A position beyond the end counts as the end too, not just the one right behind
                // the last byte.
                case 11:
                    check(s.atEnd() == !m.has(1));
                    break;
                // Changes the byte order in mid-stream; values already written must keep the order
                // they were written in.
                default:
                    m.swap = !m.swap;
                    s.setByteOrder(m.swap ? 0 : 1);
                    break;
            }
        } catch (const JEx&) {
            __builtin_trap();  // every expected failure is caught above
        }
        // Also reached after a skipped write or a refused seek, where the position must not have
        // changed.
        check(s.tell() == m.pos);
    }
    // The flush comes first so that everything written has reached the device before its size and
    // bytes are compared.
    s.flush();
    check(mem.size() == int64_t(m.bytes.size()));
    // An empty vector may give a null pointer, which memcmp must not receive even for zero bytes.
    check(m.bytes.empty() || std::memcmp(mem.data(), m.bytes.data(), m.bytes.size()) == 0);
    return 0;
}
