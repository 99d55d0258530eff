/*
 * Supplies what tools inherit: the pressed flag, signals around a view change, empty handlers, and
 * the geometry that keeps pointer positions on the visible image.
 */
#include "view/jmousetool.h"

#include <QWidget>
#include <algorithm>

#include "imageio/jimage.h"
#include "view/jviewport.h"

JMouseTool::JMouseTool(const QCursor& cursor) : m_cursor(cursor) {}

JMouseTool::~JMouseTool() = default;

void JMouseTool::suspend(JViewport& viewport) {
    emit onSuspend(viewport);
}

void JMouseTool::resume(JViewport& viewport) {
    emit onResume(viewport);
}

void JMouseTool::press(int32_t, int32_t, JViewport&) {
    m_pressed = true;
}

void JMouseTool::move(int32_t, int32_t, JViewport&) {}

void JMouseTool::release(int32_t, int32_t, JViewport&) {
    m_pressed = false;
}

void JMouseTool::doubleClick(int32_t x, int32_t y, JViewport& viewport) {
    // This is a virtual call, so a derived class's own release runs.
    release(x, y, viewport);
}

void JMouseTool::enter(JViewport&) {}

void JMouseTool::leave(JViewport&) {}

JRect<int32_t> JMouseTool::visibleImageRect(const JViewport& viewport) {
    const JImage* image = viewport.image();
    const QWidget* widget = viewport.widget();
    if (!image || !widget)
        return JRect<int32_t>();
    // An image lying at (-100, -50, 700, 550) in an 800 x 600 widget gives (0, 0, 700, 550).
    JRect<int32_t> r =
        viewport.imageToViewRect(JRect<int32_t>(0, 0, image->width(), image->height()));
    return r.intersect(JRect<int32_t>(0, 0, widget->width(), widget->height()));
}

JPoint JMouseTool::clampToImage(const JPoint& p, const JViewport& viewport) {
    const JRect<int32_t> r = visibleImageRect(viewport);
    // With a visible range of 0 to 700, x 900 becomes 700 and x -20 becomes 0.
    return JPoint(std::max(r.left, std::min(r.right, p.x)),
                  std::max(r.top, std::min(r.bottom, p.y)));
}
