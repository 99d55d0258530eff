/*
 * Picks the converter for one row of samples by the number of samples per pixel and, for grey, by
 * which end of the scale is white. The caller chooses between the 8-bit and the 16-bit function;
 * neither looks at format.bits.
 */
#include "imageio/jtiffpixels.h"

#include "core/tiles/jpixelrows.h"

void convertTiffRow8(const uint8_t* samples, const JTiffRowFormat& format, int32_t width,
                     JPixel16* out) {
    switch (format.samples) {
        case 1:
            if (format.whiteIsZero)
                grayInverted8ToPixels(samples, out, width);
            else
                gray8ToPixels(samples, out, width);
            break;
        case 3:
            rgb8ToPixels(samples, out, width);
            break;
        // Every count other than 1 and 3 lands here and is read four samples to a pixel, so the
        // format must be checked before.
        default:  // 4: the fourth sample is alpha
            rgba8ToPixels(samples, out, width);
            break;
    }
}

void convertTiffRow16(const uint16_t* samples, const JTiffRowFormat& format, int32_t width,
                      JPixel16* out) {
    switch (format.samples) {
        case 1:
            if (format.whiteIsZero)
                grayInverted16ToPixels(samples, out, width);
            else
                gray16ToPixels(samples, out, width);
            break;
        case 3:
            rgb16ToPixels(samples, out, width);
            break;
        default:  // 4: the fourth sample is alpha
            rgba16ToPixels(samples, out, width);
            break;
    }
}
