/*
 * Guards pixel access by throwing JEx for a span outside the image.
 */
#include "core/jimageadapter.h"

#include "core/jex.h"

void JImageAdapter::checkSpan(int32_t y, int32_t x0, int32_t x1) const {
    // x1 is inclusive: a width of 100 allows columns 0..99.
    if (y < 0 || y >= height() || x0 < 0 || x1 < x0 || x1 >= width())
        throw JEx(JTR("Pixel span outside the image: row %1, columns %2..%3")
                      .arg(y)
                      .arg(x0)
                      .arg(x1));
}
