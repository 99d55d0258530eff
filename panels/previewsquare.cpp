/*
 * Computes where a movable preview square may lie on an image and keeps its due flag. keptInside()
 * picks a corner and passes it through evenCorner(), while clipped() cuts a square to the drawable
 * pixels. Only resize() and showing() touch the object's state here; the rest is plain arithmetic.
 */
#include "panels/previewsquare.h"

#include <algorithm>
#include <cstdlib>

int32_t PreviewSquare::sizeFromSetting(int32_t stored) {
    return stored < kMinSize || stored > kMaxSize ? kDefaultSize : stored;
}

bool PreviewSquare::sizesDiffer(int32_t a, int32_t b) {
    // Widened to 64 bits so that the subtraction cannot overflow. 350 and 353 count as equal, 350
    // and 354 do not.
    return std::abs(int64_t(a) - int64_t(b)) > kSizeSlack;
}

JRect<int32_t> PreviewSquare::evenCorner(JRect<int32_t> r) {
    if (r.left > 0 && r.left % 2 != 0) {
        --r.left;
        --r.right;
    }
    if (r.top > 0 && r.top % 2 != 0) {
        --r.top;
        --r.bottom;
    }
    return r;
}

JRect<int32_t> PreviewSquare::imageArea(int32_t w, int32_t h) {
    return {0, 0, w - 1, h - 1};
}

std::optional<JRect<int32_t>> PreviewSquare::keptInside(const JRect<int32_t>& square,
                                                        JRect<int32_t> area, int32_t size) {
    if (area.left > 0 && area.left % 2 != 0)
        --area.left;
    if (area.top > 0 && area.top % 2 != 0)
        --area.top;
    // With an area from 0 to 799 and size 350, a left of 600 becomes 449, then 448 in
    // evenCorner(). The outer max lets the area's left win when the square does not fit.
    const int32_t left = std::max(area.left, std::min(area.right - size, square.left));
    const int32_t top = std::max(area.top, std::min(area.bottom - size, square.top));
    if (left == square.left && top == square.top)
        return std::nullopt;
    return evenCorner({left, top, left + size, top + size});
}

JRect<int32_t> PreviewSquare::clipped(const JRect<int32_t>& square, int32_t w, int32_t h) {
    JRect<int32_t> c;
    c.left = std::max(square.left, 0);
    c.top = std::max(square.top, 0);
    // A square wholly beyond the image gets width zero, not a negative one.
    c.right = std::max(c.left, std::min(square.right, w - 1));
    c.bottom = std::max(c.top, std::min(square.bottom, h - 1));
    return c;
}

bool PreviewSquare::resize(int32_t wanted) {
    if (!sizesDiffer(wanted, m_size))
        return false;
    m_size = wanted;
    m_due = true;
    return true;
}

PreviewSquare::Showing PreviewSquare::showing(bool hasSamples) {
    if (!m_on)
        return Showing::Off;
    if (!hasSamples) {
        m_due = true;
        return Showing::WaitingForSamples;
    }
    return Showing::On;
}
