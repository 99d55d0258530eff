/*
 * Follows a drag in view coordinates and converts it to image pixels for the size limit and the
 * result, so both hold at any zoom. press opens the drag; move and release do nothing more without
 * one. The release erases the band, then either asks for a removal or fits, measures and emits a
 * sample.
 */
#include "view/jnoisesampler.h"

#include <algorithm>

#include "core/tiles/jraster.h"
#include "imageio/jimage.h"
#include "noise/jnoisesample.h"
#include "view/jviewport.h"

JNoiseSampler::JNoiseSampler() : JMouseTool(QCursor(Qt::CrossCursor)) {}

// The rectangle with corners dragStart and end - (1, 1), both included, so a
// band is 2 x 2 pixels at its start.
JRect<int32_t> JNoiseSampler::bandRect(const JPoint& end) const {
    // Start and end both at (10, 10) give (9, 9, 11, 11).
    const int32_t ex = end.x - 1, ey = end.y - 1;
    return JRect<int32_t>(std::min(m_dragStart.x, ex), std::min(m_dragStart.y, ey),
                          std::max(m_dragStart.x, ex) + 1, std::max(m_dragStart.y, ey) + 1);
}

JPoint JNoiseSampler::limitDragSize(const JPoint& p, const JViewport& viewport,
                                    int32_t limit) const {
    // The rectangle is deliberately not normalised: left and top stay the press point, so the
    // limit works in both directions. With limit 256, a drag from 300 to 20 ends at 44.
    JRect<int32_t> r =
        viewport.viewToImageRect(JRect<int32_t>(m_dragStart.x, m_dragStart.y, p.x, p.y));
    auto limitSide = [limit](int32_t low, int32_t& high) {
        if (high - low > limit)
            high = low + limit;
        if (low - high > limit)
            high = low - limit;
    };
    limitSide(r.left, r.right);
    limitSide(r.top, r.bottom);
    const JRect<int32_t> v = viewport.imageToViewRect(r);
    return JPoint(v.right, v.bottom);
}

JRect<int32_t> JNoiseSampler::fitSampleRect(JRect<int32_t> r, int32_t width, int32_t height) {
    r.normalize();
    // In an extent of 100, the side 95 to 98 grows to 95 to 111 and shifts by 12 to 83 to 99. In
    // an extent of 10, 0 to 16 ends as 0 to 9, below the minimum, which release checks afterwards.
    auto fit = [](int32_t& low, int32_t& high, int32_t extent) {
        low = std::max(low, 0);
        if (high - low <= kMinSample - 1)
            high = low + kMinSample;
        if (high >= extent) {
            const int32_t shift = high - extent + 1;
            low -= shift;
            high -= shift;
            low = std::max(low, 0);
        }
    };
    fit(r.left, r.right, width);
    fit(r.top, r.bottom, height);
    return r;
}

void JNoiseSampler::press(int32_t x, int32_t y, JViewport& viewport) {
    JMouseTool::press(x, y, viewport);
    m_dragStart = m_dragEnd = clampToImage(JPoint(x, y), viewport);
    viewport.drawMark(JViewport::MarkShape::Rectangle, bandRect(m_dragEnd));
    m_dragging = true;
}

void JNoiseSampler::move(int32_t x, int32_t y, JViewport& viewport) {
    if (!m_dragging)
        return;
    m_dragEnd = limitDragSize(clampToImage(JPoint(x, y), viewport), viewport, kMaxDrag);
    viewport.drawMark(JViewport::MarkShape::Rectangle, bandRect(m_dragEnd));
}

void JNoiseSampler::release(int32_t x, int32_t y, JViewport& viewport) {
    JMouseTool::release(x, y, viewport);
    if (!m_dragging)
        return;
    m_dragEnd = limitDragSize(clampToImage(JPoint(x, y), viewport), viewport, kMaxDrag);
    viewport.eraseMark();
    // Cleared before the signals go out, so receivers find isDragging false.
    m_dragging = false;
    JRect<int32_t> r = viewport.viewToImageRect(
        JRect<int32_t>(m_dragStart.x, m_dragStart.y, m_dragEnd.x, m_dragEnd.y));
    r.normalize();
    // The keys held at the release decide, not those at the press.
    if (isReversed()) {
        emit removeSampleEvent(r.left, r.top);
        return;
    }
    const JImage& image = *viewport.image();
    r = fitSampleRect(r, image.width(), image.height());
    // An image too small to hold a measurable patch gives no sample.
    if (std::min(r.width(), r.height()) < JNoiseSample::kMinSide)
        return;
    JNoiseSample sample;
    JRasterAdapter adapter(image.baseRaster());
    sample.measure(&adapter, r);
    emit addSampleEvent(sample);
}
