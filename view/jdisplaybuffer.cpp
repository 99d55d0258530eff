/*
 * Allocates the picture and shifts its content in place, so that after a scroll the uncovered
 * strips are all that needs rendering again.
 */
#include "view/jdisplaybuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void JDisplayBuffer::resize(int32_t width, int32_t height, uint32_t fill) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (!m_image.isNull() && m_image.width() == width && m_image.height() == height)
        return;
    m_image = QImage(width, height, QImage::Format_RGB32);
    m_image.fill(fill);
}

void JDisplayBuffer::scroll(int32_t dx, int32_t dy) {
    const int32_t w = width(), h = height();
    // A move by the full width or height would keep nothing, so the picture stays untouched.
    if (std::abs(dx) >= w || std::abs(dy) >= h || (dx == 0 && dy == 0))
        return;
    const int32_t columns = w - std::abs(dx);
    const int32_t fromX = std::max(-dx, 0), toX = std::max(dx, 0);
    // Rows are walked away from the direction of travel so that no source row
    // is overwritten before it is copied.
    auto moveRow = [&](int32_t y) {
        // With dy 0 source and target share a row and may overlap, hence memmove. Width 100 and dx
        // -30 copy columns 30 to 99 onto 0 to 69.
        std::memmove(scanLine(y) + toX, scanLine(y - dy) + fromX, size_t(columns) * 4);
    };
    if (dy > 0) {
        for (int32_t y = h - 1; y >= dy; --y)
            moveRow(y);
    } else {
        for (int32_t y = 0; y < h + dy; ++y)
            moveRow(y);
    }
}
