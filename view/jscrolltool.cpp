/*
 * Scrolls the viewport by the pointer's distance from the press point.
 */
#include "view/jscrolltool.h"

#include "view/jviewport.h"

JScrollTool::JScrollTool() : JMouseTool(QCursor(Qt::PointingHandCursor)) {}

void JScrollTool::press(int32_t x, int32_t y, JViewport& viewport) {
    JMouseTool::press(x, y, viewport);
    m_pressPoint = JPoint(x, y);
    m_pressOrigin = viewport.origin();
    m_dragging = true;
}

void JScrollTool::move(int32_t x, int32_t y, JViewport& viewport) {
    if (m_dragging)
        viewport.scrollTo(
            JPoint(m_pressOrigin.x + x - m_pressPoint.x, m_pressOrigin.y + y - m_pressPoint.y));
}

void JScrollTool::release(int32_t x, int32_t y, JViewport& viewport) {
    JMouseTool::release(x, y, viewport);
    m_dragging = false;
}
