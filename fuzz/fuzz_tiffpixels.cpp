// The TIFF pixel path on any bytes: the tree is read, the image directory
// validated, and every row delivered into an in-memory image. Images above a
// few megapixels are skipped after validation so that a run stays fast; the
// checks that matter (bounds of every strip) have run by then.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/io/jbytestream.h"
#include "core/io/jstreamdevice.h"
#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jimageadapter.h"
#include "imageio/jtiffifd.h"

namespace {

// Keeps every pixel, so that each written byte is touched.
class SumImage : public JImageAdapter {
public:
    SumImage(int32_t w, int32_t h) : m_w(w), m_h(h) {}
    int32_t width() const override { return m_w; }
    int32_t height() const override { return m_h; }
    void readRow(int32_t, int32_t, int32_t, JPixel16*) override {}
    void writeRow(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) override {
        checkSpan(y, x0, x1);
        for (int32_t x = 0; x <= x1 - x0; ++x)
            sum += src[x].r + src[x].g + src[x].b + src[x].x;
        ++rows;
    }
    uint64_t sum = 0;
    int32_t rows = 0;

private:
    int32_t m_w, m_h;
};

constexpr int64_t kMaxFuzzPixels = int64_t(1) << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JMemDevice device(data, int64_t(size));
    JByteStream stream(&device);
    try {
        std::unique_ptr<JTiffIFD> root = readTiffHeader(stream, int64_t(size));
        JImageMetadata record;
        root->readMetadata(record);
        JTiffIFD& image = *root->findImageIfd();
        image.validateImage();
        const int32_t w = image.ifdMetadata.width.value();
        const int32_t h = image.ifdMetadata.height.value();
        if (int64_t(w) * h > kMaxFuzzPixels)
            return 0;
        SumImage out(w, h);
        image.readImage(out, nullptr);
        if (out.rows != h)
            std::abort();
    } catch (const JEx&) {
    }
    return 0;
}
