#include "imageio/jtiffpixels.h"

namespace {

// The one conversion for both depths: `widen` maps a sample to 16 bits and
// `full` is the sample's white.
template <typename S, typename Widen>
void convertRow(const S* in, const JTiffRowFormat& f, int32_t width, JPixel16* out, S full,
                Widen widen) {
    switch (f.samples) {
        case 1:
            for (int32_t x = 0; x < width; ++x) {
                const S v = f.whiteIsZero ? S(full - in[x]) : in[x];
                const uint16_t g = widen(v);
                out[x] = JPixel16{g, g, g, 65535};
            }
            break;
        case 3:
            for (int32_t x = 0; x < width; ++x, in += 3)
                out[x] = JPixel16{widen(in[0]), widen(in[1]), widen(in[2]), 65535};
            break;
        default:  // 4: the fourth sample is alpha
            for (int32_t x = 0; x < width; ++x, in += 4)
                out[x] = JPixel16{widen(in[0]), widen(in[1]), widen(in[2]), widen(in[3])};
            break;
    }
}

}  // namespace

void convertTiffRow8(const uint8_t* samples, const JTiffRowFormat& format, int32_t width,
                     JPixel16* out) {
    convertRow(samples, format, width, out, uint8_t(255),
               [](uint8_t v) { return uint16_t(v * 257); });
}

void convertTiffRow16(const uint16_t* samples, const JTiffRowFormat& format, int32_t width,
                      JPixel16* out) {
    convertRow(samples, format, width, out, uint16_t(65535), [](uint16_t v) { return v; });
}
