// Feeds arbitrary bytes to the JPEG reader as a file: the header and every
// saved marker go through the record (ICC chunks, Photoshop resources, the
// Exif block), and small images are decoded too. Whatever the bytes, the
// result is a record or a JEx, with the library's objects destroyed once,
// and reading the header counts no more work than a constant times the
// input's size (abort otherwise): a reader that starts again from an earlier
// place shows on inputs of a few kilobytes, where a clock could not tell.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/io/jstreamdevice.h"
#include "core/jex.h"
#include "core/jreadmeter.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jimageadapter.h"
#include "imageio/jjpegfile.h"

namespace {

// Decoding is limited to small images so that a run stays fast; a header may
// claim any size.
constexpr int64_t kMaxDecodedPixels = 1 << 20;

// The most work reading a header may count. The marker reader counts each
// marker's length field, its payload and one step to keep it, and the record
// one step more: no more than the marker's bytes in the file. Beyond them, a
// marker that the end of the file cuts short is filled to its length (at
// most 65533 bytes) by the end markers the source makes up, which ends the
// header.
constexpr int64_t kWorkPerByte = 2;
constexpr int64_t kWorkSlack = 65536;

// Aborts when the reading done while it lives counted more than the input
// allows, also when that reading failed.
class WorkLimit {
public:
    explicit WorkLimit(size_t size) : m_size(size) {}
    ~WorkLimit() {
        if (m_meter.count() <= kWorkPerByte * int64_t(m_size) + kWorkSlack)
            return;
        std::fprintf(stderr, "reading a header of %zu bytes counted %lld units\n", m_size,
                     static_cast<long long>(m_meter.count()));
        std::abort();
    }
    WorkLimit(const WorkLimit&) = delete;
    WorkLimit& operator=(const WorkLimit&) = delete;

private:
    JReadMeter m_meter;
    size_t m_size;
};

// Rows written are summed so that every decoded byte is touched.
class Sink : public JImageAdapter {
public:
    Sink(int32_t w, int32_t h) : m_w(w), m_h(h) {}
    int32_t width() const override { return m_w; }
    int32_t height() const override { return m_h; }
    void readRow(int32_t, int32_t, int32_t, JPixel16*) override {}
    void writeRow(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) override {
        checkSpan(y, x0, x1);
        for (int32_t x = x0; x <= x1; ++x)
            sum += src[x - x0].r + src[x - x0].g + src[x - x0].b;
    }
    uint64_t sum = 0;

private:
    int32_t m_w, m_h;
};

size_t touch(const JImageMetadata& r) {
    size_t sum = size_t(r.iccProfile.count()) + size_t(r.iptc.count());
    for (int32_t i = 0; i < r.iccProfile.count(); ++i)
        sum += *r.iccProfile.at(i);
    for (int32_t i = 0; i < r.iptc.count(); ++i)
        sum += *r.iptc.at(i);
    for (const auto& m : r.jpegMarkers)
        for (uint32_t i = 0; i < m->length(); ++i)
            sum += m->data()[i];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        JJpegFile file;
        file.openRead(std::make_unique<JMemDevice>(data, int64_t(size)));
        JImageMetadata record;
        {
            const WorkLimit limit(size);
            file.readHeader(record);
        }
        volatile size_t sink = touch(record);
        (void)sink;
        file.checkLoadable();
        if (int64_t(file.width()) * file.height() <= kMaxDecodedPixels) {
            Sink out(file.width(), file.height());
            file.readPixels(out, nullptr);
            volatile uint64_t pixels = out.sum;
            (void)pixels;
        }
    } catch (const JEx&) {
    }
    return 0;
}
