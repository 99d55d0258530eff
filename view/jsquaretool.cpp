/*
 * Places the square twice over: in view coordinates for the outline that follows the pointer, and
 * in image coordinates at the release for the reported rectangle. The second is worked out afresh
 * from the pointer, so the rounding of the drawn side does not enter it.
 */
#include "view/jsquaretool.h"

#include <algorithm>

#include "imageio/jimage.h"
#include "view/jviewport.h"

JSquareTool::JSquareTool() : JMouseTool(QCursor(Qt::SizeAllCursor)) {}

int32_t JSquareTool::viewSide(const JViewport& viewport) const {
    // The fraction is cut off: size 16 at zoom 0.33 draws a side of 5.
    return int32_t(float(m_size) * viewport.zoom());
}

JPoint JSquareTool::positionFor(int32_t x, int32_t y, const JViewport& viewport) const {
    const int32_t half = viewSide(viewport) / 2;
    return clampSquare(JPoint(x - half, y - half), viewport);
}

JPoint JSquareTool::clampSquare(const JPoint& p, const JViewport& viewport) const {
    const JRect<int32_t> r = visibleImageRect(viewport);
    const int32_t d = viewSide(viewport);
    // The outer max wins when the square is larger than the visible part: for 0 to 10 and a side
    // of 16 the corner stays at 0.
    return JPoint(std::max(r.left, std::min(r.right - d, p.x)),
                  std::max(r.top, std::min(r.bottom - d, p.y)));
}

void JSquareTool::showSquare(JViewport& viewport) const {
    const int32_t s = viewSide(viewport);
    viewport.drawMark(
        JViewport::MarkShape::Rectangle,
        JRect<int32_t>(m_position.x, m_position.y, m_position.x + s, m_position.y + s));
}

void JSquareTool::press(int32_t x, int32_t y, JViewport& viewport) {
    JMouseTool::press(x, y, viewport);
    if (isReversed()) {
        emit onDeselect();
        return;
    }
    m_position = positionFor(x, y, viewport);
    showSquare(viewport);
    m_dragging = true;
}

void JSquareTool::move(int32_t x, int32_t y, JViewport& viewport) {
    if (!m_dragging)
        return;
    m_position = positionFor(x, y, viewport);
    showSquare(viewport);
}

void JSquareTool::release(int32_t x, int32_t y, JViewport& viewport) {
    JMouseTool::release(x, y, viewport);
    // Only a press that began a square selects one: after a deselecting
    // press the release must not select again at once.
    if (!m_dragging)
        return;
    viewport.eraseMark();
    m_position = positionFor(x, y, viewport);
    // Cleared before the signal, so a receiver that calls back finds the drag over.
    m_dragging = false;
    const JImage& image = *viewport.image();
    // The pointer goes in unclamped, since squareAt moves the square inside the image: centre 150
    // in a width of 100 still gives 83 to 99 for size 16.
    JRect<int32_t> r = squareAt(viewport.viewToImage(JPoint(x, y)), image.width(), image.height());
    emit onSelectSquare(r.normalize());
}

JRect<int32_t> JSquareTool::squareAt(const JPoint& c, int32_t width, int32_t height) const {
    // Centre 98 in an extent of 100 with size 16 gives 90 to 106, shifted by 7 to 83 to 99. In an
    // extent of 10 the result is 0 to 9, shorter than m_size.
    auto side = [&](int32_t centre, int32_t extent, int32_t& low, int32_t& high) {
        low = std::max(0, centre - m_size / 2);
        high = low + m_size;
        if (high >= extent) {
            const int32_t shift = high - extent + 1;
            low -= shift;
            high -= shift;
        }
        // An image smaller than the square: the square starts at its edge.
        low = std::max(low, 0);
    };
    JRect<int32_t> r;
    side(c.x, width, r.left, r.right);
    side(c.y, height, r.top, r.bottom);
    return r;
}
