// Feeds arbitrary bytes to the JPEG reader as a file: the header and every
// saved marker go through the record (ICC chunks, Photoshop resources, the
// Exif block), and small images are decoded too. Whatever the bytes, the
// result is a record or a JEx, with the library's objects destroyed once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/io/jstreamdevice.h"
#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jimageadapter.h"
#include "imageio/jjpegfile.h"

namespace {

// Decoding is limited to small images so that a run stays fast; a header may
// claim any size.
constexpr int64_t kMaxDecodedPixels = 1 << 20;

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
        file.readHeader(record);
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
